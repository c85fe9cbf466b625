#include "app/menu_resource.h"

#include <string>

#include "platform/code_page.h"
#include "app/dictionary_dlg.h"
#include "app/resource.h"

namespace {

std::vector<MenuItemResource> EncodingItems() {
  std::vector<MenuItemResource> items;
  int id = ID_FIRST_ENCODING;
  for (const int codePage : CDictionaryDlg::EncodingChoices())
    items.push_back({id++, EncodingLabel(codePage), {}});
  return items;
}

}  // namespace

const std::vector<int>& CDictionaryDlg::EncodingChoices() {
  static const std::vector<int> choices = {1252, 1250, 1251, 1253, 1254, 1255, 1256,
                                           1257, 1258, 874,  932,  936,  949,  950};
  return choices;
}

std::u16string EncodingLabel(int codePage) {
  const char* script = "";
  switch (codePage) {
    case 1250:
      script = "Central European";
      break;
    case 1251:
      script = "Cyrillic";
      break;
    case 1252:
      script = "Western";
      break;
    case 1253:
      script = "Greek";
      break;
    case 1254:
      script = "Turkish";
      break;
    case 1255:
      script = "Hebrew";
      break;
    case 1256:
      script = "Arabic";
      break;
    case 1257:
      script = "Baltic";
      break;
    case 1258:
      script = "Vietnamese";
      break;
    case 874:
      script = "Thai";
      break;
    case 932:
      script = "Japanese";
      break;
    case 936:
      script = "Simplified Chinese";
      break;
    case 949:
      script = "Korean";
      break;
    case 950:
      script = "Traditional Chinese";
      break;
    default:
      break;
  }
  const std::string label = std::string(script) + " (windows-" + std::to_string(codePage) + ")";
  return std::u16string(label.begin(), label.end());
}

const MenuBarResource& MainMenuBar() {
  static const MenuBarResource resource = {{
      {u"&File", {{ID_QUIT, u"&Quit", {}}}},
      {u"&Edit",
       {{ID_EDIT_UNDO, u"Undo", {}},
        {0, u"", {}},
        {ID_EDIT_CUT, u"Cut", {}},
        {ID_EDIT_COPY, u"Copy", {}},
        {ID_EDIT_PASTE, u"Paste", {}}}},
      {u"Prefs", {{ID_SIDE_BY_SIDE, u"Side by side", {}}, {0, u"Encoding", EncodingItems()}}},
      {u"Help", {{ID_ABOUT, u"About", {}}, {ID_PROGRAM_HELP, u"Vocari Help", {}}}},
  }};
  return resource;
}
