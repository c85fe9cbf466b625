#include "app/menu_resource.h"

#include <algorithm>
#include <string>

#include "app/dictionary_dlg.h"
#include "app/resource.h"
#include "platform/code_page.h"

namespace {

std::vector<MenuItemResource> EncodingItems() {
  std::vector<MenuItemResource> items;
  int id = ID_FIRST_ENCODING;
  for (const int codePage : CDictionaryDlg::EncodingChoices())
    items.push_back({id++, Utf8ToUtf16(CodePage::Label(codePage)), {}});
  items.push_back({0, u"", {}});
  items.push_back({ID_DETECT_ENCODING, u"Detect", {}});
  return items;
}

}  // namespace

const std::vector<int>& CDictionaryDlg::EncodingChoices() {
  // Every code page there is, in the order the code-page list offers them.
  static const std::vector<int> choices(CodePage::Numbers().begin(), CodePage::Numbers().end());
  return choices;
}

const MenuBarResource& MainMenuBar() {
  static const MenuBarResource resource = {{
      {u"&File", {{ID_QUIT, u"&Quit", {}}}},
      {u"&Edit",
       {{ID_EDIT_UNDO, u"Undo", {}},
        {0, u"", {}},
        {ID_EDIT_CUT, u"Cut", {}},
        {ID_EDIT_COPY, u"Copy", {}},
        {ID_EDIT_PASTE, u"Paste", {}},
        {0, u"", {}},
        {ID_EDIT_FIND, u"Find...", {}}}},
      // After a tab, the key's label, as menus show it.
      {u"&View",
       {{ID_VIEW_BACK, u"&Back\tAlt+Left", {}},
        {0, u"", {}},
        {ID_VIEW_ZOOM_IN, u"Zoom &In\tCtrl++", {}},
        {ID_VIEW_ZOOM_OUT, u"Zoom &Out\tCtrl+-", {}},
        {ID_VIEW_ZOOM_RESET, u"&Normal Size\tCtrl+0", {}}}},
      {u"&Prefs",
       {{ID_SIDE_BY_SIDE, u"Side by side", {}},
        {0, u"Encoding", EncodingItems()},
        {ID_CHOOSE_FONT, u"Font...", {}}}},
      {u"&Help", {{ID_ABOUT, u"About", {}}, {ID_PROGRAM_HELP, u"Vocari Help", {}}}},
  }};
  return resource;
}
