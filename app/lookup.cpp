// Looking words up: typing in the entry field, picking from the history,
// selecting a row of the word list. Each ends with the row found selected
// and in view and its article shown; a lookup that named a headword exactly
// puts it first in the history. Also opening a dictionary into the window.
#include <algorithm>

#include "app/dictionary_dlg.h"
#include "app/resource.h"
#include "framework/services.h"
#include "platform/file_system.h"

bool g_lookupBusy = false;

namespace {

// Sets the flag for the handler's whole run and clears it on every way out.
class LookupGuard {
 public:
  LookupGuard() : m_entered(!g_lookupBusy) {
    if (m_entered) g_lookupBusy = true;
  }
  ~LookupGuard() {
    if (m_entered) g_lookupBusy = false;
  }
  LookupGuard(const LookupGuard&) = delete;
  LookupGuard& operator=(const LookupGuard&) = delete;
  bool Entered() const { return m_entered; }

 private:
  bool m_entered;
};

constexpr std::size_t kHistoryLimit = 20;

// The article pane's line break.
const std::u16string kBreak = u"\r\n";

std::u16string FileName(const std::string& path) { return Utf8ToUtf16(NameOf(path)); }

// What the empty window says about the folder: where dictionaries go.
std::u16string FolderText(const std::string& folder) {
  return folder.empty() ? std::u16string(u"the program folder") : Utf8ToUtf16(folder);
}

}  // namespace

bool CDictionaryDlg::HandleNotify(NotifyHeader& header, std::intptr_t& result) {
  if (header.idFrom != IDC_WORD_LIST) return CDialog::HandleNotify(header, result);
  switch (header.code) {
    case LVN_GETDISPINFOW: {
      auto& request = reinterpret_cast<DisplayInfoRequest&>(header);
      if ((request.mask & LVIF_TEXT) != 0 && request.text != nullptr && request.textMax > 0) {
        m_dictionary.GetWordText(request.item, request.text, request.textMax);
      }
      result = 0;
      return true;
    }
    case LVN_ITEMCHANGED: {
      const auto& change = reinterpret_cast<const ItemChange&>(header);
      if ((change.changed & LVIF_STATE) != 0 && (change.newState & LVIS_SELECTED) != 0 &&
          (change.oldState & LVIS_SELECTED) == 0) {
        OnWordSelected(change.item);
      }
      result = 0;
      return true;
    }
    case LVN_ODFINDITEMW: {
      const auto& request = reinterpret_cast<const FindItemRequest&>(header);
      const std::u16string text = request.text != nullptr ? std::u16string(request.text) : std::u16string();
      result = m_dictionary.FindWord(text, request.start, (request.flags & LVFI_WRAP) != 0);
      return true;
    }
    default:
      return CDialog::HandleNotify(header, result);
  }
}

void CDictionaryDlg::OnWordSelected(std::int32_t row) {
  LookupGuard guard;
  if (!guard.Entered()) return;
  m_backPosition = -1;
  ShowArticle(row);
  const std::u16string text = m_wordList.GetItemText(row);
  if (SameText(text, m_lastSearch)) return;
  m_lastSearch = text;
  AddToHistory(text);
  m_wordCombo.SetWindowText(text);
}

void CDictionaryDlg::OnWordEditChange() {
  LookupGuard guard;
  if (!guard.Entered()) return;
  const std::u16string text = m_wordCombo.GetWindowText();
  if (SameText(text, m_lastSearch)) return;
  m_backPosition = -1;
  m_lastSearch = text;
  const std::int32_t row = SelectWord(text);
  ShowArticle(row);
  // The entry field is the user's: only the history changes.
  if (row != -1 && SameText(m_wordList.GetItemText(row), text)) AddToHistory(text);
}

void CDictionaryDlg::LookUpTyped(const std::u16string& word) {
  if (g_lookupBusy || !m_wordCombo.Exists()) return;
  m_wordCombo.SetWindowText(word);
  OnWordEditChange();
  m_wordCombo.SetFocus();
  // Selected, so that what the user types next replaces it.
  m_wordCombo.SetEditSel(0, -1);
}

void CDictionaryDlg::OnHistoryPicked() {
  LookupGuard guard;
  if (!guard.Entered()) return;
  const int picked = m_wordCombo.GetCurSel();
  if (picked == CB_ERR) return;
  const std::u16string text = m_wordCombo.GetLBText(picked);
  if (SameText(text, m_lastSearch)) return;
  m_backPosition = -1;
  m_lastSearch = text;
  const std::int32_t row = SelectWord(text);
  if (row == -1) return;
  ShowArticle(row);
  const std::u16string found = m_wordList.GetItemText(row);
  m_wordCombo.DeleteString(picked);
  // The entry moves to the top; one that no longer names a headword
  // exactly leaves the history.
  if (SameText(found, text)) {
    m_wordCombo.InsertString(0, text);
    m_wordCombo.SetCurSel(0);
  }
}

void CDictionaryDlg::AddToHistory(const std::u16string& text) {
  const int earlier = m_wordCombo.FindStringExact(-1, text);
  if (earlier != CB_ERR) m_wordCombo.DeleteString(earlier);
  while (m_wordCombo.GetCount() >= static_cast<int>(kHistoryLimit))
    m_wordCombo.DeleteString(m_wordCombo.GetCount() - 1);
  m_wordCombo.InsertString(0, text);
}

std::int32_t CDictionaryDlg::SelectWord(const std::u16string& text) {
  const std::int32_t row = m_wordList.FindItem(-1, LVFI_STRING | LVFI_PARTIAL, text);
  if (row != -1) {
    m_wordList.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    m_wordList.EnsureVisible(row);
  }
  return row;
}

void CDictionaryDlg::UpdateItemCount() {
  m_wordList.SetRedraw(false);
  m_wordList.SetItemCount(m_dictionary.IsOpen() ? m_dictionary.GetWordCount() : 0);
  m_wordList.SetRedraw(true);
}

void CDictionaryDlg::UpdateTitle() {
  if (m_dictionary.IsOpen()) {
    SetWindowText(m_dictionary.GetName() + u" - Vocari");
  } else {
    SetWindowText(u"Vocari");
  }
}

void CDictionaryDlg::ShowArticle(std::int32_t row) {
  // Without a dictionary there is no article, and the pane goes on saying
  // why the window is empty.
  if (!m_dictionary.IsOpen()) return;
  m_article.SetWindowText(m_dictionary.GetArticle(row).value_or(std::u16string()));
}

std::u16string CDictionaryDlg::OpenFailureLine(const std::string& path) const {
  // What vocari-dict says of the file, under the file's name: the folder is
  // said apart.
  return FileName(path) + u": " + Utf8ToUtf16(m_dictionary.LastOpenErrorText());
}

bool CDictionaryDlg::OpenDictionary(const std::string& path) {
  // Only the folders' own files: a path from elsewhere (a profile written
  // by a copy of the program in another folder, or edited by hand) is never
  // opened, but for the one the user chose to open where it lies.
  if (!IsFolderDictionary(path) && (m_inPlaceFile.empty() || path != m_inPlaceFile)) return false;
  WaitCursor wait;
  // Another history: going back starts from its top.
  m_backPosition = -1;
  m_dictionary.SetCodePage(CodePageFor(path));
  m_dictionary.Open(path);
  m_article.SetWindowText(u"");
  m_wordCombo.SetWindowText(u"");
  UpdateItemCount();
  if (!m_wordCombo.Exists()) return m_dictionary.IsOpen();
  if (!m_dictionary.IsOpen()) {
    // A failed open leaves nothing of the dictionary it closed: the title
    // and the history list say so too, and the article pane says why.
    UpdateTitle();
    m_wordCombo.ResetContent();
    m_article.SetWindowText(OpenFailureLine(path) + kBreak + kBreak +
                            u"Choose another dictionary from the File menu.");
    OnFindTargetChanged();
    return false;
  }
  UpdateTitle();
  m_wordCombo.ResetContent();
  for (const std::u16string& word : m_dictionary.History()) m_wordCombo.AddString(word);
  if (!m_dictionary.History().empty()) SelectWord(m_dictionary.History().front());
  OnFindTargetChanged();
  return true;
}

void CDictionaryDlg::OpenFirstGoodDictionary(const std::string& tried, std::u16string failures) {
  for (const std::string& path : DictionaryFiles()) {
    if (path == tried) continue;
    if (OpenDictionary(path)) {
      // The window shows another dictionary than expected: the pane says
      // which files were passed over and why, until the first lookup.
      if (!failures.empty())
        m_article.SetWindowText(failures + kBreak + u"Opened " + FileName(path) + u" instead.");
      return;
    }
    failures += OpenFailureLine(path) + kBreak;
  }
  // Nothing opens: an empty window that says where dictionaries go.
  UpdateItemCount();
  m_wordCombo.ResetContent();
  UpdateTitle();
  OnFindTargetChanged();
  // Dictionaries go into the user's folder, which the user may write; the
  // program folder only when there is none.
  const std::string user = UserFolderPath();
  const std::u16string folder = FolderText(user.empty() ? ProgramFolderPath() : user);
  if (failures.empty()) {
    m_article.SetWindowText(u"There are no dictionaries. Copy dictionary files (.pdb) into" + kBreak +
                            folder + kBreak + kBreak + u"then choose one from the File menu.");
  } else {
    m_article.SetWindowText(failures + kBreak +
                            u"None of the dictionaries opens. Copy good dictionary files (.pdb) into" +
                            kBreak + folder + kBreak + kBreak + u"then choose one from the File menu.");
  }
}

int CDictionaryDlg::BackTarget() const {
  const int count = m_wordCombo.GetCount();
  // After a step back, the entry below it; else the latest entry, or the
  // one below it when that is the lookup shown.
  int target = 0;
  if (m_backPosition >= 0) {
    target = m_backPosition + 1;
  } else if (count > 0 && SameText(m_wordCombo.GetLBText(0), m_lastSearch)) {
    target = 1;
  }
  return target < count ? target : -1;
}

void CDictionaryDlg::GoBack() {
  LookupGuard guard;
  if (!guard.Entered()) return;
  const int target = BackTarget();
  if (target < 0) return;
  // Shown as a pick from the history shows it, but the entry stays where it
  // is, so that the next step goes on down the list.
  const std::u16string text = m_wordCombo.GetLBText(target);
  m_lastSearch = text;
  ShowArticle(SelectWord(text));
  m_wordCombo.SetWindowText(text);
  m_backPosition = target;
}
