#include "app/dictionary_app.h"

#include "app/dictionary_dlg.h"

CDictionaryApp::~CDictionaryApp() = default;

bool CDictionaryApp::StartApplication() {
  SetRegistryKey(u"Kelvo");
  CDictionaryDlg dialog;
  SetMainWindow(&dialog);
  dialog.DoModal();
  SetMainWindow(nullptr);
  // The dialog is gone, its dictionary closed and its history stored: the
  // application ends.
  return false;
}
