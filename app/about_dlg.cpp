#include "app/about_dlg.h"

#include "app/resource.h"

CAboutDlg::CAboutDlg(CDialog* parent) {
  SetOwner(parent);
  MapControl(IDC_ABOUT_OK, BN_CLICKED, [this] { EndDialog(1); });
}

std::u16string CAboutDlg::Text() {
  return u"Kelvo Vocari Version 1.0\n"
         u"For the Linux desktop\n\n"
         u"Reads handheld dictionaries (.pdb). "
         u"Free software, without any warranty.";
}

bool CAboutDlg::InitDialog() {
  SetWindowText(u"About Vocari");
  SetIcon(kIconResourcePrefix);
  SetWindowSize(380, 190);
  m_icon.CreateIcon(*this, {20, 20, 84, 84}, kIconResourcePrefix);
  m_text.CreateText(*this, {100, 20, 360, 140}, Text());
  m_ok.Create(*this, IDC_ABOUT_OK, {270, 148, 360, 178}, u"OK", true);
  CenterWindow();
  return true;
}
