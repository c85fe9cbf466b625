#include "app/dictionary_app.h"

int main(int argc, char** argv) {
  CDictionaryApp app;
  return app.Run(argc, argv);
}
