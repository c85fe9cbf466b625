// The Find panel beside the word list: a pattern field, the strategy, the
// scope (the open dictionary or every one the File menu lists), Loose and
// Full text, the hits and a line that says what was found. Each change
// starts a search on the worker thread (find_search.cpp) and tells the one
// before it to stop; only the latest search's outcome is shown. Enter or a
// double-click on a hit opens it as the File menu and the word list would.
#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>

#include "app/dictionary_dlg.h"
#include "app/resource.h"
#include "settings/profile_store.h"

namespace {

const std::u16string kFind = u"Find";

// At most this many hits are shown; the line says when there are more.
constexpr std::size_t kFindLimit = 500;

// Pixels between the word list and the panel, and between its controls.
constexpr std::int32_t kPanelGap = 4;
constexpr std::int32_t kControlGap = 2;

struct HeadwordChoice {
  SearchStrategy strategy;
  const char16_t* label;
};
constexpr HeadwordChoice kHeadwordChoices[] = {
    {SearchStrategy::Exact, u"Exact"},         {SearchStrategy::Prefix, u"Prefix"},
    {SearchStrategy::Substring, u"Substring"}, {SearchStrategy::Suffix, u"Suffix"},
    {SearchStrategy::Wildcard, u"Wildcard"},   {SearchStrategy::Regex, u"Regular expression"},
    {SearchStrategy::Fuzzy, u"Fuzzy"},
};

struct TextChoice {
  TextStrategy strategy;
  const char* name;  // in the profile, as vocari-dict spells it
  const char16_t* label;
};
constexpr TextChoice kTextChoices[] = {
    {TextStrategy::Substring, "substring", u"Substring"},
    {TextStrategy::Regex, "regex", u"Regular expression"},
    {TextStrategy::Word, "word", u"Whole word"},
};

std::u16string Count(std::size_t n, const char16_t* one, const char16_t* many) {
  return Utf8ToUtf16(std::to_string(n)) + u" " + (n == 1 ? one : many);
}

}  // namespace

void CDictionaryDlg::CreateFindControls() {
  m_findPattern.Create(*this, IDC_FIND_PATTERN);
  m_findStrategy.Create(*this, IDC_FIND_STRATEGY);
  m_findScope.Create(*this, IDC_FIND_SCOPE);
  m_findScope.AddString(u"This dictionary");
  m_findScope.AddString(u"All dictionaries");
  m_findLoose.Create(*this, IDC_FIND_LOOSE, u"Loose");
  m_findFullText.Create(*this, IDC_FIND_FULL_TEXT, u"Full text");
  m_findResults.Create(*this, IDC_FIND_RESULTS);
  m_findStatus.CreateText(*this, {0, 0, 0, 0}, u"");
  ApplyFindChoices();
  ShowFindRows();
  ShowFindPanel(false);
}

void CDictionaryDlg::ShowFindPanel(bool visible) {
  m_findPattern.Show(visible);
  m_findStrategy.Show(visible);
  m_findScope.Show(visible);
  m_findLoose.Show(visible);
  m_findFullText.Show(visible);
  m_findResults.Show(visible);
  m_findStatus.Show(visible);
}

Rect CDictionaryDlg::PlaceFindPanel(const Rect& list) {
  // The list keeps the left half, the panel takes the right one.
  const std::int32_t width = list.Width() / 2;
  const Rect panel{list.right - width, list.top, list.right, list.bottom};
  const std::int32_t middle = panel.left + panel.Width() / 2;
  std::int32_t y = panel.top;

  const std::int32_t field = m_findPattern.GetPreferredHeight();
  m_findPattern.MoveWindow({panel.left, y, panel.right, y + field});
  y += field + kControlGap;

  const std::int32_t drop = std::max(m_findStrategy.GetPreferredHeight(), m_findScope.GetPreferredHeight());
  m_findStrategy.MoveWindow({panel.left, y, middle - kControlGap / 2, y + drop});
  m_findScope.MoveWindow({middle + kControlGap / 2, y, panel.right, y + drop});
  y += drop + kControlGap;

  const std::int32_t check = std::max(m_findLoose.GetPreferredHeight(), m_findFullText.GetPreferredHeight());
  m_findLoose.MoveWindow({panel.left, y, middle - kControlGap / 2, y + check});
  m_findFullText.MoveWindow({middle + kControlGap / 2, y, panel.right, y + check});
  y += check + kControlGap;

  // Two lines for what was found, at the bottom; the hits between.
  const std::int32_t status = 2 * check;
  m_findStatus.MoveWindow({panel.left, panel.bottom - status, panel.right, panel.bottom});
  m_findResults.MoveWindow({panel.left, y, panel.right, panel.bottom - status - kControlGap});

  return {list.left, list.top, panel.left - kPanelGap, list.bottom};
}

void CDictionaryDlg::FillFindStrategies() {
  m_findStrategy.ResetContent();
  int selected = 0;
  if (m_findChoices.fullText) {
    for (const TextChoice& choice : kTextChoices) {
      const int index = m_findStrategy.AddString(choice.label);
      if (choice.strategy == m_findChoices.textStrategy) selected = index;
    }
  } else {
    for (const HeadwordChoice& choice : kHeadwordChoices) {
      const int index = m_findStrategy.AddString(choice.label);
      if (choice.strategy == m_findChoices.strategy) selected = index;
    }
  }
  m_findStrategy.SetCurSel(selected);
}

void CDictionaryDlg::ApplyFindChoices() {
  m_findLoose.SetCheck(m_findChoices.loose);
  m_findFullText.SetCheck(m_findChoices.fullText);
  m_findScope.SetCurSel(m_findChoices.allDictionaries ? 1 : 0);
  FillFindStrategies();
}

void CDictionaryDlg::OnFind() {
  if (!m_findPattern.Exists()) return;
  if (!FindPanelOpen()) {
    const FocusTarget focus = Focus();
    m_findReturnFocus = focus == FocusTarget::None ? FocusTarget::EntryField : focus;
    m_findChoices.open = true;
    ShowFindPanel(true);
    LayoutPanes();
    // The folder or the open dictionary may have changed while it was
    // closed.
    StartFind();
  }
  m_findPattern.SetFocus();
  m_findPattern.SelectAll();
}

void CDictionaryDlg::CloseFindPanel() {
  if (!FindPanelOpen()) return;
  CancelFind();
  m_findChoices.open = false;
  // The focus, when it is in the panel, goes back where it was, before the
  // panel's controls hide, so that Qt does not pass it on by itself. Focus
  // elsewhere stays.
  const bool inPanel = FocusInFindPanel();
  switch (inPanel ? m_findReturnFocus : FocusTarget::None) {
    case FocusTarget::WordList:
      m_wordList.SetFocus();
      break;
    case FocusTarget::Article:
      m_article.SetFocus();
      break;
    case FocusTarget::EntryField:
      m_wordCombo.SetFocus();
      break;
    case FocusTarget::None:
      break;
  }
  ShowFindPanel(false);
  LayoutPanes();
}

bool CDictionaryDlg::FocusInFindPanel() const {
  const WindowId focus = GetFocusWindow();
  if (focus == nullptr) return false;
  for (const CWnd* control : std::initializer_list<const CWnd*>{
           &m_findPattern, &m_findStrategy, &m_findScope, &m_findLoose, &m_findFullText, &m_findResults}) {
    if (focus == control->Handle()) return true;
  }
  // The list's own scrolled area.
  return GetParentWindow(focus) == m_findResults.Handle();
}

void CDictionaryDlg::OnFindPatternChange() { StartFind(); }

void CDictionaryDlg::OnFindChoiceChange() {
  const bool fullText = m_findFullText.GetCheck();
  const int index = m_findStrategy.GetCurSel();
  // The strategy picked belongs to the list shown, which is the old mode's.
  if (index >= 0) {
    const std::size_t i = static_cast<std::size_t>(index);
    if (m_findChoices.fullText && i < std::size(kTextChoices)) {
      m_findChoices.textStrategy = kTextChoices[i].strategy;
    } else if (!m_findChoices.fullText && i < std::size(kHeadwordChoices)) {
      m_findChoices.strategy = kHeadwordChoices[i].strategy;
    }
  }
  const bool refill = fullText != m_findChoices.fullText;
  m_findChoices.fullText = fullText;
  m_findChoices.loose = m_findLoose.GetCheck();
  m_findChoices.allDictionaries = m_findScope.GetCurSel() == 1;
  if (refill) FillFindStrategies();
  StartFind();
}

void CDictionaryDlg::OnFindTargetChanged() {
  if (FindPanelOpen() && !m_findChoices.allDictionaries) StartFind();
}

void CDictionaryDlg::CancelFind() {
  if (m_findCancel) m_findCancel->store(true);
  m_findCancel.reset();
  ++m_findGeneration;
  m_findPending = false;
}

void CDictionaryDlg::StartFind() {
  CancelFind();
  if (!m_findPattern.Exists()) return;
  FindQuery query;
  query.pattern = Utf16ToUtf8(m_findPattern.GetWindowText());
  query.fullText = m_findChoices.fullText;
  query.strategy = m_findChoices.strategy;
  query.textStrategy = m_findChoices.textStrategy;
  query.loose = m_findChoices.loose;
  query.limit = kFindLimit;

  const auto nothing = [this](const std::u16string& why) {
    m_findHits.clear();
    ShowFindRows();
    m_findStatus.SetWindowText(why);
  };
  if (query.pattern.empty()) return nothing(u"");
  if (const std::string error = FindPatternError(query); !error.empty())
    return nothing(u"Not a valid pattern: " + Utf8ToUtf16(error));

  if (m_findChoices.allDictionaries) {
    // The files the File menu lists, each in the code page chosen for it.
    for (const ListedDictionary& listed : ListDictionaries())
      query.targets.push_back({listed.path, CodePageFor(listed.path).Number()});
    if (query.targets.empty()) return nothing(u"There are no dictionaries to search.");
  } else {
    if (!m_dictionary.IsOpen()) return nothing(u"No dictionary is open.");
    query.targets.push_back({m_dictionary.GetPath(), m_dictionary.GetCodePage().Number()});
  }

  // The hits shown stay until the new ones come, so that typing does not
  // make the list flicker.
  m_findStatus.SetWindowText(u"Searching...");
  m_findPending = true;
  const std::uint64_t generation = m_findGeneration;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  m_findCancel = cancel;
  auto outcome = std::make_shared<FindOutcome>();
  m_findWork.Post([query = std::move(query), cancel, outcome] { *outcome = RunFind(query, *cancel); },
                  [this, generation, outcome] {
                    // A newer search, or the panel's closing, has come since.
                    if (generation != m_findGeneration) return;
                    m_findPending = false;
                    m_findCancel.reset();
                    ShowFindOutcome(*outcome);
                  });
}

void CDictionaryDlg::ShowFindOutcome(const FindOutcome& outcome) {
  m_findHits = outcome.hits;
  ShowFindRows();
  std::u16string text;
  if (outcome.more) {
    text = u"More than " + Count(kFindLimit, u"hit", u"hits") + u": the first " +
           Utf8ToUtf16(std::to_string(kFindLimit)) + u" are shown.";
  } else if (outcome.hits.empty()) {
    text = u"No hits.";
  } else {
    text = Count(outcome.hits.size(), u"hit", u"hits") + u".";
  }
  if (outcome.damagedPages > 0)
    text += u" " + Count(static_cast<std::size_t>(outcome.damagedPages), u"damaged page", u"damaged pages") +
            u" passed over.";
  if (outcome.unopened > 0)
    text += u" " + Count(static_cast<std::size_t>(outcome.unopened), u"dictionary", u"dictionaries") +
            (outcome.unopened == 1 ? u" does" : u" do") + u" not open.";
  if (outcome.limitFailures > 0)
    text += u" " +
            Count(outcome.limitFailures, m_findChoices.fullText ? u"article" : u"headword",
                  m_findChoices.fullText ? u"articles" : u"headwords") +
            u" taken as no match: the expression reached its match limit.";
  m_findStatus.SetWindowText(text);
}

void CDictionaryDlg::ShowFindRows() {
  if (m_findChoices.fullText) {
    m_findResults.SetColumns({u"Dictionary", u"Headword", u"Text"});
  } else {
    m_findResults.SetColumns({u"Dictionary", u"Headword"});
  }
  std::vector<std::vector<std::u16string>> rows;
  rows.reserve(m_findHits.size());
  for (const FindHit& hit : m_findHits) {
    std::vector<std::u16string> row{hit.dictionary, Utf8ToUtf16(hit.headword)};
    if (m_findChoices.fullText) row.push_back(Utf8ToUtf16(hit.snippet));
    rows.push_back(std::move(row));
  }
  m_findResults.SetRows(rows);
}

void CDictionaryDlg::OnFindActivate() {
  if (m_findHits.empty()) return;
  // Enter in the pattern field opens the first hit when none is chosen.
  const int row = m_findResults.GetCurSel();
  ActivateFindHit(row < 0 ? 0 : row);
}

void CDictionaryDlg::ActivateFindHit(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= m_findHits.size()) return;
  // A copy: opening a dictionary may start another search.
  const FindHit hit = m_findHits[static_cast<std::size_t>(index)];
  if (!m_dictionary.IsOpen() || m_dictionary.GetPath() != hit.path) {
    ChooseDictionary(hit.path);
    if (!m_dictionary.IsOpen() || m_dictionary.GetPath() != hit.path) return;
  }
  // The file may have changed since it was searched.
  if (hit.row < 0 || hit.row >= m_wordList.GetItemCount()) return;
  const bool selected = m_wordList.GetNextItem(-1, LVNI_SELECTED) == hit.row;
  // As a click on the row: its selection shows the article and puts the
  // headword into the entry field and the history.
  m_wordList.SetItemState(hit.row, LVIS_SELECTED, LVIS_SELECTED);
  m_wordList.EnsureVisible(hit.row);
  // A row already selected raises no change; it is looked up all the same,
  // so that the entry field follows the hit.
  if (selected) OnWordSelected(hit.row);
}

void CDictionaryDlg::LoadFindChoices() {
  FindChoices choices;
  if (const auto strategy = StrategyForName(Utf16ToUtf8(m_profile.ReadString(kFind, u"Strategy", u""))))
    choices.strategy = *strategy;
  const std::string text = Utf16ToUtf8(m_profile.ReadString(kFind, u"TextStrategy", u""));
  for (const TextChoice& choice : kTextChoices) {
    if (text == choice.name) choices.textStrategy = choice.strategy;
  }
  choices.loose = m_profile.ReadInt(kFind, u"Loose", choices.loose ? 1 : 0) != 0;
  choices.fullText = m_profile.ReadInt(kFind, u"FullText", choices.fullText ? 1 : 0) != 0;
  choices.allDictionaries = m_profile.ReadString(kFind, u"Scope", u"this") == u"all";
  choices.open = m_profile.ReadInt(kFind, u"Open", 0) != 0;
  m_findChoices = choices;
  ApplyFindChoices();
  ShowFindRows();
  ShowFindPanel(m_findChoices.open);
}

void CDictionaryDlg::SaveFindChoices() {
  m_profile.WriteString(kFind, u"Strategy", Utf8ToUtf16(StrategyName(m_findChoices.strategy)));
  for (const TextChoice& choice : kTextChoices) {
    if (choice.strategy == m_findChoices.textStrategy)
      m_profile.WriteString(kFind, u"TextStrategy", Utf8ToUtf16(choice.name));
  }
  m_profile.WriteInt(kFind, u"Loose", m_findChoices.loose ? 1 : 0);
  m_profile.WriteInt(kFind, u"FullText", m_findChoices.fullText ? 1 : 0);
  m_profile.WriteString(kFind, u"Scope", m_findChoices.allDictionaries ? u"all" : u"this");
  m_profile.WriteInt(kFind, u"Open", m_findChoices.open ? 1 : 0);
}
