// A word handed to the window from outside (the command line, another start
// of the program): how the command line gives it, and the window looking it
// up as if typed into the entry field, after the previous run's restore.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/command_line.h"
#include "app/resource.h"
#include "framework/instance.h"
#include "settings/history.h"
#include "tests/window_test_support.h"

namespace {

struct CommandLineCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string word;
  bool help;
  bool error;
  // The dictionary file the line gives, empty for none.
  std::string file = "";
};

// The names the command-line table takes for existing regular files.
bool TableFile(const std::string& path) {
  for (const char* name : {"dict.pdb", "UPPER.PDB", "/abs/mixed.Pdb", "-dash.pdb", "caf\xE9.pdb",
                           "line\nbreak.pdb", "notes.txt"}) {
    if (path == name) return true;
  }
  return false;
}

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, GivesTheWordOrSaysWhatIsWrong) {
  const CommandLineCase& c = GetParam();
  const ViewerCommandLine line = ParseViewerCommandLine(c.arguments, TableFile);
  EXPECT_EQ(line.word, c.error ? std::string() : c.word);
  EXPECT_EQ(line.file, c.file);
  EXPECT_EQ(line.help, c.help);
  EXPECT_EQ(!line.error.empty(), c.error) << line.error;
}

const std::string k64(64, 'x');
// 63 units and a pair that would end at the 65th: the pair goes whole.
const std::string kPairAtTheCut = std::string(63, 'x') + "\xF0\x9F\x98\x80";

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"None", {}, "", false, false},
        CommandLineCase{"OneWord", {"banana"}, "banana", false, false},
        CommandLineCase{"WordsJoinedBySpaces", {"ice", "cream"}, "ice cream", false, false},
        // What a selection brings: line breaks, tabs, spaces at the ends.
        CommandLineCase{"SelectionWhiteSpace", {"  ice\t\r\ncream \n"}, "ice cream", false, false},
        CommandLineCase{"OnlyWhiteSpace", {" \n\t"}, "", false, false},
        CommandLineCase{"ControlCharacters", {"ban\x1b[2Jana"}, "ban [2Jana", false, false},
        CommandLineCase{"NonBreakingSpaceAtTheEnd", {"\xC3\xA4pfel\xC2\xA0"}, "\xC3\xA4pfel", false, false},
        CommandLineCase{"DashAloneIsAWord", {"-"}, "-", false, false},
        CommandLineCase{"DashWordAfterDoubleDash", {"--", "-reverse"}, "-reverse", false, false},
        CommandLineCase{"HelpAfterDoubleDashIsAWord", {"--", "--help"}, "--help", false, false},
        CommandLineCase{"UnknownOption", {"-x", "banana"}, "", false, true},
        CommandLineCase{"UnknownLongOption", {"--new-window"}, "", false, true},
        CommandLineCase{"Help", {"--help"}, "", true, false},
        CommandLineCase{"ShortHelp", {"-h"}, "", true, false},
        CommandLineCase{"NotUtf8", {"caf\xE9"}, "", false, true},
        CommandLineCase{"Surrogate", {"\xED\xA0\x80"}, "", false, true},
        CommandLineCase{"CutToTheEntryField", {k64 + "yz"}, k64, false, false},
        CommandLineCase{"NeverHalfAPair", {kPairAtTheCut}, std::string(63, 'x'), false, false},
        // A lone existing .pdb file, in any letter case, after -- too, with
        // bytes that are no UTF-8 or a line break in its name.
        CommandLineCase{"DictionaryFile", {"dict.pdb"}, "", false, false, "dict.pdb"},
        CommandLineCase{"DictionaryFileUpperCase", {"UPPER.PDB"}, "", false, false, "UPPER.PDB"},
        CommandLineCase{"DictionaryFileAbsolute", {"/abs/mixed.Pdb"}, "", false, false, "/abs/mixed.Pdb"},
        CommandLineCase{"DictionaryFileAfterDoubleDash", {"--", "dict.pdb"}, "", false, false, "dict.pdb"},
        CommandLineCase{"DashFileAfterDoubleDash", {"--", "-dash.pdb"}, "", false, false, "-dash.pdb"},
        CommandLineCase{"DashFileIsAnOptionBeforeIt", {"-dash.pdb"}, "", false, true},
        CommandLineCase{"FileNameNotUtf8", {"caf\xE9.pdb"}, "", false, false, "caf\xE9.pdb"},
        CommandLineCase{"FileNameWithALineBreak", {"line\nbreak.pdb"}, "", false, false, "line\nbreak.pdb"},
        // Anything else stays a word: a missing file, another suffix, a
        // file among other words.
        CommandLineCase{"MissingPdbIsAWord", {"gone.pdb"}, "gone.pdb", false, false},
        CommandLineCase{"OtherFileIsAWord", {"notes.txt"}, "notes.txt", false, false},
        CommandLineCase{"FileAmongWordsIsAWord", {"dict.pdb", "banana"}, "dict.pdb banana", false, false},
        CommandLineCase{"HelpWithAFile", {"--help", "dict.pdb"}, "", true, false, "dict.pdb"}),
    [](const ::testing::TestParamInfo<CommandLineCase>& param) { return std::string(param.param.name); });

// Whether the usage is printed before the toolkit starts: only when asked
// for with nothing the toolkit or the full parse must see first.
TEST(CommandLineUsageTest, OnlyAPlainRequestForTheUsageIsAnsweredBeforeTheToolkit) {
  const struct {
    std::vector<std::string> arguments;
    bool early;
  } cases[] = {
      {{"--help"}, true},
      {{"-h"}, true},
      {{"banana", "--help"}, true},
      {{"--help", "--", "-x"}, true},
      {{}, false},
      {{"banana"}, false},
      {{"--", "--help"}, false},                      // a word after "--"
      {{"-platform", "offscreen", "--help"}, false},  // the toolkit's option first
      {{"--help", "-x"}, false},                      // a bad option, which the parse reports
      {{"-"}, false},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += "'" + a + "' ";
    EXPECT_EQ(AsksOnlyForUsage(c.arguments), c.early) << shown;
  }
}

struct MessageCase {
  const char* name;
  std::string line;
  bool accepted;
};

class InstanceMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(InstanceMessageTest, OnlyAWordOfTextIsTaken) {
  EXPECT_EQ(IsAcceptableInstanceWord(GetParam().line), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstanceMessageTest,
    ::testing::Values(
        MessageCase{"Word", "banana", true}, MessageCase{"Empty", "", true},
        MessageCase{"Cyrillic", "\xD0\xBA\xD0\xBD\xD0\xB8\xD0\xB3\xD0\xB0", true},
        MessageCase{"AtTheBound", std::string(kMaxInstanceMessage - 1, 'a'), true},
        MessageCase{"PastTheBound", std::string(kMaxInstanceMessage, 'a'), false},
        MessageCase{"InvalidUtf8", "banana\xFF", false}, MessageCase{"Overlong", "\xC0\xAF", false},
        MessageCase{"Nul", std::string("ban\0ana", 7), false}, MessageCase{"Escape", "banana\x1b[2J", false},
        MessageCase{"LineBreak", "banana\rcherry", false}, MessageCase{"C1Control", "banana\xC2\x85", false},
        MessageCase{"LineSeparator", "banana\xE2\x80\xA8", false}),
    [](const ::testing::TestParamInfo<MessageCase>& param) { return std::string(param.param.name); });

// A file handed over: any absolute path travels as one line of plain text
// that can never be taken for a word, and comes back byte for byte.
TEST(InstanceFileMessageTest, AnyAbsolutePathComesBackAndIsNoWord) {
  const std::string kPaths[] = {
      "/home/u/dict.pdb",
      "/home/u/with space/caf\xC3\xA9.pdb",
      "/home/u/caf\xE9.pdb",                // not UTF-8
      "/home/u/line\nbreak\r\x01\x7F.pdb",  // controls
      "/home/u/100%.pdb",
      std::string("/") + std::string(300, '\xFF'),  // 3 bytes each: 901 in all
  };
  for (const std::string& path : kPaths) {
    const std::string line = InstanceFileLine(path);
    ASSERT_FALSE(line.empty()) << path;
    EXPECT_LT(line.size(), kMaxInstanceMessage);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_FALSE(IsAcceptableInstanceWord(line)) << line;
    const std::optional<InstanceMessage> message = ParseInstanceLine(line);
    ASSERT_TRUE(message.has_value()) << line;
    EXPECT_TRUE(message->isFile);
    EXPECT_EQ(message->file, path);
  }
  // No line for what is not an absolute path, holds a NUL or does not fit.
  for (const std::string& path : {std::string("dict.pdb"), std::string(), std::string("/a\0b.pdb", 8),
                                  "/" + std::string(400, '\xFF')}) {
    EXPECT_EQ(InstanceFileLine(path), "") << path;
  }
}

TEST(InstanceFileMessageTest, OnlyWellFormedLinesAreTaken) {
  const struct {
    const char* name;
    std::string line;
    bool taken;
    bool isFile;
  } kCases[] = {
      {"word", "banana", true, false},
      {"empty word", "", true, false},
      {"word with a control", "ban\x01ana", false, false},
      {"file", "\x01/a/b.pdb", true, true},
      {"escaped bytes", "\x01/a%20b%0A%FF.pdb", true, true},
      {"lower-case escape", "\x01/a%ff.pdb", true, true},
      {"relative path", "\x01a/b.pdb", false, false},
      {"no path", "\x01", false, false},
      {"escaped NUL", "\x01/a%00b.pdb", false, false},
      {"short escape", "\x01/a%2", false, false},
      {"bad escape", "\x01/a%zz.pdb", false, false},
      {"raw space", "\x01/a b.pdb", false, false},
      {"raw byte above ASCII", "\x01/caf\xC3\xA9.pdb", false, false},
      {"past the bound", "\x01/" + std::string(kMaxInstanceMessage, 'a'), false, false},
  };
  for (const auto& c : kCases) {
    const std::optional<InstanceMessage> message = ParseInstanceLine(c.line);
    EXPECT_EQ(message.has_value(), c.taken) << c.name;
    if (message) {
      EXPECT_EQ(message->isFile, c.isFile) << c.name;
      if (!c.isFile) {
        EXPECT_EQ(message->word, Utf8ToUtf16(c.line)) << c.name;
      }
    }
  }
  EXPECT_EQ(ParseInstanceLine("\x01/a%20b%0A%FF.pdb")->file, "/a b\n\xFF.pdb");
}

class HandedWordTest : public WindowTest {
 protected:
  void SetUp() override { Write(FruitDictionary()); }

  // The window started as `vocari WORD` starts it.
  CDictionaryDlg& StartWith(const std::u16string& word) {
    m_dlg = std::make_unique<CDictionaryDlg>(nullptr, &m_profile, m_dir.Path());
    m_dlg->SetStartWord(word);
    m_dlg->Create();
    m_dlg->Frame()->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(m_dlg->Frame(), 2000));
    return *m_dlg;
  }
};

TEST_F(HandedWordTest, TheStartWordIsLookedUpAfterTheRestore) {
  // The previous run left "cherry" as its last lookup.
  WriteHistory(m_profile, u"Fruit", {u"cherry"});
  StartWith(u"banana");
  EXPECT_EQ(EntryText(), "banana");
  EXPECT_EQ(Selected(), 2);
  EXPECT_EQ(Article(), "a long fruit");
  EXPECT_EQ(History(), (std::vector<std::string>{"banana", "cherry"}));
  EXPECT_TRUE(RowVisible(2));
}

TEST_F(HandedWordTest, AHandedWordIsLookedUpAsTyped) {
  Start();
  Type("apple");
  ClickRow(5);  // the focus in the word list
  struct Case {
    const char* word;
    int row;
    const char* article;
    std::vector<std::string> history;
  };
  const Case cases[] = {
      {"fig", 7, "a soft fruit", {"fig", "cherry", "apple"}},
      // The start of a headword: its row, and the history as typing leaves it.
      {"ban", 2, "a long fruit", {"fig", "cherry", "apple"}},
      // Nothing sorts before it: no row, an empty article.
      {"aaa", -1, "", {"fig", "cherry", "apple"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    Dlg().LookUpTyped(U16(c.word));
    EXPECT_FALSE(g_lookupBusy);
    EXPECT_EQ(EntryText(), c.word);
    // Selected: what the user types next replaces it.
    EXPECT_EQ(Entry()->selectedText().toStdString(), c.word);
    if (c.row >= 0) {
      EXPECT_EQ(Selected(), c.row);
    }
    EXPECT_EQ(Article(), c.article);
    EXPECT_EQ(History(), c.history);
    // The entry field has the focus, as the dialog sees it.
    EXPECT_EQ(GetFocusWindow(), Dlg().m_wordCombo.EditHandle());
  }
}

TEST_F(HandedWordTest, BringingToTheFrontShowsAMinimisedWindowAgain) {
  Start();
  Dlg().Frame()->showMinimized();
  ASSERT_TRUE(Dlg().Frame()->isMinimized());
  BringToFront(Dlg());
  EXPECT_FALSE(Dlg().Frame()->isMinimized());
  EXPECT_TRUE(Dlg().Frame()->isVisible());
}

// ---- a dictionary file handed in (`vocari FILE.pdb`) ----

class GivenFileTest : public WindowTest {
 protected:
  void SetUp() override {
    Write(NamedFruit("Apples"), "a.pdb");
    m_given = m_elsewhere.File("given.pdb");
    std::string error;
    ASSERT_TRUE(WriteDictionary(NamedFruit("Given"), m_given, &error)) << error;
  }
  std::string Title() { return U8(Dlg().GetWindowText()); }
  std::string CopyQuestion() {
    return "Copy given.pdb into your dictionaries folder, " + UserFolder() +
           ", so that Vocari lists it from now on?\n\nNo opens it where it lies, for this run only.";
  }
  static std::string Content(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(path, bytes)) << path;
    return bytes;
  }

  TempDir m_elsewhere;
  std::string m_given;
};

TEST_F(GivenFileTest, YesCopiesIntoTheUsersFolderAndOpensTheCopy) {
  Start();
  ASSERT_FALSE(std::filesystem::exists(UserFolder()));  // not made at the start
  AnswerNextMessageBox(QMessageBox::Yes);
  Dlg().OpenGivenFile(m_given);
  EXPECT_EQ(m_questions, std::vector<std::string>{CopyQuestion()});
  EXPECT_EQ(Dlg().m_dictionary.GetPath(), UserFile("given.pdb"));
  EXPECT_EQ(Title(), "Given - Vocari");
  EXPECT_EQ(Content(UserFile("given.pdb")), Content(m_given));
  // The folder the copy made is the user's alone; nothing else was left in it.
  struct stat info {};
  ASSERT_EQ(::stat(UserFolder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(ListMatchingFiles(UserFolder(), ""), std::vector<std::string>{"given.pdb"});
  // Listed from now on, after the program folder's; and Delete removes it.
  CMenu& file = OpenPopup(0);
  EXPECT_EQ(U8(file.GetMenuString(2)), "Given");
  EXPECT_TRUE(file.IsItemChecked(2));
  ClosePopup(file);
  AnswerNextMessageBox(QMessageBox::Yes);
  Command(0, ID_DELETE_DICTIONARY);
  EXPECT_FALSE(std::filesystem::exists(UserFile("given.pdb")));
  EXPECT_TRUE(std::filesystem::exists(m_given));
}

TEST_F(GivenFileTest, NoOpensTheFileWhereItLiesForThisRunOnly) {
  Start();
  AnswerNextMessageBox(QMessageBox::No);
  Dlg().OpenGivenFile(m_given);
  EXPECT_EQ(m_questions, std::vector<std::string>{CopyQuestion()});
  EXPECT_EQ(Dlg().m_dictionary.GetPath(), m_given);
  EXPECT_EQ(Title(), "Given - Vocari");
  EXPECT_FALSE(std::filesystem::exists(UserFolder()));
  // Not listed, and Delete leaves it, saying why.
  CMenu& file = OpenPopup(0);
  EXPECT_FALSE(file.IsItemChecked(0));
  EXPECT_EQ(file.GetMenuItemCount(), 5);
  ClosePopup(file);
  AnswerNextMessageBox(QMessageBox::Ok);
  Command(0, ID_DELETE_DICTIONARY);
  EXPECT_EQ(m_question, "The Given lexicon was opened where it lies, in " + m_elsewhere.Path() +
                            "/, for this run only; Vocari leaves it there.\n\nOnly dictionaries of your own "
                            "folder, " +
                            UserFolder() + ", can be deleted.");
  EXPECT_TRUE(std::filesystem::exists(m_given));
  // The same file again is the open one: no question.
  AnswerNextMessageBox(QMessageBox::No);
  m_question.clear();
  Dlg().OpenGivenFile(m_given);
  QTest::qWait(30);
  EXPECT_EQ(m_question, "");
  // The next run does not open it again.
  m_dlg.reset();
  Start();
  EXPECT_EQ(Dlg().m_dictionary.GetPath(), m_dir.File("a.pdb"));
}

TEST_F(GivenFileTest, AFileOfTheSameNameIsReplacedOnlyWhenTheUserSaysSo) {
  WriteUser(NamedFruit("Old"), "given.pdb");
  const std::string old = Content(UserFile("given.pdb"));
  Start();
  const std::string replace =
      "Your dictionaries folder already holds a file named given.pdb.\n\nReplace it with "
      "the one in " +
      m_elsewhere.Path() + "/?\n\nNo keeps it, and the new file opens where it lies, for this run only.";
  // Kept: the new file opens where it lies.
  AnswerNextMessageBoxes({QMessageBox::Yes, QMessageBox::No});
  Dlg().OpenGivenFile(m_given);
  EXPECT_EQ(m_questions, (std::vector<std::string>{CopyQuestion(), replace}));
  EXPECT_EQ(Content(UserFile("given.pdb")), old);
  EXPECT_EQ(Dlg().m_dictionary.GetPath(), m_given);
  // Replaced: the copy opens.
  Command(0, ID_FIRST_DICTIONARY);
  AnswerNextMessageBoxes({QMessageBox::Yes, QMessageBox::Yes});
  Dlg().OpenGivenFile(m_given);
  EXPECT_EQ(m_questions.size(), 2u);
  EXPECT_EQ(Content(UserFile("given.pdb")), Content(m_given));
  EXPECT_EQ(Dlg().m_dictionary.GetPath(), UserFile("given.pdb"));
  EXPECT_EQ(Title(), "Given - Vocari");
}

TEST_F(GivenFileTest, ACopyThatFailsSaysWhyAndOpensTheFileWhereItLies) {
  // The user's data folder is a file: the dictionaries folder cannot be made.
  ASSERT_TRUE(WriteBytes(m_data.File("blocked"), Bytes{1}));
  ::setenv("XDG_DATA_HOME", m_data.File("blocked").c_str(), 1);
  Start();
  AnswerNextMessageBoxes({QMessageBox::Yes, QMessageBox::Ok});
  Dlg().OpenGivenFile(m_given);
  ASSERT_EQ(m_questions.size(), 2u);
  EXPECT_EQ(m_questions[1], "given.pdb was not copied into your dictionaries folder.\n\n" +
                                m_data.File("blocked") +
                                "/vocari/: Not a directory\n\nIt opens where it lies, for this run only.");
  EXPECT_EQ(m_questionIcon, QMessageBox::Warning);
  EXPECT_EQ(Dlg().m_dictionary.GetPath(), m_given);
}

TEST_F(GivenFileTest, AFolderThatCannotBeWrittenSaysWhy) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  ASSERT_TRUE(MakeFolders(UserFolder()));
  ::chmod(UserFolder().c_str(), 0500);
  Start();
  AnswerNextMessageBoxes({QMessageBox::Yes, QMessageBox::Ok});
  Dlg().OpenGivenFile(m_given);
  ::chmod(UserFolder().c_str(), 0700);
  ASSERT_EQ(m_questions.size(), 2u);
  EXPECT_NE(m_questions[1].find("Permission denied"), std::string::npos) << m_questions[1];
  EXPECT_EQ(Dlg().m_dictionary.GetPath(), m_given);
}

TEST_F(GivenFileTest, AFileThatIsNoDictionaryIsNotOfferedForCopying) {
  Bytes bytes = MakeBytes(NamedFruit("Broken"));
  for (std::size_t i = 60; i < 68; ++i) bytes[i] = 'X';  // the type and creator: no dictionary's
  const std::string broken = m_elsewhere.File("broken.pdb");
  ASSERT_TRUE(WriteBytes(broken, bytes));
  Start();
  const std::string missing = m_elsewhere.File("missing.pdb");
  const std::string folder = m_elsewhere.File("folder.pdb");
  ASSERT_TRUE(MakeFolders(folder));
  const struct {
    std::string path;
    std::string box;
  } kCases[] = {
      {broken, "broken.pdb does not open as a dictionary.\n\n" + broken + ": "},
      {missing, "missing.pdb does not open as a dictionary.\n\n" + missing + ": "},
      {folder, "folder.pdb does not open as a dictionary.\n\n" + folder + ": "},
      {m_elsewhere.Path() + "/",
       " does not open as a dictionary.\n\n" + m_elsewhere.Path() + "/: not a .pdb file"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    AnswerNextMessageBoxes({QMessageBox::Ok});
    Dlg().OpenGivenFile(c.path);
    ASSERT_EQ(m_questions.size(), 1u);
    // The reason follows, as vocari-dict gives it.
    EXPECT_EQ(m_questions[0].substr(0, c.box.size()), c.box);
    if (c.box.back() == ' ') {
      EXPECT_GT(m_questions[0].size(), c.box.size());
    }
    EXPECT_EQ(m_questionIcon, QMessageBox::Warning);
    // Nothing changed.
    EXPECT_EQ(Dlg().m_dictionary.GetPath(), m_dir.File("a.pdb"));
    EXPECT_FALSE(std::filesystem::exists(UserFolder()));
  }
}

TEST_F(GivenFileTest, AFileOfAFolderOpensAsTheFileMenuOpensIt) {
  WriteUser(NamedFruit("Mine"), "mine.pdb");
  ASSERT_EQ(::symlink(UserFolder().c_str(), m_elsewhere.File("link").c_str()), 0);
  Start();
  // However the path is spelled, no question: the folder's own file opens.
  for (const auto& [path, opened] : std::vector<std::pair<std::string, std::string>>{
           {m_elsewhere.File("link/mine.pdb"), UserFile("mine.pdb")},
           {m_dir.File("../" + std::filesystem::path(m_dir.Path()).filename().string() + "/a.pdb"),
            m_dir.File("a.pdb")},
           {UserFile("mine.pdb"), UserFile("mine.pdb")}}) {
    SCOPED_TRACE(path);
    m_question.clear();
    Dlg().OpenGivenFile(path);
    EXPECT_EQ(m_question, "");
    EXPECT_EQ(Dlg().m_dictionary.GetPath(), opened);
  }
}

TEST_F(GivenFileTest, AFileHandedInWhileABoxWaitsComesAfterIt) {
  const std::string second = m_elsewhere.File("second.pdb");
  std::string error;
  ASSERT_TRUE(WriteDictionary(NamedFruit("Second"), second, &error)) << error;
  Start();
  // The first question is up when the second file comes; both are then
  // answered No, in order.
  std::vector<std::string> boxes;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || box->isHidden()) return;
    boxes.push_back(box->text().toStdString());
    if (boxes.size() == 1) {
      Dlg().OpenGivenFile(second);
      EXPECT_EQ(Dlg().m_dictionary.GetPath(), m_dir.File("a.pdb"));  // not yet
    }
    box->button(QMessageBox::No)->click();
  });
  timer.start();
  Dlg().OpenGivenFile(m_given);
  timer.stop();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], CopyQuestion());
  EXPECT_EQ(boxes[1].substr(0, 16), "Copy second.pdb ");
  EXPECT_EQ(Dlg().m_dictionary.GetPath(), second);
}

TEST_F(GivenFileTest, TheStartFileOpensAfterTheRestore) {
  m_profile.WriteString(u"Dictionary", u"Name", U16(m_dir.File("a.pdb")));
  AnswerNextMessageBox(QMessageBox::No);
  m_dlg = std::make_unique<CDictionaryDlg>(nullptr, &m_profile, m_dir.Path());
  m_dlg->SetStartFile(m_given);
  m_dlg->Create();
  // The box comes once the window is shown.
  for (int i = 0; i < 200 && m_question.empty(); ++i) QTest::qWait(10);
  EXPECT_EQ(m_question, CopyQuestion());
  EXPECT_EQ(Dlg().m_dictionary.GetPath(), m_given);
}

}  // namespace
