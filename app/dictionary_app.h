// The application object: selects the profile and runs the main window.
#pragma once

#include "framework/services.h"

class CDictionaryApp : public CWinApp {
 public:
  ~CDictionaryApp() override;
  bool StartApplication() override;
};
