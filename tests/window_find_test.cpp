// The Find panel: opened by Ctrl+F and the Edit menu, searching as the user
// types on a worker thread (only the latest search's hits shown), every
// strategy, loose and full text, the scope of every dictionary, Enter and a
// double-click opening a hit, invalid patterns and damaged pages, the limit,
// Escape, the layout beside the word list, and the choices across runs.
#include <QAbstractItemModel>
#include <QCheckBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include "app/resource.h"
#include "tests/window_test_support.h"

namespace {

// Sorted in byte order like the fruit dictionary; "fig" is in both.
TestDictionary TreeDictionary() {
  TestDictionary d;
  d.name = "Trees";
  d.pages = {
      {{{"ash", "a tree of the olive family"}, {"fig", "a tree of warm lands"}}, {}},
      {{{"oak", "a tree with acorns"}, {"pine", "a tree with needles"}}, {}},
  };
  return d;
}

class FindTest : public WindowTest {
 protected:
  void SetUp() override {
    Write(NamedFruit("Apples"), "a.pdb");
    Write(TreeDictionary(), "b.pdb");
  }

  QLineEdit* Pattern() { return Dlg().m_findPattern.LineEdit(); }
  QTreeWidget* Results() { return Dlg().m_findResults.Tree(); }

  // Ctrl+F in the entry field, as the user presses it.
  void OpenFind() {
    Entry()->setFocus();
    QTest::keyClick(Entry(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(Dlg().FindPanelOpen());
  }

  // Waits, a bounded time, for the search to come back.
  void WaitForHits() {
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Dlg().FindSearching(); }, 20000))
        << "the search never ended";
  }

  // Types into the pattern field over what is there, then waits for the hits.
  void Find(const QString& text) {
    Pattern()->setFocus();
    Pattern()->selectAll();
    if (text.isEmpty()) {
      QTest::keyClick(Pattern(), Qt::Key_Backspace);
    } else {
      QTest::keyClicks(Pattern(), text);
    }
    WaitForHits();
    EXPECT_FALSE(g_lookupBusy);
  }

  // Picks an entry of a drop-down list by its label, as the user does.
  static void Pick(QComboBox* combo, const QString& label) {
    const int index = combo->findText(label);
    ASSERT_GE(index, 0) << label.toStdString();
    combo->setCurrentIndex(index);
    emit combo->activated(index);
  }
  void Strategy(const QString& label) { Pick(Dlg().m_findStrategy.Combo(), label); }
  void Scope(const QString& label) { Pick(Dlg().m_findScope.Combo(), label); }
  // Clicks the check box when it is not as wanted.
  static void Check(CCheckBox& box, bool on) {
    if (box.GetCheck() != on) box.CheckBox()->click();
    ASSERT_EQ(box.GetCheck(), on);
  }

  // Each row as "dictionary|headword" (and "|text" with full text).
  std::vector<std::string> Hits() {
    std::vector<std::string> rows;
    CReportList& list = Dlg().m_findResults;
    for (int i = 0; i < list.GetItemCount(); ++i) {
      std::string row = U8(list.GetItemText(i, 0));
      for (int c = 1; c < list.GetColumnCount(); ++c) {
        row += '|';
        row += U8(list.GetItemText(i, c));
      }
      rows.push_back(row);
    }
    return rows;
  }
  std::string Status() { return U8(Dlg().m_findStatus.GetWindowText()); }
};

// ---- opening ----

TEST_F(FindTest, CtrlFAndTheEditMenuOpenThePanelWithTheFocusInItsPatternField) {
  Start();
  EXPECT_FALSE(Dlg().FindPanelOpen());
  EXPECT_FALSE(Pattern()->isVisible());
  OpenFind();
  EXPECT_TRUE(Pattern()->isVisible());
  EXPECT_TRUE(Results()->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), Pattern());
  // Again: the field's text is selected, to be typed over.
  Find("fig");
  Dlg().m_wordList.SetFocus();
  CMenu& edit = OpenPopup(1);
  ASSERT_GE(Position(edit, ID_EDIT_FIND), 0);
  EXPECT_EQ(U8(edit.GetMenuString(Position(edit, ID_EDIT_FIND))), "Find...");
  Choose(edit, ID_EDIT_FIND);
  EXPECT_EQ(QApplication::focusWidget(), Pattern());
  EXPECT_EQ(Pattern()->selectedText(), "fig");
}

// ---- every strategy, through the panel's own choices ----

struct StrategyCase {
  const char* strategy;  // the label in the list
  bool loose;
  const char* pattern;
  std::vector<std::string> hits;  // headwords, in order
};

TEST_F(FindTest, EachStrategyGivesItsHitsAsTheUserTypes) {
  Start();
  OpenFind();
  const StrategyCase cases[] = {
      {"Prefix", false, "ban", {"banana", "band", "bandage"}},
      {"Substring", false, "an", {"banana", "band", "bandage"}},
      {"Suffix", false, "e", {"apple", "bandage", "date"}},
      {"Exact", false, "FIG", {}},
      {"Exact", true, "FIG", {"fig"}},
      {"Substring", true, "ANA", {"banana"}},
      {"Wildcard", false, "?a*", {"banana", "band", "bandage", "date"}},
      {"Regular expression", false, "^a.*t$", {"apricot"}},
      {"Fuzzy", false, "bend", {"band"}},
  };
  for (const StrategyCase& c : cases) {
    SCOPED_TRACE(std::string(c.strategy) + " " + c.pattern + (c.loose ? " loose" : ""));
    Strategy(c.strategy);
    Check(Dlg().m_findLoose, c.loose);
    Find(c.pattern);
    std::vector<std::string> expected;
    for (const std::string& word : c.hits) expected.push_back("Apples|" + word);
    EXPECT_EQ(Hits(), expected);
    EXPECT_EQ(Status(), c.hits.empty()       ? "No hits."
                        : c.hits.size() == 1 ? "1 hit."
                                             : std::to_string(c.hits.size()) + " hits.");
  }
  // An empty pattern shows nothing.
  Find("");
  EXPECT_TRUE(Hits().empty());
  EXPECT_EQ(Status(), "");
}

// A search that a newer keystroke overtook never shows its hits, even when
// it ended before that keystroke: each row that ever reaches the list is one
// of the latest pattern's.
TEST_F(FindTest, TypingQuicklyShowsOnlyTheLatestSearchsHits) {
  Start();
  OpenFind();
  Scope("All dictionaries");
  std::vector<std::string> shown;
  const QMetaObject::Connection watch =
      QObject::connect(Results()->model(), &QAbstractItemModel::rowsInserted, Results(),
                       [&](const QModelIndex&, int first, int last) {
                         for (int i = first; i <= last; ++i)
                           shown.push_back(Results()->topLevelItem(i)->text(1).toStdString());
                       });
  Pattern()->setFocus();
  // "p" finds apple, apricot and pine, "pr" only apricot. The search for
  // "p" ends before the next key, but its hits are not shown yet.
  QTest::keyClick(Pattern(), Qt::Key_P);
  ASSERT_TRUE(Dlg().WaitForFindWork(20000));
  QTest::keyClick(Pattern(), Qt::Key_R);
  WaitForHits();
  EXPECT_EQ(Hits(), std::vector<std::string>{"Apples|apricot"});
  EXPECT_EQ(shown, std::vector<std::string>{"apricot"});
  EXPECT_EQ(Status(), "1 hit.");
  QObject::disconnect(watch);
}

// ---- every dictionary, and opening a hit ----

enum class Opening { EnterInPattern, EnterInResults, DoubleClick };

class FindOpeningTest : public FindTest, public ::testing::WithParamInterface<Opening> {};

TEST_P(FindOpeningTest, AHitInAnotherDictionaryOpensItAndSelectsTheRowAsTheListDoes) {
  Start();
  Type("fig");
  OpenFind();
  Scope("All dictionaries");
  Find("i");
  // Dictionaries in the File menu's order, then rows.
  EXPECT_EQ(Hits(), (std::vector<std::string>{"Apples|apricot", "Apples|fig", "Trees|fig", "Trees|pine"}));

  Find("pine");
  ASSERT_EQ(Hits(), std::vector<std::string>{"Trees|pine"});
  switch (GetParam()) {
    case Opening::EnterInPattern:
      QTest::keyClick(Pattern(), Qt::Key_Return);
      break;
    case Opening::EnterInResults:
      Results()->setFocus();
      Dlg().m_findResults.SetCurSel(0);
      QTest::keyClick(Results(), Qt::Key_Return);
      break;
    case Opening::DoubleClick: {
      const QRect rect = Results()->visualItemRect(Results()->topLevelItem(0));
      // What the system delivers for a double-click: a click, then the
      // second press as a double-click.
      QTest::mouseClick(Results()->viewport(), Qt::LeftButton, {}, rect.center());
      QTest::mouseDClick(Results()->viewport(), Qt::LeftButton, {}, rect.center());
      break;
    }
  }
  EXPECT_FALSE(g_lookupBusy);
  EXPECT_TRUE(Dlg().IsRunning());
  EXPECT_EQ(U8(Dlg().GetWindowText()), "Trees - Vocari");
  EXPECT_EQ(Dlg().m_dictionary.GetPath(), m_dir.File("b.pdb"));
  EXPECT_EQ(Selected(), 3);
  EXPECT_TRUE(RowVisible(3));
  EXPECT_EQ(Article(), "a tree with needles");
  EXPECT_EQ(EntryText(), "pine");
  EXPECT_EQ(History(), std::vector<std::string>{"pine"});
  // The dictionary left kept its history, as a switch by the File menu does.
  EXPECT_EQ(ReadHistory(m_profile, u"Apples"), std::vector<std::u16string>{u"fig"});
  // The panel stays, with its hits.
  EXPECT_TRUE(Dlg().FindPanelOpen());
  EXPECT_EQ(Hits(), std::vector<std::string>{"Trees|pine"});

  // A hit in the open dictionary only selects its row.
  Find("ash");
  QTest::keyClick(Pattern(), Qt::Key_Return);
  EXPECT_EQ(U8(Dlg().GetWindowText()), "Trees - Vocari");
  EXPECT_EQ(Selected(), 0);
  EXPECT_EQ(EntryText(), "ash");
  EXPECT_EQ(History(), (std::vector<std::string>{"ash", "pine"}));
}

INSTANTIATE_TEST_SUITE_P(Ways, FindOpeningTest,
                         ::testing::Values(Opening::EnterInPattern, Opening::EnterInResults,
                                           Opening::DoubleClick),
                         [](const ::testing::TestParamInfo<Opening>& param) {
                           switch (param.param) {
                             case Opening::EnterInPattern:
                               return "EnterInPattern";
                             case Opening::EnterInResults:
                               return "EnterInResults";
                             case Opening::DoubleClick:
                               return "DoubleClick";
                           }
                           return "";
                         });

// The scope "this dictionary" follows the window's dictionary.
TEST_F(FindTest, ThisDictionaryIsTheOpenOneAndFollowsTheFileMenu) {
  Start();
  OpenFind();
  Find("fig");
  EXPECT_EQ(Hits(), std::vector<std::string>{"Apples|fig"});
  Command(0, ID_FIRST_DICTIONARY + 1);
  ASSERT_EQ(U8(Dlg().GetWindowText()), "Trees - Vocari");
  WaitForHits();
  EXPECT_EQ(Hits(), std::vector<std::string>{"Trees|fig"});
}

// ---- full text ----

TEST_F(FindTest, FullTextShowsEachHitWithItsText) {
  Start();
  OpenFind();
  Check(Dlg().m_findFullText, true);
  // The list offers the strategies of full text.
  QComboBox* strategies = Dlg().m_findStrategy.Combo();
  ASSERT_EQ(strategies->count(), 3);
  EXPECT_EQ(strategies->itemText(0), "Substring");
  EXPECT_EQ(strategies->itemText(2), "Whole word");
  Find("sweet");
  EXPECT_EQ(Hits(), std::vector<std::string>{"Apples|date|a sweet fruit"});
  EXPECT_EQ(Results()->headerItem()->text(2), "Text");
  // Whole words only: "fruit" is in six articles, "frui" in none as a word.
  Strategy("Whole word");
  Find("frui");
  EXPECT_TRUE(Hits().empty());
  Find("fruit");
  EXPECT_EQ(Hits().size(), 6u);
  // Back to headwords: two columns and the headword strategy kept.
  Check(Dlg().m_findFullText, false);
  WaitForHits();
  EXPECT_EQ(Results()->columnCount(), 2);
  EXPECT_EQ(strategies->currentText(), "Substring");
  EXPECT_TRUE(Hits().empty());
}

// ---- what cannot be searched, and what was passed over ----

struct InvalidCase {
  const char* strategy;
  bool fullText;
  const char* pattern;
  const char* reason;
};

TEST_F(FindTest, AnInvalidPatternSaysWhyAndShowsNoHits) {
  Start();
  OpenFind();
  Find("fig");
  ASSERT_EQ(Hits().size(), 1u);
  const InvalidCase cases[] = {
      {"Regular expression", false, "(",
       "Not a valid pattern: the regular expression is refused at offset 1: missing closing parenthesis"},
      {"Wildcard", false, "[ab", "Not a valid pattern: the wildcard pattern has a [ without its ]"},
      {"Regular expression", true, "fruit(",
       "Not a valid pattern: the regular expression is refused at offset 6: missing closing parenthesis"},
  };
  for (const InvalidCase& c : cases) {
    SCOPED_TRACE(c.pattern);
    Check(Dlg().m_findFullText, c.fullText);
    Strategy(c.strategy);
    Find(c.pattern);
    EXPECT_EQ(Status(), c.reason);
    EXPECT_TRUE(Hits().empty());
  }
}

TEST_F(FindTest, DamagedPagesAreSaidAndTheOthersSearched) {
  TestDictionary damaged = TreeDictionary();
  damaged.name = "Damaged";
  damaged.pages[1].record = Bytes{'n', 'o', 't', ' ', 'a', 'r', 'j'};
  Write(damaged, "c.pdb");
  Start();
  OpenFind();
  Scope("All dictionaries");
  Find("a");
  const std::vector<std::string> hits = Hits();
  // The damaged file's readable page still gives its hit; its other page is
  // passed over.
  EXPECT_NE(std::find(hits.begin(), hits.end(), "Damaged|ash"), hits.end());
  EXPECT_EQ(std::find(hits.begin(), hits.end(), "Damaged|oak"), hits.end());
  EXPECT_NE(std::find(hits.begin(), hits.end(), "Trees|oak"), hits.end());
  EXPECT_NE(Status().find("1 damaged page passed over."), std::string::npos) << Status();
}

TEST_F(FindTest, MoreHitsThanTheLimitAreSaid) {
  Write(NumberedDictionary(6, 100), "n.pdb");
  Start();
  Command(0, ID_FIRST_DICTIONARY + 2);
  ASSERT_EQ(Dlg().m_dictionary.GetPath(), m_dir.File("n.pdb"));
  OpenFind();
  Find("w0");
  EXPECT_EQ(Dlg().m_findResults.GetItemCount(), 500);
  EXPECT_EQ(U8(Dlg().m_findResults.GetItemText(499, 1)), NumberedWord(499));
  EXPECT_EQ(Status(), "More than 500 hits: the first 500 are shown.");
  Find("w005");
  EXPECT_EQ(Dlg().m_findResults.GetItemCount(), 100);
  EXPECT_EQ(Status(), "100 hits.");
}

// ---- closing, and the layout ----

struct Geometry {
  QRect list, article, combo;
  bool operator==(const Geometry&) const = default;
};

class FindLayoutTest : public FindTest, public ::testing::WithParamInterface<int> {
 protected:
  Geometry Now() {
    return {Dlg().m_wordList.Widget()->geometry(), Dlg().m_article.Widget()->geometry(),
            Dlg().m_wordCombo.Widget()->geometry()};
  }
};

TEST_P(FindLayoutTest, ThePanelStandsBesideTheListAndEscapeTakesItAwayAsItWas) {
  m_profile.WriteInt(u"View", u"SideBySide", GetParam());
  Start();
  const Geometry before = Now();
  const Rect bar = Dlg().GetSplitterRect();
  Type("fig");
  OpenFind();

  // The panel takes the right part of the list's place; the article pane
  // and the bar stay.
  const Geometry open = Now();
  EXPECT_EQ(open.article, before.article);
  EXPECT_EQ(open.combo, before.combo);
  EXPECT_EQ(Dlg().GetSplitterRect(), bar);
  EXPECT_EQ(open.list.left(), before.list.left());
  EXPECT_EQ(open.list.top(), before.list.top());
  EXPECT_EQ(open.list.bottom(), before.list.bottom());
  EXPECT_LT(open.list.right(), before.list.right());
  for (QWidget* control : {static_cast<QWidget*>(Pattern()), static_cast<QWidget*>(Results())}) {
    const QRect r = control->geometry();
    EXPECT_GT(r.left(), open.list.right());
    EXPECT_LE(r.right(), before.list.right());
    EXPECT_GE(r.top(), before.list.top());
    EXPECT_LE(r.bottom(), before.list.bottom());
    EXPECT_GT(r.width(), 0);
    EXPECT_GT(r.height(), 0);
  }
  // The list's column follows its width.
  EXPECT_EQ(Dlg().m_wordList.GetColumnWidth(),
            open.list.width() - QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent));

  Find("date");
  QTest::keyClick(Pattern(), Qt::Key_Escape);
  EXPECT_FALSE(Dlg().FindPanelOpen());
  EXPECT_FALSE(Pattern()->isVisible());
  EXPECT_FALSE(Results()->isVisible());
  EXPECT_EQ(Now(), before);
  // The focus is back in the entry field, which goes on as before.
  EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(Dlg().m_wordCombo.Combo()));
  EXPECT_EQ(EntryText(), "fig");
  QTest::keyClick(Entry(), Qt::Key_Escape);
  QTest::keyClick(Entry(), Qt::Key_Return);
  EXPECT_TRUE(Dlg().IsRunning());
  Type("cherry");
  EXPECT_EQ(Article(), "a small fruit");
  EXPECT_EQ(Selected(), 5);
}

INSTANTIATE_TEST_SUITE_P(Arrangements, FindLayoutTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return param.param == 0 ? "Stacked" : "SideBySide";
                         });

TEST_F(FindTest, EscapeGivesTheFocusBackToTheWordListWhenItIsInThePanel) {
  Start();
  ClickRow(2);
  ASSERT_EQ(QApplication::focusWidget(), List());
  Command(1, ID_EDIT_FIND);
  ASSERT_EQ(QApplication::focusWidget(), Pattern());
  QTest::keyClick(Pattern(), Qt::Key_Escape);
  EXPECT_EQ(QApplication::focusWidget(), List());
  EXPECT_EQ(Selected(), 2);
  // Escape with the focus outside the panel leaves the focus there.
  Command(1, ID_EDIT_FIND);
  ASSERT_TRUE(Dlg().FindPanelOpen());
  Entry()->setFocus();
  QTest::keyClick(Entry(), Qt::Key_Escape);
  EXPECT_FALSE(Dlg().FindPanelOpen());
  EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(Dlg().m_wordCombo.Combo()));
}

// ---- across runs ----

TEST_F(FindTest, ThePanelsChoicesComeBackInTheNextRun) {
  Start();
  OpenFind();
  Strategy("Regular expression");
  Check(Dlg().m_findLoose, false);
  Check(Dlg().m_findFullText, true);
  Strategy("Whole word");
  Scope("All dictionaries");
  Dlg().Frame()->close();
  EXPECT_EQ(m_profile.ReadString(u"Find", u"Strategy", u""), u"regex");
  EXPECT_EQ(m_profile.ReadString(u"Find", u"TextStrategy", u""), u"word");
  EXPECT_EQ(m_profile.ReadInt(u"Find", u"Loose", -1), 0);
  EXPECT_EQ(m_profile.ReadInt(u"Find", u"FullText", -1), 1);
  EXPECT_EQ(m_profile.ReadString(u"Find", u"Scope", u""), u"all");
  EXPECT_EQ(m_profile.ReadInt(u"Find", u"Open", -1), 1);
  m_dlg.reset();

  Start();
  EXPECT_TRUE(Dlg().FindPanelOpen());
  EXPECT_TRUE(Pattern()->isVisible());
  EXPECT_FALSE(Dlg().m_findLoose.GetCheck());
  EXPECT_TRUE(Dlg().m_findFullText.GetCheck());
  EXPECT_EQ(Dlg().m_findScope.Combo()->currentText(), "All dictionaries");
  EXPECT_EQ(Dlg().m_findStrategy.Combo()->currentText(), "Whole word");
  Check(Dlg().m_findFullText, false);
  EXPECT_EQ(Dlg().m_findStrategy.Combo()->currentText(), "Regular expression");
  // The search works with them: a regex over both dictionaries, strict.
  Find("^[fp]i");
  EXPECT_EQ(Hits(), (std::vector<std::string>{"Apples|fig", "Trees|fig", "Trees|pine"}));
  Find("^[FP]i");
  EXPECT_TRUE(Hits().empty());

  // Closed, it stays closed; a profile's nonsense gives the defaults.
  QTest::keyClick(Pattern(), Qt::Key_Escape);
  Dlg().Frame()->close();
  m_dlg.reset();
  m_profile.WriteString(u"Find", u"Strategy", u"nonsense");
  m_profile.WriteString(u"Find", u"Scope", u"elsewhere");
  Start();
  EXPECT_FALSE(Dlg().FindPanelOpen());
  EXPECT_FALSE(Pattern()->isVisible());
  EXPECT_EQ(Dlg().m_findStrategy.Combo()->currentText(), "Substring");
  EXPECT_EQ(Dlg().m_findScope.Combo()->currentText(), "This dictionary");
}

}  // namespace
