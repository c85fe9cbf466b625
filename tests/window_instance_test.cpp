// A word handed to the window from outside (the command line, another start
// of the program): how the command line gives it, and the window looking it
// up as if typed into the entry field, after the previous run's restore.
#include "app/command_line.h"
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
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, GivesTheWordOrSaysWhatIsWrong) {
  const CommandLineCase& c = GetParam();
  const ViewerCommandLine line = ParseViewerCommandLine(c.arguments);
  EXPECT_EQ(line.word, c.error ? std::string() : c.word);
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
        CommandLineCase{"NeverHalfAPair", {kPairAtTheCut}, std::string(63, 'x'), false, false}),
    [](const ::testing::TestParamInfo<CommandLineCase>& param) { return std::string(param.param.name); });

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

}  // namespace
