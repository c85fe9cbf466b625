#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/dictionary_app.h"

int main(int argc, char** argv) {
  // The usage needs no window: it is printed before the toolkit starts,
  // which would abort without a display (over ssh, in a container).
  if (AsksOnlyForUsage(std::vector<std::string>(argv + std::min(argc, 1), argv + argc))) {
    return std::fputs(kViewerUsage, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 2;
  }
  CDictionaryApp app;
  return app.Run(argc, argv);
}
