// The menu bar's commands: the dictionaries of the program's folder and the
// user's, Delete and Quit, the clipboard commands by focus, Find, the
// arrangement, the encoding, About and Help. The File popup is rebuilt from
// the folders each time it opens, and every item's update rule runs before
// any popup is shown.
#include <cstring>
#include <map>
#include <string>

#include "app/about_dlg.h"
#include "app/dictionary_dlg.h"
#include "app/resource.h"
#include "dictionary/code_page_detect.h"
#include "framework/services.h"
#include "platform/file_system.h"
#include "settings/profile_store.h"

namespace {

std::u16string Format(const std::u16string& pattern, const std::u16string& value) {
  std::u16string text = pattern;
  const std::size_t at = text.find(u"%s");
  if (at != std::u16string::npos) text.replace(at, 2, value);
  return text;
}

// The file's name without its folder, as the File menu shows it beside a
// display name that several files share.
std::u16string FileNameOf(const std::string& path) { return Utf8ToUtf16(NameOf(path)); }

// "path: the system's reason" for a box.
std::u16string SystemFailure(const std::string& path, const std::string& reason) {
  return Utf8ToUtf16(path) + u": " + Utf8ToUtf16(reason);
}

}  // namespace

void CDictionaryDlg::OnInitMenuPopup(CMenu& popup) {
  if (&popup == m_filePopup) RebuildFileMenu(popup);
  UpdateMenuItems();
}

void CDictionaryDlg::RebuildFileMenu(CMenu& popup) {
  while (popup.GetMenuItemCount() > 0) popup.DeleteMenu(0);
  m_listed = ListDictionaries();
  // Copies of one dictionary share its display name: the file tells them
  // apart (and the separator the folders), and the open one is known by its
  // path.
  std::map<std::u16string, int> uses;
  for (const ListedDictionary& listed : m_listed) ++uses[listed.name];
  const std::string openPath = m_dictionary.IsOpen() ? m_dictionary.GetPath() : std::string();
  int id = ID_FIRST_DICTIONARY;
  bool user = false;
  for (const auto& [path, name, inUserFolder] : m_listed) {
    // The program folder's, a separator, the user's.
    if (inUserFolder && !user && id != ID_FIRST_DICTIONARY) popup.AppendSeparator();
    user = inUserFolder;
    std::u16string label = uses[name] > 1 ? name + u" (" + FileNameOf(path) + u")" : name;
    // A menu takes "&" for the mnemonic that follows: a name's own stays.
    for (std::size_t at = label.find(u'&'); at != std::u16string::npos; at = label.find(u'&', at + 2))
      label.insert(at, 1, u'&');
    popup.AppendMenu(id, label, path == openPath);
    if (id < ID_LAST_DICTIONARY_ITEM) ++id;
  }
  if (!m_listed.empty()) popup.AppendSeparator();
  popup.AppendMenu(ID_DELETE_DICTIONARY, u"Delete...");
  popup.AppendSeparator();
  popup.AppendMenu(ID_QUIT, u"Quit");
  ShowShortcutLabels();
}

void CDictionaryDlg::ShowShortcutLabels() {
  if (m_menuBarMenu == nullptr) return;
  static constexpr struct {
    int id;
    StandardShortcut key;
  } kLabels[] = {
      {ID_QUIT, StandardShortcut::Quit},      {ID_EDIT_CUT, StandardShortcut::Cut},
      {ID_EDIT_COPY, StandardShortcut::Copy}, {ID_EDIT_PASTE, StandardShortcut::Paste},
      {ID_EDIT_FIND, StandardShortcut::Find}, {ID_PROGRAM_HELP, StandardShortcut::Help},
  };
  for (int p = 0; p < m_menuBarMenu->GetMenuItemCount(); ++p) {
    CMenu* popup = m_menuBarMenu->GetSubMenu(p);
    if (popup == nullptr) continue;
    for (int position = 0; position < popup->GetMenuItemCount(); ++position) {
      for (const auto& label : kLabels) {
        if (popup->GetMenuItemID(position) == label.id) popup->ShowShortcut(position, label.key);
      }
    }
  }
}

void CDictionaryDlg::UpdateMenuItems() {
  if (m_menuBarMenu == nullptr) return;
  RunUpdateRules(*m_menuBarMenu);
}

void CDictionaryDlg::OnDictionaryCommand(int id) {
  if (m_listed.empty()) return;
  int n = 0;
  for (const ListedDictionary& listed : m_listed) {
    const std::string& path = listed.path;
    if (n++ != id - ID_FIRST_DICTIONARY) continue;
    // The open file itself is not opened again; a copy of it under the same
    // name is another file, and opens.
    if (m_dictionary.IsOpen() && path == m_dictionary.GetPath()) return;
    ChooseDictionary(path);
    return;
  }
}

void CDictionaryDlg::ChooseDictionary(const std::string& path) {
  ExchangeData(true);
  // The user chose the file: a box says why it did not open; the empty
  // window says it too.
  if (!OpenDictionary(path)) MessageBox(*this, OpenFailureLine(path), u"Vocari", MB_OK | MB_ICONWARNING);
}

void CDictionaryDlg::OnEncodingCommand(int id) {
  const std::vector<int>& choices = EncodingChoices();
  const std::size_t index = static_cast<std::size_t>(id - ID_FIRST_ENCODING);
  if (index >= choices.size() || !m_dictionary.IsOpen()) return;
  if (choices[index] == m_dictionary.GetCodePage().Number()) return;
  SwitchCodePage(choices[index]);
}

void CDictionaryDlg::SwitchCodePage(int number) {
  const std::string path = m_dictionary.GetPath();
  // The history goes to the name it was kept under; the reopened dictionary
  // may have another name in the new code page, with a history of its own.
  ExchangeData(true);
  RememberCodePage(path, number);
  if (!OpenDictionary(path)) MessageBox(*this, OpenFailureLine(path), u"Vocari", MB_OK | MB_ICONWARNING);
}

void CDictionaryDlg::OnDetectEncoding() {
  if (!m_dictionary.IsOpen()) return;
  const CodePageGuess guess = DetectCodePage(m_dictionary);
  const std::u16string current = Utf8ToUtf16(CodePage::Label(m_dictionary.GetCodePage().Number()));
  if (guess.outcome != CodePageGuess::Outcome::Found) {
    MessageBox(*this,
               u"No code page was detected: " + Utf8ToUtf16(GuessText(guess)) +
                   u". The dictionary is still read as " + current + u".",
               u"Vocari", MB_OK | MB_ICONINFORMATION);
    return;
  }
  const std::u16string found = Utf8ToUtf16(CodePage::Label(guess.number));
  if (guess.number == m_dictionary.GetCodePage().Number()) {
    RememberCodePage(m_dictionary.GetPath(), guess.number);
    MessageBox(*this, u"The text reads as " + found + u", the code page it is read in.", u"Vocari",
               MB_OK | MB_ICONINFORMATION);
    return;
  }
  const CodePage codePage = CodePage::ForNumber(guess.number);
  if (!codePage.IsValid()) {
    MessageBox(*this,
               u"The text reads as " + found + u", but " + Utf8ToUtf16(codePage.Problem()) +
                   u". The dictionary is still read as " + current + u".",
               u"Vocari", MB_OK | MB_ICONWARNING);
    return;
  }
  SwitchCodePage(guess.number);
}

void CDictionaryDlg::OnQuit() {
  if (MessageBox(*this, u"Are you sure you want to unload the application?", u"Vocari",
                 MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return;
  }
  SaveEverything();
  CancelDialog();
}

void CDictionaryDlg::OnDelete() {
  const std::string path = m_dictionary.GetPath();
  if (!m_dictionary.IsOpen()) return;
  const std::u16string name = m_dictionary.GetName();
  // Only a file of the user's folder is ever deleted: the program folder
  // belongs to the installation, and a file opened where it lies is the
  // user's to keep.
  if (!IsUserDictionary(path)) {
    const std::string user = UserFolderPath();
    std::u16string why =
        IsFolderDictionary(path)
            ? Format(u"The %s lexicon belongs to the program's own dictionaries, in ", name) +
                  Utf8ToUtf16(ProgramFolderPath()) + u", which Vocari does not change."
            : Format(u"The %s lexicon was opened where it lies, in ", name) + Utf8ToUtf16(FolderOf(path)) +
                  u", for this run only; Vocari leaves it there.";
    why += user.empty()
               ? std::u16string(u"\n\nOnly dictionaries of your own folder can be deleted.")
               : u"\n\nOnly dictionaries of your own folder, " + Utf8ToUtf16(user) + u", can be deleted.";
    MessageBox(*this, why, u"Vocari", MB_OK | MB_ICONINFORMATION);
    return;
  }
  const std::u16string question =
      Format(u"Are you sure you want to delete the %s lexicon from the device?", name);
  if (MessageBox(*this, question, u"Vocari", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  SaveEverything();
  m_dictionary.Close();
  UpdateTitle();
  int error = 0;
  if (!CDictionary::DeleteDictionaryFile(path, &error)) {
    MessageBox(*this,
               Format(u"The %s lexicon could not be deleted.", name) + u"\n\n" +
                   SystemFailure(path, std::strerror(error)),
               u"Vocari", MB_OK | MB_ICONWARNING);
    // Nothing was deleted: the window shows the dictionary again, or, when
    // it no longer opens (it vanished), the next good one.
    if (!OpenDictionary(path)) OpenFirstGoodDictionary(path, OpenFailureLine(path) + u"\r\n");
    return;
  }
  // The next good file of the folder, or an empty window that says where
  // dictionaries go.
  OpenFirstGoodDictionary(std::string(), std::u16string());
}

CDictionaryDlg::FocusTarget CDictionaryDlg::Focus() const {
  const WindowId focus = GetFocusWindow();
  if (focus == nullptr) return FocusTarget::None;
  if (focus == m_wordList.Handle()) return FocusTarget::WordList;
  if (GetParentWindow(focus) == m_wordCombo.Handle()) return FocusTarget::EntryField;
  if (focus == m_article.Handle()) return FocusTarget::Article;
  return FocusTarget::None;
}

void CDictionaryDlg::OnCopy() {
  switch (Focus()) {
    case FocusTarget::WordList: {
      const int row = m_wordList.GetNextItem(-1, LVNI_SELECTED);
      if (row < 0) return;
      SetClipboardUnicodeText(m_wordList.GetItemText(row));
      return;
    }
    case FocusTarget::EntryField:
      m_wordCombo.Copy();
      return;
    case FocusTarget::Article:
      m_article.Copy();
      return;
    case FocusTarget::None:
      return;
  }
}

void CDictionaryDlg::OnCut() {
  if (Focus() == FocusTarget::EntryField) m_wordCombo.Cut();
}

void CDictionaryDlg::OnPaste() {
  if (Focus() == FocusTarget::EntryField && ClipboardHasUnicodeText()) m_wordCombo.Paste();
}

namespace {

bool HasSelection(std::uint32_t selection) { return (selection & 0xFFFF) != (selection >> 16); }

}  // namespace

void CDictionaryDlg::UpdateCopy(CCmdUI& item) {
  switch (Focus()) {
    case FocusTarget::WordList:
      item.Enable(m_wordList.GetSelectedCount() != 0);
      return;
    case FocusTarget::EntryField: {
      const std::uint32_t selection = m_wordCombo.GetEditSel();
      item.Enable(selection != static_cast<std::uint32_t>(CB_ERR) && HasSelection(selection));
      return;
    }
    case FocusTarget::Article:
      item.Enable(HasSelection(m_article.GetSel()));
      return;
    case FocusTarget::None:
      item.Enable(false);
      return;
  }
}

void CDictionaryDlg::UpdateCutOrPaste(CCmdUI& item, bool paste) {
  if (Focus() != FocusTarget::EntryField) {
    item.Enable(false);
    return;
  }
  if (paste) {
    item.Enable(ClipboardHasUnicodeText());
    return;
  }
  const std::uint32_t selection = m_wordCombo.GetEditSel();
  item.Enable(selection != static_cast<std::uint32_t>(CB_ERR) && HasSelection(selection));
}

void CDictionaryDlg::OnSideBySide() {
  m_layout.sideBySide = m_layout.sideBySide == 0 ? 1 : 0;
  LayoutPanes();
  if (m_wordList.GetSelectedCount() != 0) m_wordList.EnsureVisible(m_wordList.GetNextItem(-1, LVNI_SELECTED));
}

void CDictionaryDlg::OnAbout() {
  CAboutDlg about(this);
  about.DoModal();
}

void CDictionaryDlg::ShowHelp() {
  const std::string folder = ProgramFolderPath();
  if (folder.empty()) {
    MessageBox(*this, u"The program's folder, where the help page VocariHlp.htm lies, cannot be found.",
               u"Vocari", MB_OK | MB_ICONWARNING);
    return;
  }
  const std::string page = folder + "VocariHlp.htm";
  OpenFailure failure;
  if (!OpenFileForReading(page, &failure).IsValid()) {
    MessageBox(*this, u"The help page cannot be opened.\n\n" + SystemFailure(page, OpenFailureText(failure)),
               u"Vocari", MB_OK | MB_ICONWARNING);
    return;
  }
  if (!OpenWithDesktop(page)) {
    MessageBox(
        *this,
        u"No program is set up to open the help page. Open it in a web browser:\n\n" + Utf8ToUtf16(page),
        u"Vocari", MB_OK | MB_ICONINFORMATION);
  }
}
