// Identifiers of the viewer's dialogs, controls, icon and commands.
#pragma once

// Dialogs, icon, menu.
constexpr int IDD_MAIN = 102;
constexpr int IDD_ABOUT = 135;
constexpr int IDI_MAIN = 128;
constexpr int IDR_MENU_BAR = 129;

// Controls of the main dialog.
constexpr int IDC_MENU_BAR = 125;
constexpr int IDC_WORD_COMBO = 128;
constexpr int IDC_ARTICLE = 129;
constexpr int IDC_WORD_LIST = 130;
// The Find panel's.
constexpr int IDC_FIND_PATTERN = 140;
constexpr int IDC_FIND_STRATEGY = 141;
constexpr int IDC_FIND_SCOPE = 142;
constexpr int IDC_FIND_LOOSE = 143;
constexpr int IDC_FIND_FULL_TEXT = 144;
constexpr int IDC_FIND_RESULTS = 145;

// The about box's button.
constexpr int IDC_ABOUT_OK = 1;

// Commands.
constexpr int ID_QUIT = 32776;
constexpr int ID_DELETE_DICTIONARY = 32777;
constexpr int ID_ABOUT = 32779;
constexpr int ID_SIDE_BY_SIDE = 32793;
constexpr int ID_PROGRAM_HELP = 32797;
constexpr int ID_EDIT_FIND = 57636;
constexpr int ID_EDIT_COPY = 57634;
constexpr int ID_EDIT_CUT = 57635;
constexpr int ID_EDIT_PASTE = 57637;
constexpr int ID_EDIT_UNDO = 57643;
constexpr int ID_HELP = 57670;

// One command per dictionary of the File menu; only the first hundred act.
// The items are numbered on from there, one id each, and whatever lies past
// ID_LAST_DICTIONARY_ITEM carries that id: however many files the folder
// holds, no item reaches a command of its own. Nothing else uses the ids
// from ID_FIRST_DICTIONARY to ID_LAST_DICTIONARY_ITEM.
constexpr int ID_FIRST_DICTIONARY = 40000;
constexpr int ID_LAST_DICTIONARY = 40099;
constexpr int ID_LAST_DICTIONARY_ITEM = 49999;

// One command per code page of the Prefs menu's "Encoding" submenu: below
// the File menu's items, which only count up from ID_FIRST_DICTIONARY.
constexpr int ID_FIRST_ENCODING = 32800;
constexpr int ID_LAST_ENCODING = 32899;

// The ranges meet no other command: the fixed ones lie from ID_QUIT to
// ID_PROGRAM_HELP and from ID_EDIT_COPY to ID_HELP.
static_assert(ID_PROGRAM_HELP < ID_FIRST_ENCODING && ID_LAST_ENCODING < ID_FIRST_DICTIONARY);
static_assert(ID_LAST_DICTIONARY < ID_LAST_DICTIONARY_ITEM && ID_LAST_DICTIONARY_ITEM < ID_EDIT_COPY);
static_assert(ID_EDIT_COPY < ID_EDIT_FIND && ID_EDIT_FIND < ID_HELP && ID_EDIT_FIND != ID_EDIT_CUT &&
              ID_EDIT_FIND != ID_EDIT_PASTE && ID_EDIT_FIND != ID_EDIT_UNDO);

// The View menu's commands and Prefs > Font...: a range of their own past
// the code pages', below the File menu's items.
constexpr int ID_VIEW_BACK = 32900;
constexpr int ID_VIEW_ZOOM_IN = 32901;
constexpr int ID_VIEW_ZOOM_OUT = 32902;
constexpr int ID_VIEW_ZOOM_RESET = 32903;
constexpr int ID_CHOOSE_FONT = 32904;
// Prefs > Encoding > Detect, after the code pages' items.
constexpr int ID_DETECT_ENCODING = 32905;
static_assert(ID_LAST_ENCODING < ID_VIEW_BACK && ID_CHOOSE_FONT < ID_DETECT_ENCODING &&
              ID_DETECT_ENCODING < ID_FIRST_DICTIONARY);

// Where the icon's sizes are compiled in: ":/icons/vocari-16.png" and on.
constexpr const char* kIconResourcePrefix = ":/icons/vocari-";
