// The menus and their commands: the File popup rebuilt from the folder,
// switching dictionaries, Delete and Quit with their questions, the close
// button, the Edit commands by focus, Side by side, the encoding, About and
// Help.
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/about_dlg.h"
#include "app/resource.h"
#include "tests/support/language_samples.h"
#include "tests/window_test_support.h"

namespace {

// Where Help's request to open a file ends up, instead of a browser.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void Open(const QUrl& url) { urls.push_back(url); }
};

struct Item {
  int id;
  std::string text;
  bool checked;
};

std::vector<Item> Items(CMenu& popup) {
  std::vector<Item> items;
  for (int i = 0; i < popup.GetMenuItemCount(); ++i) {
    items.push_back({popup.GetMenuItemID(i), U8(popup.GetMenuString(i)), popup.IsItemChecked(i)});
  }
  return items;
}

class CommandTest : public WindowTest {
 protected:
  void SetUp() override {
    Write(NamedFruit("Apples"), "a.pdb");
    Write(NamedFruit("Berries"), "b.pdb");
    Write(NamedFruit("Citrus"), "c.pdb");
    Start();
  }
  bool Enabled(int popupIndex, int id) {
    CMenu& popup = OpenPopup(popupIndex);
    const bool enabled = popup.IsItemEnabled(Position(popup, id));
    ClosePopup(popup);
    return enabled;
  }
};

TEST_F(CommandTest, TheFilePopupListsTheDictionariesAndChecksTheOpenOne) {
  CMenu& file = OpenPopup(0);
  const std::vector<Item> items = Items(file);
  ClosePopup(file);
  ASSERT_EQ(items.size(), 7u);
  const Item expected[] = {{40000, "Apples", true},
                           {40001, "Berries", false},
                           {40002, "Citrus", false},
                           {0, "", false},
                           {ID_DELETE_DICTIONARY, "Delete...", false},
                           {0, "", false},
                           {ID_QUIT, "Quit", false}};
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i].id, expected[i].id);
    EXPECT_EQ(items[i].text, expected[i].text);
    EXPECT_EQ(items[i].checked, expected[i].checked);
  }
  EXPECT_TRUE(Enabled(0, ID_DELETE_DICTIONARY));
}

TEST_F(CommandTest, ChoosingADictionarySwitchesAndKeepsTheHistoryOfTheOldOne) {
  Type("fig");
  Command(0, ID_FIRST_DICTIONARY + 2);
  EXPECT_EQ(U8(Dlg().GetWindowText()), "Citrus - Vocari");
  EXPECT_EQ(ReadHistory(m_profile, u"Apples"), std::vector<std::u16string>{u"fig"});
  EXPECT_TRUE(History().empty());
  // The popup now checks the new one.
  CMenu& file = OpenPopup(0);
  EXPECT_FALSE(file.IsItemChecked(0));
  EXPECT_TRUE(file.IsItemChecked(2));
  ClosePopup(file);
  // Choosing the open one again does nothing, not even a data exchange.
  Type("date");
  Command(0, ID_FIRST_DICTIONARY + 2);
  EXPECT_EQ(History(), std::vector<std::string>{"date"});
  EXPECT_EQ(Article(), "a sweet fruit");
}

TEST_F(CommandTest, QuitAsksAndOnlyAYesSavesAndEnds) {
  Type("cherry");
  AnswerNextMessageBox(QMessageBox::No);
  Command(0, ID_QUIT);
  EXPECT_EQ(m_question, "Are you sure you want to unload the application?");
  EXPECT_EQ(m_questionTitle, "Vocari");
  EXPECT_TRUE(Dlg().IsRunning());
  EXPECT_EQ(m_profile.ReadString(u"Dictionary", u"Name", u"none"), u"none");

  AnswerNextMessageBox(QMessageBox::Yes);
  Command(0, ID_QUIT);
  EXPECT_FALSE(Dlg().IsRunning());
  EXPECT_EQ(U8(m_profile.ReadString(u"Dictionary", u"Name", u"")), m_dir.File("a.pdb"));
  EXPECT_EQ(m_profile.ReadInt(u"View", u"SideBySide", -1), 1);
  EXPECT_EQ(m_profile.ReadInt(u"View", u"Split1Num", -1), Dlg().m_layout.splitPos[1]);
  EXPECT_EQ(m_profile.ReadInt(u"View", u"Split1Denom", -1), Dlg().GetClientRect().right);
  EXPECT_EQ(m_profile.ReadInt(u"View", u"WindowWidth", -1), 800);
  // The history reaches the profile when the dialog goes.
  m_dlg.reset();
  EXPECT_EQ(ReadHistory(m_profile, u"Apples"), std::vector<std::u16string>{u"cherry"});
}

TEST_F(CommandTest, ClosingTheWindowSavesWithoutAsking) {
  Type("banana");
  Dlg().m_layout.sideBySide = 0;
  Dlg().Frame()->close();
  EXPECT_FALSE(Dlg().IsRunning());
  EXPECT_EQ(m_profile.ReadInt(u"View", u"SideBySide", -1), 0);
  EXPECT_EQ(U8(m_profile.ReadString(u"Dictionary", u"Name", u"")), m_dir.File("a.pdb"));
  m_dlg.reset();
  EXPECT_EQ(ReadHistory(m_profile, u"Apples"), std::vector<std::u16string>{u"banana"});
}

// The dictionaries in the user's folder, where Delete works, and none in the
// program folder.
class UserFolderTest : public CommandTest {
 protected:
  void SetUp() override {
    WriteUser(NamedFruit("Apples"), "a.pdb");
    WriteUser(NamedFruit("Berries"), "b.pdb");
    WriteUser(NamedFruit("Citrus"), "c.pdb");
    Start();
  }
};

TEST_F(UserFolderTest, DeleteAsksThenRemovesTheFileAndOpensTheNextOne) {
  AnswerNextMessageBox(QMessageBox::No);
  Command(0, ID_DELETE_DICTIONARY);
  EXPECT_EQ(m_question, "Are you sure you want to delete the Apples lexicon from the device?");
  EXPECT_TRUE(std::filesystem::exists(UserFile("a.pdb")));

  ::chmod(UserFile("a.pdb").c_str(), 0444);
  AnswerNextMessageBox(QMessageBox::Yes);
  Command(0, ID_DELETE_DICTIONARY);
  EXPECT_FALSE(std::filesystem::exists(UserFile("a.pdb")));
  EXPECT_EQ(U8(Dlg().GetWindowText()), "Berries - Vocari");
  // The settings were saved before the file went, naming it.
  EXPECT_EQ(U8(m_profile.ReadString(u"Dictionary", u"Name", u"")), UserFile("a.pdb"));
}

TEST_F(CommandTest, BothFoldersAreListedTheProgramFoldersFirst) {
  WriteUser(NamedFruit("Dates"), "d.pdb");
  WriteUser(NamedFruit("Apples"), "a.pdb");  // a copy of the program folder's
  WriteUser(NamedFruit("Not listed"), "notes.txt");
  CMenu& file = OpenPopup(0);
  const std::vector<Item> items = Items(file);
  ClosePopup(file);
  const std::vector<std::string> expected = {"Apples (a.pdb)", "Berries", "Citrus",    "", "Apples (a.pdb)",
                                             "Dates",          "",        "Delete...", "", "Quit"};
  ASSERT_EQ(items.size(), expected.size());
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].text, expected[i]) << i;
  // The user's copy of Apples is the fourth dictionary, and opens.
  Command(0, ID_FIRST_DICTIONARY + 3);
  EXPECT_EQ(Dlg().m_dictionary.GetPath(), UserFile("a.pdb"));
  CMenu& again = OpenPopup(0);
  EXPECT_FALSE(again.IsItemChecked(0));
  EXPECT_TRUE(again.IsItemChecked(4));
  ClosePopup(again);
}

TEST_F(WindowTest, OnlyTheUsersFolderIsListedWhenTheProgramFolderHasNone) {
  WriteUser(NamedFruit("Dates"), "d.pdb");
  Start();
  EXPECT_EQ(Dlg().m_dictionary.GetPath(), UserFile("d.pdb"));
  CMenu& file = OpenPopup(0);
  const std::vector<Item> items = Items(file);
  ClosePopup(file);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].text, "Dates");
  EXPECT_EQ(items[1].id, 0);
}

TEST_F(CommandTest, DeleteRefusesAProgramFolderDictionaryAndSaysWhy) {
  AnswerNextMessageBox(QMessageBox::Ok);
  Command(0, ID_DELETE_DICTIONARY);
  EXPECT_EQ(m_question, "The Apples lexicon belongs to the program's own dictionaries, in " + m_dir.Path() +
                            "/, which Vocari does not change.\n\nOnly dictionaries of your own folder, " +
                            UserFolder() + ", can be deleted.");
  EXPECT_EQ(m_questionIcon, QMessageBox::Information);
  EXPECT_TRUE(std::filesystem::exists(m_dir.File("a.pdb")));
  EXPECT_EQ(U8(Dlg().GetWindowText()), "Apples - Vocari");
}

TEST_F(UserFolderTest, DeletingTheLastDictionaryEmptiesTheWindow) {
  for (const char* name : {"a.pdb", "b.pdb"}) std::filesystem::remove(UserFile(name));
  Command(0, ID_FIRST_DICTIONARY + 0);  // Citrus, the only one left
  Type("fig");
  AnswerNextMessageBox(QMessageBox::Yes);
  Command(0, ID_DELETE_DICTIONARY);
  EXPECT_FALSE(Dlg().m_dictionary.IsOpen());
  EXPECT_EQ(U8(Dlg().GetWindowText()), "Vocari");
  EXPECT_EQ(Dlg().m_wordList.GetItemCount(), 0);
  // The empty window says where dictionaries go: the user's folder.
  EXPECT_EQ(Article(), "There are no dictionaries. Copy dictionary files (.pdb) into\r\n" + UserFolder() +
                           "\r\n\r\nthen choose one from the File menu.");
  EXPECT_EQ(EntryText(), "");
  EXPECT_TRUE(History().empty());

  CMenu& file = OpenPopup(0);
  const std::vector<Item> items = Items(file);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].text, "Delete...");
  EXPECT_FALSE(file.IsItemEnabled(0));
  EXPECT_EQ(items[2].text, "Quit");
  ClosePopup(file);
}

// ---- a Delete that fails ----

// While it lives, this thread's file accesses are checked as another user's
// when the tests run as root, who would pass every permission check: a
// folder's mode then keeps a file as it keeps the user's. Without root it
// changes nothing (a user may not take another's identity).
class AsAnotherUser {
 public:
  static constexpr uid_t kNobody = 65534;
  AsAnotherUser() : m_root(::geteuid() == 0) {
    if (!m_root) return;
    ::setfsgid(kNobody);
    ::setfsuid(kNobody);
  }
  ~AsAnotherUser() {
    if (!m_root) return;
    ::setfsuid(0);
    ::setfsgid(0);
  }
  AsAnotherUser(const AsAnotherUser&) = delete;
  AsAnotherUser& operator=(const AsAnotherUser&) = delete;

 private:
  bool m_root;
};

enum class Obstacle { FileVanished, FolderInItsPlace, ReadOnlyFolder, OthersReadOnlyFileInStickyFolder };

struct DeleteCase {
  const char* name;
  Obstacle obstacle;
  std::string reason;  // the system's, as the box gives it
  bool fileStays;      // the dictionary is still there and opens again
};

class DeleteFailureTest : public UserFolderTest, public ::testing::WithParamInterface<DeleteCase> {
 protected:
  void TearDown() override {
    // The folder as the test found it, so that it can be removed.
    ::chmod(UserFolder().c_str(), 0700);
    UserFolderTest::TearDown();
  }
};

TEST_P(DeleteFailureTest, TheBoxSaysWhyAndTheWindowGoesOn) {
  const DeleteCase& c = GetParam();
  const std::string file = UserFile("a.pdb");
  switch (c.obstacle) {
    case Obstacle::FileVanished:
      std::filesystem::remove(file);
      break;
    case Obstacle::FolderInItsPlace:
      std::filesystem::remove(file);
      std::filesystem::create_directory(file);
      break;
    case Obstacle::ReadOnlyFolder:
      // The folders above it may be entered by the user the test acts as.
      ::chmod(m_data.Path().c_str(), 0755);
      ::chmod(UserFolder().c_str(), 0555);
      break;
    case Obstacle::OthersReadOnlyFileInStickyFolder:
      // The file is root's; the test acts as another user.
      if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file another owner";
      ::chmod(file.c_str(), 0444);
      ::chmod(m_data.Path().c_str(), 0755);
      ::chmod(UserFolder().c_str(), 01777);
      break;
  }
  {
    std::optional<AsAnotherUser> other;
    if (c.obstacle == Obstacle::ReadOnlyFolder || c.obstacle == Obstacle::OthersReadOnlyFileInStickyFolder)
      other.emplace();
    AnswerNextMessageBoxes({QMessageBox::Yes, QMessageBox::Ok});
    Command(0, ID_DELETE_DICTIONARY);
  }
  ASSERT_EQ(m_questions.size(), 2u);
  EXPECT_EQ(m_questions[1], "The Apples lexicon could not be deleted.\n\n" + file + ": " + c.reason);
  EXPECT_EQ(m_questionIcon, QMessageBox::Warning);
  if (c.fileStays) {
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    // Nothing changed: the same dictionary is shown again.
    EXPECT_EQ(U8(Dlg().GetWindowText()), "Apples - Vocari");
    if (c.obstacle == Obstacle::OthersReadOnlyFileInStickyFolder) {
      struct stat st;
      ASSERT_EQ(::stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0444u);
    }
  } else {
    // It no longer opens: the next good one does.
    EXPECT_EQ(U8(Dlg().GetWindowText()), "Berries - Vocari");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteFailureTest,
    ::testing::Values(DeleteCase{"FileVanished", Obstacle::FileVanished, "No such file or directory", false},
                      DeleteCase{"FolderInItsPlace", Obstacle::FolderInItsPlace, "Is a directory", false},
                      DeleteCase{"ReadOnlyFolder", Obstacle::ReadOnlyFolder, "Permission denied", true},
                      DeleteCase{"OthersReadOnlyFileInStickyFolder",
                                 Obstacle::OthersReadOnlyFileInStickyFolder, "Operation not permitted",
                                 true}),
    [](const ::testing::TestParamInfo<DeleteCase>& param) { return std::string(param.param.name); });

TEST_F(CommandTest, CopyFromTheWordListPutsTheSelectedHeadwordOnTheClipboard) {
  QGuiApplication::clipboard()->setText("before");
  List()->setFocus();
  EXPECT_FALSE(Enabled(1, ID_EDIT_COPY));  // nothing selected
  ClickRow(4);
  List()->setFocus();
  EXPECT_TRUE(Enabled(1, ID_EDIT_COPY));
  EXPECT_FALSE(Enabled(1, ID_EDIT_CUT));
  EXPECT_FALSE(Enabled(1, ID_EDIT_PASTE));
  EXPECT_FALSE(Enabled(1, ID_EDIT_UNDO));
  Command(1, ID_EDIT_COPY);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "bandage");
  // The desktop's Copy key does the same.
  ClickRow(6);
  List()->setFocus();
  QTest::keySequence(Dlg().Frame(), QKeySequence::Copy);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "date");
}

TEST_F(CommandTest, TheEntryFieldCutsCopiesAndPastes) {
  Type("cherry");
  Entry()->setFocus();
  Entry()->setSelection(0, 0);
  EXPECT_FALSE(Enabled(1, ID_EDIT_COPY));
  EXPECT_FALSE(Enabled(1, ID_EDIT_CUT));
  Entry()->setSelection(0, 3);
  EXPECT_TRUE(Enabled(1, ID_EDIT_COPY));
  EXPECT_TRUE(Enabled(1, ID_EDIT_CUT));
  Command(1, ID_EDIT_CUT);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "che");
  EXPECT_EQ(EntryText(), "rry");

  QGuiApplication::clipboard()->clear();
  EXPECT_FALSE(Enabled(1, ID_EDIT_PASTE));
  QGuiApplication::clipboard()->setText("fig");
  EXPECT_TRUE(Enabled(1, ID_EDIT_PASTE));
  Entry()->selectAll();
  Command(1, ID_EDIT_PASTE);
  EXPECT_EQ(EntryText(), "fig");
  // Pasting is typing: the word is looked up.
  EXPECT_EQ(Article(), "a soft fruit");
}

TEST_F(CommandTest, TheArticlePaneCopiesItsSelection) {
  Type("apple");
  Dlg().m_article.Widget()->setFocus();
  Dlg().m_article.SetSel(0, 0);
  EXPECT_FALSE(Enabled(1, ID_EDIT_COPY));
  Dlg().m_article.SetSel(2, 7);
  EXPECT_TRUE(Enabled(1, ID_EDIT_COPY));
  EXPECT_FALSE(Enabled(1, ID_EDIT_PASTE));
  Command(1, ID_EDIT_COPY);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "round");
}

TEST_F(CommandTest, SideBySideTogglesAndKeepsEachArrangementsPosition) {
  CDictionaryDlg& dlg = Dlg();
  dlg.m_layout.splitPos[0] = 200;
  dlg.m_layout.splitPos[1] = 100;
  dlg.LayoutPanes();
  Type("fig");
  CMenu& prefs = OpenPopup(kPrefsPopup);
  EXPECT_TRUE(prefs.IsItemChecked(Position(prefs, ID_SIDE_BY_SIDE)));
  Choose(prefs, ID_SIDE_BY_SIDE);
  EXPECT_EQ(dlg.m_layout.sideBySide, 0);
  EXPECT_EQ(dlg.GetSplitterRect().top, 200);
  CMenu& again = OpenPopup(kPrefsPopup);
  EXPECT_FALSE(again.IsItemChecked(Position(again, ID_SIDE_BY_SIDE)));
  Choose(again, ID_SIDE_BY_SIDE);
  EXPECT_EQ(dlg.GetSplitterRect().left, 100);
  EXPECT_TRUE(RowVisible(7));
}

TEST_F(CommandTest, AnEncodingIsChosenPerDictionaryAndRemembered) {
  // A name in windows-1251 bytes: "Словарь".
  TestDictionary cyrillic = FruitDictionary();
  cyrillic.name = "\xD1\xEB\xEE\xE2\xE0\xF0\xFC";
  Write(cyrillic, "d.pdb");
  Dlg().OpenDictionary(m_dir.File("d.pdb"));
  ASSERT_EQ(CDictionaryDlg::EncodingChoices()[2], 1251);
  CMenu& prefs = OpenPopup(kPrefsPopup);
  CMenu* encodings = prefs.GetSubMenu(Position(prefs, -1));
  ASSERT_NE(encodings, nullptr);
  encodings->Menu()->popup(QPoint(0, 0));
  EXPECT_TRUE(encodings->IsItemChecked(0));  // windows-1252, the C locale's
  EXPECT_EQ(U8(encodings->GetMenuString(2)), "Cyrillic (windows-1251)");
  encodings->ActionAt(2)->trigger();
  encodings->Menu()->hide();
  ClosePopup(prefs);
  EXPECT_EQ(Dlg().m_dictionary.GetCodePage().Number(), 1251);
  EXPECT_EQ(U8(Dlg().GetWindowText()), "Словарь - Vocari");
  EXPECT_EQ(m_profile.ReadInt(u"Encoding", U16(m_dir.File("d.pdb")), 0), 1251);
  // The File popup names the file in its own code page, the others in theirs.
  CMenu& file = OpenPopup(0);
  EXPECT_EQ(U8(file.GetMenuString(3)), "Словарь");
  EXPECT_TRUE(file.IsItemChecked(3));
  EXPECT_EQ(U8(file.GetMenuString(0)), "Apples");
  ClosePopup(file);
  // A new window opens it with the code page chosen.
  Dlg().ExchangeData(true);
  Dlg().m_settings.SaveSettings(m_profile);
  m_dlg.reset();
  Start();
  EXPECT_EQ(Dlg().m_dictionary.GetCodePage().Number(), 1251);
}

// Prefs > Encoding > Detect on the open dictionary.
class DetectEncodingTest : public CommandTest {
 protected:
  // Chooses Detect in the Encoding submenu; whether it was enabled.
  bool Detect() {
    CMenu& prefs = OpenPopup(kPrefsPopup);
    CMenu* encodings = prefs.GetSubMenu(Position(prefs, -1));
    EXPECT_NE(encodings, nullptr);
    if (encodings == nullptr) return false;
    encodings->Menu()->popup(QPoint(0, 0));
    const int position = Position(*encodings, ID_DETECT_ENCODING);
    EXPECT_GE(position, 0);
    const bool enabled = encodings->IsItemEnabled(position);
    if (enabled) encodings->ActionAt(position)->trigger();
    encodings->Menu()->hide();
    ClosePopup(prefs);
    return enabled;
  }
  // Opens the sample of `language` written as NAME.pdb with `name` (bytes
  // in its code page) as its display name.
  std::string OpenSample(const LanguageSample& sample, const std::string& name) {
    TestDictionary d = LanguageDictionary(sample);
    d.name = name;
    const std::string path = m_dir.File(std::string(sample.language) + ".pdb");
    Write(d, std::string(sample.language) + ".pdb");
    EXPECT_TRUE(Dlg().OpenDictionary(path));
    return path;
  }
  void TearDown() override {
    delete m_answer.data();
    CommandTest::TearDown();
  }
};

// A Cyrillic dictionary read as Western (the C locale's) turns Cyrillic and
// stays so: the choice is remembered, as the submenu's own would be.
TEST_F(DetectEncodingTest, SwitchesToTheCodePageFoundAndRemembersIt) {
  // "Словарь" in windows-1251.
  const std::string path = OpenSample(kLanguageSamples[0], "\xD1\xEB\xEE\xE2\xE0\xF0\xFC");
  ASSERT_EQ(Dlg().m_dictionary.GetCodePage().Number(), 1252);
  AnswerNextMessageBox(QMessageBox::Ok);
  EXPECT_TRUE(Detect());
  EXPECT_EQ(m_question, "");  // no box
  EXPECT_EQ(Dlg().m_dictionary.GetCodePage().Number(), 1251);
  EXPECT_EQ(U8(Dlg().GetWindowText()), "Словарь - Vocari");
  EXPECT_EQ(m_profile.ReadInt(u"Encoding", U16(path), 0), 1251);
  // The submenu checks it.
  CMenu& prefs = OpenPopup(kPrefsPopup);
  CMenu* encodings = prefs.GetSubMenu(Position(prefs, -1));
  ASSERT_NE(encodings, nullptr);
  encodings->Menu()->popup(QPoint(0, 0));
  EXPECT_TRUE(encodings->IsItemChecked(Position(*encodings, ID_FIRST_ENCODING + 2)));
  encodings->Menu()->hide();
  ClosePopup(prefs);
}

TEST_F(DetectEncodingTest, ABoxSaysWhenNothingIsFoundOrNothingChanges) {
  // The fruit dictionaries are ASCII: nothing changes.
  Dlg().OpenDictionary(m_dir.File("a.pdb"));
  AnswerNextMessageBox(QMessageBox::Ok);
  EXPECT_TRUE(Detect());
  EXPECT_EQ(m_question,
            "No code page was detected: the text is ASCII. The dictionary is still read as Western "
            "(windows-1252).");
  EXPECT_EQ(Dlg().m_dictionary.GetCodePage().Number(), 1252);
  EXPECT_EQ(m_profile.ReadInt(u"Encoding", U16(m_dir.File("a.pdb")), 0), 0);
  EXPECT_EQ(U8(Dlg().GetWindowText()), "Apples - Vocari");

  // German read as Western already: said, and remembered.
  const std::string path = OpenSample(kLanguageSamples[3], "Deutsch");
  AnswerNextMessageBox(QMessageBox::Ok);
  EXPECT_TRUE(Detect());
  EXPECT_EQ(m_question, "The text reads as Western (windows-1252), the code page it is read in.");
  EXPECT_EQ(Dlg().m_dictionary.GetCodePage().Number(), 1252);
  EXPECT_EQ(m_profile.ReadInt(u"Encoding", U16(path), 0), 1252);
}

TEST_F(DetectEncodingTest, IsGreyedWithNoDictionaryOpen) {
  Dlg().m_dictionary.Close();
  EXPECT_FALSE(Detect());
}

// The Encoding submenu as the user reads it: every code page the program
// knows, by the script it serves, Western first, the open file's checked.
TEST_F(CommandTest, TheEncodingSubmenuNamesEveryCodePageByItsScript) {
  const Item expected[] = {
      {ID_FIRST_ENCODING + 0, "Western (windows-1252)", true},
      {ID_FIRST_ENCODING + 1, "Central European (windows-1250)", false},
      {ID_FIRST_ENCODING + 2, "Cyrillic (windows-1251)", false},
      {ID_FIRST_ENCODING + 3, "Greek (windows-1253)", false},
      {ID_FIRST_ENCODING + 4, "Turkish (windows-1254)", false},
      {ID_FIRST_ENCODING + 5, "Hebrew (windows-1255)", false},
      {ID_FIRST_ENCODING + 6, "Arabic (windows-1256)", false},
      {ID_FIRST_ENCODING + 7, "Baltic (windows-1257)", false},
      {ID_FIRST_ENCODING + 8, "Vietnamese (windows-1258)", false},
      {ID_FIRST_ENCODING + 9, "Thai (windows-874)", false},
      {ID_FIRST_ENCODING + 10, "Japanese (windows-932)", false},
      {ID_FIRST_ENCODING + 11, "Simplified Chinese (windows-936)", false},
      {ID_FIRST_ENCODING + 12, "Korean (windows-949)", false},
      {ID_FIRST_ENCODING + 13, "Traditional Chinese (windows-950)", false},
      {0, "", false},
      {ID_DETECT_ENCODING, "Detect", false},
  };
  CMenu& prefs = OpenPopup(kPrefsPopup);
  CMenu* encoding = prefs.GetSubMenu(1);
  ASSERT_NE(encoding, nullptr);
  const std::vector<Item> items = Items(*encoding);
  ClosePopup(prefs);
  // Each code page the program converts is there once, then Detect.
  EXPECT_EQ(items.size(), CodePage::Numbers().size() + 2);
  ASSERT_EQ(items.size(), std::size(expected));
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i].id, expected[i].id);
    EXPECT_EQ(items[i].text, expected[i].text);
    EXPECT_EQ(items[i].checked, expected[i].checked);  // the C locale's code page
  }
}

TEST_F(CommandTest, AboutShowsTheAboutBox) {
  std::string title, text;
  QTimer::singleShot(20, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (box == nullptr) return;
    title = box->windowTitle().toStdString();
    for (QLabel* label : box->findChildren<QLabel*>()) text += label->text().toStdString();
    box->close();
  });
  Command(kHelpPopup, ID_ABOUT);
  EXPECT_EQ(title, "About Vocari");
  EXPECT_EQ(text.rfind("Kelvo Vocari Version 1.0\nFor the Linux desktop\n", 0), 0u) << text;
  EXPECT_TRUE(Dlg().IsRunning());
}

enum class HelpPage { Missing, Folder, Present };

struct HelpCase {
  const char* name;
  HelpPage page;
  bool browser;     // a program takes the page
  std::string box;  // what the box says, PAGE standing for the page's path; empty: no box
};

class HelpTest : public CommandTest, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(HelpTest, HelpOpensThePageOrSaysWhereItIs) {
  const HelpCase& c = GetParam();
  const std::string page = m_dir.File("VocariHlp.htm");
  if (c.page == HelpPage::Present) WriteText(page, "<html></html>");
  if (c.page == HelpPage::Folder) std::filesystem::create_directory(page);
  // Without a handler the offscreen platform opens nothing, as a desktop
  // without a browser.
  UrlCatcher catcher;
  if (c.browser) QDesktopServices::setUrlHandler("file", &catcher, "Open");
  for (const int id : {ID_PROGRAM_HELP, ID_HELP}) {
    SCOPED_TRACE(id);
    AnswerNextMessageBox(QMessageBox::Ok);
    if (id == ID_PROGRAM_HELP) {
      Command(kHelpPopup, id);
    } else {
      Dlg().DispatchCommand(id);
    }
    std::string expected = c.box;
    if (const std::size_t at = expected.find("PAGE"); at != std::string::npos) expected.replace(at, 4, page);
    EXPECT_EQ(m_question, expected);
    if (!expected.empty()) {
      EXPECT_EQ(m_questionTitle, "Vocari");
    }
  }
  if (c.browser) QDesktopServices::unsetUrlHandler("file");
  if (c.browser && c.page == HelpPage::Present) {
    ASSERT_EQ(catcher.urls.size(), 2);
    EXPECT_EQ(catcher.urls[0].toLocalFile().toStdString(), page);
  } else {
    EXPECT_TRUE(catcher.urls.isEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HelpTest,
    ::testing::Values(HelpCase{"PageMissing", HelpPage::Missing, true,
                               "The help page cannot be opened.\n\nPAGE: No such file or directory"},
                      HelpCase{"PageIsAFolder", HelpPage::Folder, true,
                               "The help page cannot be opened.\n\nPAGE: not a regular file"},
                      HelpCase{
                          "NoProgramOpensIt", HelpPage::Present, false,
                          "No program is set up to open the help page. Open it in a web browser:\n\nPAGE"},
                      HelpCase{"ABrowserOpensIt", HelpPage::Present, true, ""}),
    [](const ::testing::TestParamInfo<HelpCase>& param) { return std::string(param.param.name); });

// ---- a file the user chose does not open ----

TEST_F(CommandTest, AChosenFileThatDoesNotOpenSaysWhyInABoxAndInTheWindow) {
  // A dictionary's header with nothing after it: in the File menu, but it
  // does not open.
  Bytes bytes = MakeBytes(NamedFruit("Damaged"));
  bytes.resize(80);
  const std::string damaged = WriteFile(bytes, "d.pdb");
  CDictionary probe;
  ASSERT_FALSE(probe.Open(damaged));
  const std::string reason = "d.pdb: " + probe.LastOpenErrorText();

  struct Case {
    const char* name;
    std::function<void()> choose;
  };
  const Case cases[] = {
      {"the File menu", [&] { Command(0, ID_FIRST_DICTIONARY + 3); }},
      // A file damaged since it was opened, opened again in another code page.
      {"the encoding",
       [&] {
         WriteFile(MakeBytes(NamedFruit("Damaged")), "d.pdb");
         ASSERT_TRUE(Dlg().OpenDictionary(damaged));
         WriteFile(bytes, "d.pdb");
         CMenu& prefs = OpenPopup(kPrefsPopup);
         CMenu* encodings = prefs.GetSubMenu(Position(prefs, -1));
         ASSERT_NE(encodings, nullptr);
         encodings->Menu()->popup(QPoint(0, 0));
         encodings->ActionAt(2)->trigger();
         encodings->Menu()->hide();
         ClosePopup(prefs);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Command(0, ID_FIRST_DICTIONARY);  // Apples
    ASSERT_EQ(U8(Dlg().GetWindowText()), "Apples - Vocari");
    AnswerNextMessageBox(QMessageBox::Ok);
    c.choose();
    EXPECT_EQ(m_question, reason);
    EXPECT_EQ(m_questionIcon, QMessageBox::Warning);
    EXPECT_FALSE(Dlg().m_dictionary.IsOpen());
    EXPECT_EQ(U8(Dlg().GetWindowText()), "Vocari");
    EXPECT_EQ(Article(), reason + "\r\n\r\nChoose another dictionary from the File menu.");
  }
}

// ---- only the folder's own files ----

TEST_F(WindowTest, AProfilesDictionaryOutsideTheFolderIsNeverOpenedNorDeleted) {
  Write(NamedFruit("Apples"), "a.pdb");
  TempDir elsewhere;
  std::string error;
  const std::string outside = elsewhere.File("outside.pdb");
  ASSERT_TRUE(WriteDictionary(NamedFruit("Outside"), outside, &error)) << error;
  std::filesystem::create_directory(m_dir.File("sub"));
  for (const char* name : {"sub/inner.pdb", "dictionary.dat"}) {
    ASSERT_TRUE(WriteDictionary(NamedFruit("Outside"), m_dir.File(name), &error)) << error;
  }
  // Each a good dictionary that the folder's File menu does not list: in
  // another folder, in a subfolder, reached through one, not a .pdb.
  const std::string paths[] = {
      outside,
      m_dir.File("sub/inner.pdb"),
      m_dir.File("sub/../sub/inner.pdb"),
      m_dir.File("../" + std::filesystem::path(elsewhere.Path()).filename().string() + "/outside.pdb"),
      m_dir.File("dictionary.dat"),
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(std::filesystem::exists(path));
    m_profile.WriteString(u"Dictionary", u"Name", U16(path));
    Start();
    // Ignored: the first good file of the folder opens, with nothing to say.
    EXPECT_EQ(Dlg().m_dictionary.GetPath(), m_dir.File("a.pdb"));
    EXPECT_EQ(Article(), "");
    // Nor can it be opened into the window some other way.
    EXPECT_FALSE(Dlg().OpenDictionary(path));
    EXPECT_EQ(Dlg().m_dictionary.GetPath(), m_dir.File("a.pdb"));
    m_dlg.reset();
  }

  // With the folders' last file deleted, nothing is open and nothing else
  // can be deleted.
  std::filesystem::remove(m_dir.File("a.pdb"));
  WriteUser(NamedFruit("Apples"), "a.pdb");
  m_profile.WriteString(u"Dictionary", u"Name", U16(outside));
  Start();
  AnswerNextMessageBox(QMessageBox::Yes);
  Command(0, ID_DELETE_DICTIONARY);
  EXPECT_FALSE(std::filesystem::exists(UserFile("a.pdb")));
  EXPECT_FALSE(Dlg().m_dictionary.IsOpen());
  CMenu& file = OpenPopup(0);
  EXPECT_FALSE(file.IsItemEnabled(Position(file, ID_DELETE_DICTIONARY)));
  ClosePopup(file);
  Dlg().DispatchCommand(ID_DELETE_DICTIONARY);
  for (const std::string& path : paths) EXPECT_TRUE(std::filesystem::exists(path)) << path;
  // The next run, the profile still naming the outside file, leaves it
  // alone too.
  m_dlg.reset();
  Start();
  EXPECT_FALSE(Dlg().m_dictionary.IsOpen());
  Dlg().DispatchCommand(ID_DELETE_DICTIONARY);
  EXPECT_TRUE(std::filesystem::exists(outside));
}

TEST_F(CommandTest, AHundredAndFirstDictionaryGetsAnItemThatDoesNothing) {
  for (int i = 0; i < 98; ++i) {
    char name[32], file[32];
    std::snprintf(name, sizeof name, "More %d", i);
    std::snprintf(file, sizeof file, "m%d.pdb", 100 + i);
    Write(NamedFruit(name), file);
  }
  CMenu& file = OpenPopup(0);
  EXPECT_EQ(file.GetMenuItemID(100), 40100);
  Choose(file, 40100);
  EXPECT_EQ(U8(Dlg().GetWindowText()), "Apples - Vocari");
  Command(0, ID_FIRST_DICTIONARY + 99);
  EXPECT_EQ(U8(Dlg().GetWindowText()), "More 96 - Vocari");
}

// The Encoding commands lie apart from the File menu's items, however many
// files there are: item 201 and the ones after it, whose ids the Encoding
// submenu once used, act as no Encoding command does (past the hundredth,
// a dictionary item does nothing at all), and keep the state the File menu
// gave them.
TEST_F(CommandTest, FileItemsPastTheTwoHundredthAreNoEncodingCommands) {
  const int kMore = 215;
  for (int i = 0; i < kMore; ++i) {
    char name[32], file[32];
    std::snprintf(name, sizeof name, "More %d", i);
    std::snprintf(file, sizeof file, "m%03d.pdb", i);
    Write(NamedFruit(name), file);
  }
  const int openCodePage = Dlg().m_dictionary.GetCodePage().Number();
  CMenu& file = OpenPopup(0);
  ASSERT_EQ(file.GetMenuItemCount(), 3 + kMore + 4);
  for (int position = 0; position < 3 + kMore; ++position) {
    SCOPED_TRACE(position);
    EXPECT_EQ(file.GetMenuItemID(position), ID_FIRST_DICTIONARY + position);
    EXPECT_TRUE(file.IsItemEnabled(position));
    EXPECT_EQ(file.IsItemChecked(position), position == 0);  // Apples is open
  }
  ClosePopup(file);
  for (int id = 40200; id < 40200 + static_cast<int>(CDictionaryDlg::EncodingChoices().size()); ++id) {
    SCOPED_TRACE(id);
    Command(0, id);
    EXPECT_EQ(U8(Dlg().GetWindowText()), "Apples - Vocari");
    EXPECT_EQ(Dlg().m_dictionary.GetCodePage().Number(), openCodePage);
  }
  EXPECT_TRUE(m_profile.EntryNames(u"Encoding").empty());
  // The Encoding submenu's own items carry ids of their own range, which no
  // File item has; after them, a separator and Detect.
  CMenu& prefs = OpenPopup(kPrefsPopup);
  CMenu* encoding = prefs.GetSubMenu(1);
  ASSERT_NE(encoding, nullptr);
  const int choices = static_cast<int>(CDictionaryDlg::EncodingChoices().size());
  ASSERT_EQ(encoding->GetMenuItemCount(), choices + 2);
  for (int i = 0; i < choices; ++i) {
    EXPECT_EQ(encoding->GetMenuItemID(i), ID_FIRST_ENCODING + i);
    EXPECT_LE(encoding->GetMenuItemID(i), ID_LAST_ENCODING);
  }
  EXPECT_EQ(encoding->GetMenuItemID(choices + 1), ID_DETECT_ENCODING);
  ClosePopup(prefs);
}

// Ten thousand files and more: the items past the last numbered one all
// carry its id, so none reaches the Edit commands' ids above it, and none
// acts.
TEST_F(CommandTest, TheItemsPastTheLastNumberedOneShareItsId) {
  // The position of the last numbered item, and two items past it.
  const int last = ID_LAST_DICTIONARY_ITEM - ID_FIRST_DICTIONARY;
  const int items = last + 3;
  const Bytes bytes = MakeBytes(NamedFruit("More"));
  for (int i = 3; i < items; ++i) {
    char file[32];
    std::snprintf(file, sizeof file, "m%05d.pdb", i);
    WriteFile(bytes, file);
  }
  CMenu& file = OpenPopup(0);
  ASSERT_EQ(file.GetMenuItemCount(), items + 4);
  EXPECT_EQ(file.GetMenuItemID(last - 1), ID_LAST_DICTIONARY_ITEM - 1);
  EXPECT_EQ(file.GetMenuItemID(last), ID_LAST_DICTIONARY_ITEM);
  EXPECT_EQ(file.GetMenuItemID(last + 1), ID_LAST_DICTIONARY_ITEM);
  EXPECT_EQ(file.GetMenuItemID(last + 2), ID_LAST_DICTIONARY_ITEM);
  file.ActionAt(last + 2)->trigger();
  ClosePopup(file);
  EXPECT_EQ(U8(Dlg().GetWindowText()), "Apples - Vocari");
}

}  // namespace

#include "window_commands_test.moc"
