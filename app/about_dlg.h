// The about box: the program's icon, its name and version, and a notice.
#pragma once

#include "framework/controls.h"
#include "framework/dialog.h"

class CAboutDlg : public CDialog {
 public:
  explicit CAboutDlg(CDialog* parent);

  bool InitDialog() override;
  void ConfirmDialog() override { EndDialog(1); }

  // The text shown, for the tests.
  static std::u16string Text();

 private:
  CStatic m_icon;
  CStatic m_text;
  CButton m_ok;
};
