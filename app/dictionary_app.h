// The application object: selects the profile and runs the main window.
#pragma once

#include "services.h"

class CDictionaryApp : public CWinApp {
 public:
  ~CDictionaryApp() override;
  bool StartApplication() override;
};
