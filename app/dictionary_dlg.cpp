// The main dialog as a whole: its members, the creation of its menu bar and
// controls, its keys and the end of its run.
#include "app/dictionary_dlg.h"

#include "app/command_line.h"
#include "app/menu_resource.h"
#include "app/resource.h"
#include "framework/services.h"
#include "platform/file_system.h"
#include "settings/profile_store.h"

namespace {

ProfileStore& ProfileOrApplications(ProfileStore* profile) {
  if (profile != nullptr) return *profile;
  return CWinApp::Current()->GetProfile();
}

}  // namespace

CDictionaryDlg::CDictionaryDlg(CDialog* parent, ProfileStore* profile, std::optional<std::string> folder)
    : m_dictionary(CodePage::FromEnvironment(), &ProfileOrApplications(profile)),
      m_profile(ProfileOrApplications(profile)),
      m_folder(std::move(folder)) {
  SetOwner(parent);
  // m_layout starts side by side with 6-pixel bars and no drag (its
  // defaults); the positions come with InitDialog.
  MapHandlers();
}

CDictionaryDlg::~CDictionaryDlg() {
  // A search that runs stops soon: the work queue waits for it as it goes.
  CancelFind();
}

void CDictionaryDlg::MapHandlers() {
  MapMessage(WM_SIZE, [this](MessageArgs&) { LayoutPanes(); });
  MapMessage(WM_PAINT, [this](MessageArgs& args) { OnPaint(*args.paint); });
  MapMessage(WM_LBUTTONDOWN, [this](MessageArgs& args) { OnLButtonDown(args.x, args.y); });
  MapMessage(WM_MOUSEMOVE, [this](MessageArgs& args) { OnMouseMove(args.x, args.y); });
  MapMessage(WM_LBUTTONUP, [this](MessageArgs&) { OnLButtonUp(); });
  MapMessage(WM_INITMENUPOPUP, [this](MessageArgs& args) { OnInitMenuPopup(*args.popup); });

  MapControl(IDC_WORD_COMBO, CBN_EDITCHANGE, [this] { OnWordEditChange(); });
  MapControl(IDC_WORD_COMBO, CBN_SELENDOK, [this] { OnHistoryPicked(); });
  MapControl(IDC_FIND_PATTERN, EN_CHANGE, [this] { OnFindPatternChange(); });
  MapControl(IDC_FIND_STRATEGY, CBN_SELCHANGE, [this] { OnFindChoiceChange(); });
  MapControl(IDC_FIND_SCOPE, CBN_SELCHANGE, [this] { OnFindChoiceChange(); });
  MapControl(IDC_FIND_LOOSE, BN_CLICKED, [this] { OnFindChoiceChange(); });
  MapControl(IDC_FIND_FULL_TEXT, BN_CLICKED, [this] { OnFindChoiceChange(); });
  MapControl(IDC_FIND_RESULTS, LVN_ITEMACTIVATE, [this] { OnFindActivate(); });

  MapCommandRange(ID_FIRST_DICTIONARY, ID_LAST_DICTIONARY, [this](int id) { OnDictionaryCommand(id); });
  MapCommand(ID_DELETE_DICTIONARY, [this] { OnDelete(); });
  MapCommand(ID_QUIT, [this] { OnQuit(); });
  MapCommand(ID_EDIT_UNDO, [] {});
  MapCommand(ID_EDIT_CUT, [this] { OnCut(); });
  MapCommand(ID_EDIT_COPY, [this] { OnCopy(); });
  MapCommand(ID_EDIT_PASTE, [this] { OnPaste(); });
  MapCommand(ID_EDIT_FIND, [this] { OnFind(); });
  MapCommand(ID_SIDE_BY_SIDE, [this] { OnSideBySide(); });
  MapCommandRange(ID_FIRST_ENCODING, ID_LAST_ENCODING, [this](int id) { OnEncodingCommand(id); });
  MapCommand(ID_DETECT_ENCODING, [this] { OnDetectEncoding(); });
  MapCommand(ID_ABOUT, [this] { OnAbout(); });
  MapCommand(ID_PROGRAM_HELP, [this] { ShowHelp(); });
  MapCommand(ID_HELP, [this] { ShowHelp(); });

  // Enabled for any open dictionary: for one Delete does not remove, it
  // says why rather than being greyed without a reason.
  MapUpdate(ID_DELETE_DICTIONARY, [this](CCmdUI& item) { item.Enable(m_dictionary.IsOpen()); });
  MapUpdate(ID_EDIT_UNDO, [](CCmdUI& item) { item.Enable(false); });
  MapUpdate(ID_EDIT_CUT, [this](CCmdUI& item) { UpdateCutOrPaste(item, false); });
  MapUpdate(ID_EDIT_COPY, [this](CCmdUI& item) { UpdateCopy(item); });
  MapUpdate(ID_EDIT_PASTE, [this](CCmdUI& item) { UpdateCutOrPaste(item, true); });
  MapUpdate(ID_SIDE_BY_SIDE, [this](CCmdUI& item) { item.SetCheck(m_layout.sideBySide != 0); });
  MapUpdateRange(ID_FIRST_ENCODING, ID_LAST_ENCODING, [this](CCmdUI& item) {
    const std::size_t index = static_cast<std::size_t>(item.Id() - ID_FIRST_ENCODING);
    const std::vector<int>& choices = EncodingChoices();
    item.Enable(m_dictionary.IsOpen());
    item.SetCheck(m_dictionary.IsOpen() && index < choices.size() &&
                  choices[index] == m_dictionary.GetCodePage().Number());
  });
  MapUpdate(ID_DETECT_ENCODING, [this](CCmdUI& item) { item.Enable(m_dictionary.IsOpen()); });
  MapViewHandlers();
}

bool CDictionaryDlg::InitDialog() {
  // The framework's own loading exchange: nothing is loaded yet, so it
  // changes nothing.
  ExchangeData(false);
  SetIcon(kIconResourcePrefix);
  RestoreWindowPlacement();

  m_menuBarMenu = m_menuBar.Create(*this, IDC_MENU_BAR, MainMenuBar());
  if (m_menuBarMenu != nullptr) {
    m_filePopup = m_menuBarMenu->GetSubMenu(0);
    // The desktop's clipboard keys run the Edit commands, through their
    // update rules as if chosen from the menu.
    AddShortcut(StandardShortcut::Copy, *m_menuBarMenu, ID_EDIT_COPY);
    AddShortcut(StandardShortcut::Cut, *m_menuBarMenu, ID_EDIT_CUT);
    AddShortcut(StandardShortcut::Paste, *m_menuBarMenu, ID_EDIT_PASTE);
    AddShortcut(StandardShortcut::Find, *m_menuBarMenu, ID_EDIT_FIND);
    AddShortcut(StandardShortcut::Quit, *m_menuBarMenu, ID_QUIT);
    AddShortcut(StandardShortcut::Help, *m_menuBarMenu, ID_HELP);
    ShowShortcutLabels();
    AddViewShortcuts();
  }
  CreateControls();

  // The bar starts at half the client height (stacked) and half its width
  // (side by side).
  const Rect client = GetClientRect();
  m_layout.splitPos[0] = (client.bottom - client.top) / 2;
  m_layout.splitPos[1] = (client.right - client.left) / 2;

  // The previous run's state, the first layout, the fallback dictionary and
  // the title.
  m_settings.LoadSettings(m_profile);
  LoadTextAppearance();
  ExchangeData(false);
  LoadFindChoices();
  LayoutPanes();
  if (!m_dictionary.IsOpen()) {
    // The exchange tried the profile's dictionary when it is one of the
    // folder's (a path elsewhere is ignored); its reason comes first, and
    // the next good file of the folder opens instead.
    const std::string stored = Utf16ToUtf8(m_settings.dictionaryPath);
    if (!stored.empty() && IsFolderDictionary(stored)) {
      OpenFirstGoodDictionary(stored, OpenFailureLine(stored) + u"\r\n");
    } else {
      OpenFirstGoodDictionary(std::string(), std::u16string());
    }
  }
  UpdateTitle();
  // The restored word, or the one the start was given, stands selected in
  // the entry field, so that what the user types next replaces it.
  if (!m_startFile.empty()) {
    // After the window is shown, so that the boxes have a window to stand
    // over.
    PostToEventLoop([this, file = std::move(m_startFile)] {
      if (IsRunning()) OpenGivenFile(file);
    });
    m_startFile.clear();
  }
  if (!m_startWord.empty()) LookUpTyped(m_startWord);
  m_wordCombo.SetEditSel(0, -1);
  return true;
}

void CDictionaryDlg::CreateControls() {
  m_wordCombo.Create(*this, IDC_WORD_COMBO);
  m_wordCombo.MoveWindow({0, 0, 20, 10});
  m_wordCombo.LimitText(kEntryFieldLimit);

  m_wordList.Create(*this, IDC_WORD_LIST);
  m_wordList.MoveWindow({20, 0, 30, 10});
  m_wordList.InsertColumn(u"Word");

  m_article.Create(*this, IDC_ARTICLE);
  m_article.MoveWindow({30, 0, 40, 10});
  m_article.SetReadOnly(true);

  CreateFindControls();
}

std::string CDictionaryDlg::ProgramFolderPath() const {
  if (!m_folder) return ProgramFolder();
  std::string folder = *m_folder;
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string CDictionaryDlg::UserFolderPath() const { return UserDictionaryFolder(); }

namespace {

// A file directly in `folder` (with its trailing '/') whose name ends in
// .pdb, in any letter case.
bool IsDictionaryIn(const std::string& folder, const std::string& path) {
  if (folder.empty() || path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) {
    return false;
  }
  // A name, not a path through another folder ("sub/x.pdb", "../x.pdb");
  // no NUL, at which the system would cut the path short.
  const std::string name = path.substr(folder.size());
  if (name.find_first_of(std::string("/\0", 2)) != std::string::npos) return false;
  return HasDictionarySuffix(name);
}

}  // namespace

bool CDictionaryDlg::IsFolderDictionary(const std::string& path) const {
  return IsDictionaryIn(ProgramFolderPath(), path) || IsUserDictionary(path);
}

bool CDictionaryDlg::IsUserDictionary(const std::string& path) const {
  return IsDictionaryIn(UserFolderPath(), path);
}

std::string CDictionaryDlg::UserFolderToList() const {
  const std::string user = UserFolderPath();
  // The same folder twice (the program folder given as the user's) is
  // listed once.
  if (user.empty() || ResolvedFolder(user) == ResolvedFolder(ProgramFolderPath())) return std::string();
  return user;
}

std::vector<CDictionaryDlg::ListedDictionary> CDictionaryDlg::ListDictionaries() const {
  std::vector<ListedDictionary> listed;
  // Each file's name in the code page chosen for it.
  const auto codePageFor = [this](const std::string& path) { return CodePageFor(path); };
  DictionaryCatalog catalog;
  CDictionary::BuildDictionaryCatalog(catalog, DictionaryFolder(), codePageFor);
  for (auto& [path, name] : catalog) listed.push_back({path, std::move(name), false});
  if (const std::string user = UserFolderToList(); !user.empty()) {
    CDictionary::BuildDictionaryCatalog(catalog, &user, codePageFor);
    for (auto& [path, name] : catalog) listed.push_back({path, std::move(name), true});
  }
  return listed;
}

std::vector<std::string> CDictionaryDlg::DictionaryFiles() const {
  std::vector<std::string> files;
  CDictionary::ListDictionaryFiles(DictionaryFolder(), files);
  if (const std::string user = UserFolderToList(); !user.empty()) {
    std::vector<std::string> more;
    CDictionary::ListDictionaryFiles(&user, more);
    files.insert(files.end(), more.begin(), more.end());
  }
  return files;
}

bool CDictionaryDlg::FilterKeyMessage(const KeyMessage& message) {
  // Escape never closes the window; it closes the Find panel when that is
  // open.
  if ((message.message == WM_KEYDOWN || message.message == WM_KEYUP) && message.key == VK_ESCAPE) {
    if (message.message == WM_KEYDOWN && FindPanelOpen()) CloseFindPanel();
    return true;
  }
  // Enter in the Find panel opens the hit chosen there.
  if (message.key == VK_RETURN && FindPanelOpen() && FocusInFindPanel()) {
    if (message.message == WM_KEYDOWN) OnFindActivate();
    return true;
  }
  return CDialog::FilterKeyMessage(message);
}

// Neither Enter nor an OK request closes the window.
void CDictionaryDlg::ConfirmDialog() {}

void CDictionaryDlg::SaveEverything() {
  ProfileWrites writes(m_profile);
  ExchangeData(true);
  m_settings.SaveSettings(m_profile);
  SaveWindowPlacement();
  SaveFindChoices();
  SaveTextAppearance();
}

// Closing the window is how a desktop program ends: it keeps what Quit keeps
// (the view, the history), without asking.
void CDictionaryDlg::CloseRequested() {
  if (!IsRunning()) return;
  SaveEverything();
  CancelDialog();
}
