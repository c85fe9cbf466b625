// The viewer's one window: the word-entry combo box across the top, and
// below it the article pane and the word list of every headword, divided by
// a 6-pixel splitter bar, stacked or side by side; a menu bar with File,
// Edit, Prefs and Help. The Find panel, when open, stands beside the word
// list.
//
// The dialog's code is split by concern: dictionary_dlg.cpp (creation, the
// keys, the end of the run), layout.cpp (placing the panes, the bar and its
// drag), lookup.cpp (typing, history, the word list), commands.cpp (the
// menus and their commands), restore.cpp (what the profile carries from one
// run to the next), find.cpp (the Find panel; its search, which runs on a
// worker thread, is find_search.cpp), view.cpp (zoom, fonts, the lookups
// from the article pane and going back).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/find_search.h"
#include "dictionary/dictionary.h"
#include "framework/controls.h"
#include "framework/dialog.h"
#include "framework/menu.h"
#include "framework/services.h"
#include "settings/view_settings.h"

class ProfileStore;

// The lookup handlers run one at a time: a handler's own calls into the
// controls raise notifications that would enter another handler, and this
// flag turns such nested calls away.
extern bool g_lookupBusy;

// The one equality rule of the window's comparisons (a typed text against
// the last lookup or a row's headword):
// exact, letter case included, so that "Bank" and "bank" stay different
// headwords.
inline bool SameText(const std::u16string& a, const std::u16string& b) { return a == b; }

enum SplitterHit : std::int32_t {
  HitNone = 0,
  HitHorizontalBar = 101,
  HitVerticalBar = 201,
};

// Where the panes and the bar are. Client coordinates; right and bottom
// exclusive.
struct SplitLayout {
  std::int32_t sideBySide = 1;
  // [0]: stacked, the y of the bar's top edge; [1]: side by side, the x of
  // its left edge. Each arrangement keeps its own.
  std::int32_t splitPos[2] = {0, 0};
  Rect comboRect;
  Rect clientRect;
  std::int32_t barWidth = 6;
  std::int32_t barHeight = 6;
  std::int32_t dragHit = HitNone;
  bool dragging = false;
  Rect trackRect;
  Rect dragLimit;
};

class CWordCombo : public CComboBox {};

// The Find panel's choices, kept in the profile's section "Find".
struct FindChoices {
  SearchStrategy strategy = SearchStrategy::Substring;  // over headwords
  TextStrategy textStrategy = TextStrategy::Substring;  // over articles
  bool loose = true;
  bool fullText = false;
  // The scope: every dictionary the File menu lists, or the open one.
  bool allDictionaries = false;
  bool open = false;
};

class CDictionaryDlg : public CDialog {
 public:
  // `profile`: where settings and histories live (the application's when
  // none). `folder`: where dictionaries and the help page are looked for
  // (the program's folder when none).
  explicit CDictionaryDlg(CDialog* parent = nullptr, ProfileStore* profile = nullptr,
                          std::optional<std::string> folder = std::nullopt);
  ~CDictionaryDlg() override;

  // ---- framework hooks ----
  bool InitDialog() override;
  void ExchangeData(bool saving) override;
  bool FilterKeyMessage(const KeyMessage& message) override;
  void ConfirmDialog() override;
  void CloseRequested() override;
  bool HandleNotify(NotifyHeader& header, std::intptr_t& result) override;

  // ---- layout and splitter ----
  void LayoutPanes();
  Rect GetSplitterRect() const;
  virtual std::int32_t SplitterHitTest(std::int32_t x, std::int32_t y);
  void BeginSplitterDrag(std::int32_t hit);
  void EndSplitterDrag(bool accept);
  void InvertTrackRect(const Rect& rect);

  // ---- lookups ----
  // Opens a file of the dictionary folders into the window (or the one file
  // from elsewhere the user chose to open where it lies); true when it is
  // open. A path that is not one of the folders' *.pdb files is refused
  // untouched (false, the window unchanged). When the file does not open,
  // the article pane says why.
  bool OpenDictionary(const std::string& path);
  void UpdateTitle();
  void UpdateItemCount();
  std::int32_t SelectWord(const std::u16string& text);
  void AddToHistory(const std::u16string& text);
  void OnWordSelected(std::int32_t row);
  void OnWordEditChange();
  void OnHistoryPicked();
  // A word handed in (the command line, another start of the program):
  // put into the entry field and looked up as if typed there, with the
  // focus in the field.
  void LookUpTyped(const std::u16string& word);
  // The word the window looks up once it has restored the previous run.
  void SetStartWord(const std::u16string& word) { m_startWord = word; }
  // The dictionary file the window opens once it has restored the previous
  // run (`vocari FILE.pdb`), as OpenGivenFile opens it.
  void SetStartFile(const std::string& path) { m_startFile = path; }
  // A dictionary file named from outside (the command line, another start
  // of the program). A file of one of the two folders opens as the File
  // menu opens it. One from elsewhere is opened on trial first: when it
  // does not open, a box says why and nothing changes; when it does, a box
  // asks whether to copy it into the user's folder, and the copy opens
  // (Yes) or the file where it lies, for this run only (No).
  void OpenGivenFile(const std::string& path);

  // ---- menus and commands ----
  void OnInitMenuPopup(CMenu& popup);
  void UpdateMenuItems();
  void ShowHelp();
  // Clears the read-only attribute and deletes the file; true when it is
  // gone, else the system's error number in `systemError`.

  // ---- the Find panel (find.cpp) ----
  // Ctrl+F and Edit > Find...: opens the panel, or, when it is open, puts
  // the focus into its pattern field.
  void OnFind();
  // Escape: closes the panel; the focus goes back where it was.
  void CloseFindPanel();
  bool FindPanelOpen() const { return m_findChoices.open; }
  // A search has been started whose outcome is not shown yet.
  bool FindSearching() const { return m_findPending; }
  // For the tests: waits, at most that long, until the worker has no search
  // left to run; the outcomes are shown by the event loop afterwards.
  bool WaitForFindWork(int milliseconds) { return m_findWork.WaitForWork(milliseconds); }
  // Enter or a double-click on hit `index`: its dictionary opens when it is
  // not the open one, as the File menu opens it, and its row is selected
  // as a click in the word list selects it.
  void ActivateFindHit(int index);

  // ---- the dictionary folders ----
  // The program folder (the one given in its place) and the user's own
  // (UserDictionaryFolder), each with its trailing '/', empty when it
  // cannot be had.
  std::string ProgramFolderPath() const;
  std::string UserFolderPath() const;
  // A file directly in either folder whose name ends in .pdb (any letter
  // case): what the File menu lists. Only such files are opened (but for
  // the one the user opened where it lies).
  bool IsFolderDictionary(const std::string& path) const;
  // A file of the user's folder, as IsFolderDictionary: only such files are
  // deleted.
  bool IsUserDictionary(const std::string& path) const;
  // The folders' dictionaries as the File menu lists them: the program
  // folder's, then the user's, each in byte order of the names.
  struct ListedDictionary {
    std::string path;
    std::u16string name;
    bool user = false;
  };
  std::vector<ListedDictionary> ListDictionaries() const;
  // The *.pdb files of both folders, in the same order.
  std::vector<std::string> DictionaryFiles() const;
  // The user's folder when it is listed after the program folder; empty
  // when there is none, or it is the program folder itself.
  std::string UserFolderToList() const;

  // ---- state, for the tests as much as for the dialog ----
  CMenu* m_menuBarMenu = nullptr;
  CWordCombo m_wordCombo;
  CListView m_wordList;
  CEdit m_article;
  std::u16string m_lastSearch;
  CDictionary m_dictionary;
  SplitLayout m_layout;
  std::vector<ListedDictionary> m_listed;
  ViewSettings m_settings;

  CLineEdit m_findPattern;
  CDropDownList m_findStrategy;
  CDropDownList m_findScope;
  CCheckBox m_findLoose;
  CCheckBox m_findFullText;
  CReportList m_findResults;
  CStatic m_findStatus;
  FindChoices m_findChoices;
  // The hits the results list shows, row by row.
  std::vector<FindHit> m_findHits;

  // The code pages the Encoding submenu offers, in its order.
  static const std::vector<int>& EncodingChoices();

  // ---- zoom, fonts, lookups from the article pane (view.cpp) ----
  // The text size of the article pane and the word list, in percent of the
  // font's size: from kMinZoom to kMaxZoom in steps of kZoomStep.
  static constexpr int kMinZoom = 50;
  static constexpr int kMaxZoom = 300;
  static constexpr int kZoomStep = 10;
  int Zoom() const { return m_zoom; }
  // Steps up (positive) or down, within the bounds.
  void ZoomBy(int steps);
  void ResetZoom();
  // Prefs > Font...: the font of the article pane and the word list; the
  // entry field follows (at its own size, unzoomed).
  void ChooseTextFont();
  const FontSpec& TextFont() const { return m_textFont; }
  // Alt+Left: the lookup before the one shown, walking down the history
  // list (the last lookups, most recent first) without reordering it; any
  // other lookup starts the walk again from the top.
  void GoBack();
  // The history entry GoBack would show, or -1.
  int BackTarget() const;
  // The text inside the braces of the reference ("see {storytime book}")
  // whose characters, braces included, hold character `at` of `text`, the
  // spaces around it trimmed; empty when `at` lies in none. A reference
  // stays on one line.
  static std::u16string ReferenceAt(const std::u16string& text, int at);

 private:
  void MapHandlers();
  void CreateControls();
  void SaveEverything();
  // lookup.cpp: the article of a row in the article pane. With no
  // dictionary open the pane keeps the notice it shows.
  void ShowArticle(std::int32_t row);
  // "name: reason" of the file whose open just failed.
  std::u16string OpenFailureLine(const std::string& path) const;
  // Start-up and Delete: opens the first file of the folder, in byte order
  // of names, that opens, passing over `tried` (a file that already failed,
  // whose reason is `failures`). The article pane lists each file that did
  // not open with its reason and says what was opened instead, or, when
  // nothing opens, where dictionaries go.
  void OpenFirstGoodDictionary(const std::string& tried, std::u16string failures);
  // Where the program folder's dictionaries are listed: the folder given,
  // or none for the program's folder.
  const std::string* DictionaryFolder() const { return m_folder ? &*m_folder : nullptr; }

  // open_file.cpp: what OpenGivenFile does for each file, one at a time.
  void OpenOneGivenFile(const std::string& given);
  // `file` copied into the user's folder, the folder made
  // first when missing; the copy's path, or empty after a box has said why
  // not (a failure, or a file of that name the user chose to keep).
  std::string CopyIntoUserFolder(const std::string& file);

  // layout.cpp
  void OnPaint(CPaintContext& paint);
  void OnLButtonDown(std::int32_t x, std::int32_t y);
  void OnMouseMove(std::int32_t x, std::int32_t y);
  void OnLButtonUp();

  // commands.cpp
  void RebuildFileMenu(CMenu& popup);
  // The keys of the commands that have one, beside their items.
  void ShowShortcutLabels();
  void OnDictionaryCommand(int id);
  // What choosing a file from the File menu does once it is not the open
  // one: the history goes to the profile, the file opens, and a box says
  // why when it does not.
  void ChooseDictionary(const std::string& path);
  void OnEncodingCommand(int id);
  // Prefs > Encoding > Detect: the code page found in the open dictionary's
  // text becomes its code page, as if chosen from the submenu; a box says
  // when none is found, and why, or that the text reads in it already.
  void OnDetectEncoding();
  // Remembers `number` for the open dictionary and opens it again in it.
  void SwitchCodePage(int number);
  void OnDelete();
  void OnQuit();
  void OnCopy();
  void OnCut();
  void OnPaste();
  void OnSideBySide();
  void OnAbout();
  enum class FocusTarget { None, WordList, EntryField, Article };
  FocusTarget Focus() const;
  void UpdateCopy(CCmdUI& item);
  void UpdateCutOrPaste(CCmdUI& item, bool paste);

  // find.cpp
  void CreateFindControls();
  // Places the panel in the right part of the word list's rectangle; what
  // is left for the list.
  Rect PlaceFindPanel(const Rect& list);
  void ShowFindPanel(bool visible);
  void FillFindStrategies();
  void ApplyFindChoices();
  void OnFindPatternChange();
  void OnFindChoiceChange();
  void OnFindActivate();
  // The window's dictionary changed: a search of it alone runs again.
  void OnFindTargetChanged();
  bool FocusInFindPanel() const;
  // Starts the search for what the panel holds now; the older one, if any,
  // is told to stop and its outcome will be dropped.
  void StartFind();
  void CancelFind();
  void ShowFindOutcome(const FindOutcome& outcome);
  void ShowFindRows();
  void LoadFindChoices();
  void SaveFindChoices();

  // view.cpp
  void MapViewHandlers();
  void AddViewShortcuts();
  void LoadTextAppearance();
  void SaveTextAppearance();
  // Puts the font and the zoom on the panes and the entry field.
  void ApplyTextAppearance();
  void OnControlWheel(const MessageArgs& args);
  void OnArticleClick();
  void OnArticleDoubleClick();
  // Looks the text up as if typed into the entry field (cut to its limit).
  void LookUpAsTyped(const std::u16string& text);

  // restore.cpp
  void RestoreWindowPlacement();
  void SaveWindowPlacement();
  CodePage CodePageFor(const std::string& path) const;
  void RememberCodePage(const std::string& path, int number);

  ProfileStore& m_profile;
  std::optional<std::string> m_folder;
  // The locale's code page, for every file without one of its own.
  CodePage m_localeCodePage = CodePage::FromEnvironment();
  CMenuBar m_menuBar;
  CMenu* m_filePopup = nullptr;
  std::u16string m_startWord;
  std::string m_startFile;
  // The file from outside both folders that the user chose to open where it
  // lies; empty when none.
  std::string m_inPlaceFile;
  // The files handed in that wait, the one being opened first.
  std::vector<std::string> m_givenFiles;

  // Where the focus was when the Find panel opened.
  FocusTarget m_findReturnFocus = FocusTarget::EntryField;
  // The running search's stop flag, and the number of the latest search:
  // an outcome of an older one is dropped.
  std::shared_ptr<std::atomic<bool>> m_findCancel;
  std::uint64_t m_findGeneration = 0;
  bool m_findPending = false;
  FontSpec m_textFont;
  int m_zoom = 100;
  // Ctrl+wheel turns not yet a whole notch.
  int m_wheelRest = 0;
  // The history entry the last GoBack showed, or -1 when another lookup
  // came after it.
  int m_backPosition = -1;
  // The click that began a double-click looked a reference up already.
  bool m_clickLookedUp = false;

  // Last, so that it goes first: no search outlives what it reports to.
  CWorkQueue m_findWork;
};
