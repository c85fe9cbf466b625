// Looking words up in the window: typing, picking from the history,
// clicking and key-selecting rows, and what each does to the selection, the
// article, the entry field and the history.
#include <algorithm>

#include "app/resource.h"
#include "tests/window_test_support.h"

namespace {

class LookupTest : public WindowTest {
 protected:
  void SetUp() override {
    Write(FruitDictionary());
    Start();
  }
};

TEST_F(LookupTest, TypingAWholeHeadwordShowsItAndPutsItFirstInTheHistory) {
  Type("banana");
  EXPECT_EQ(Selected(), 2);
  EXPECT_EQ(Article(), "a long fruit");
  EXPECT_EQ(History(), std::vector<std::string>{"banana"});
  // The row is in view.
  EXPECT_TRUE(RowVisible(2));
}

TEST_F(LookupTest, TypingTheStartOfAHeadwordShowsTheRowFoundButKeepsTheHistory) {
  struct Case {
    const char* text;
    int row;
    const char* article;
  };
  const Case cases[] = {
      {"ap", 0, "a round fruit"},  {"apr", 1, "a stone fruit"}, {"ban", 2, "a long fruit"},
      {"bandag", 4, "a dressing"}, {"ch", 5, "a small fruit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Paste(c.text);
    EXPECT_EQ(Selected(), c.row);
    EXPECT_EQ(EntryText(), c.text);
    EXPECT_EQ(Article(), c.article);
    EXPECT_TRUE(History().empty());
  }
}

TEST_F(LookupTest, EachLetterTypedLooksUpAgain) {
  Entry()->setFocus();
  QTest::keyClick(Entry(), Qt::Key_D);
  EXPECT_EQ(Selected(), 6);
  EXPECT_EQ(Article(), "a sweet fruit");
  QTest::keyClick(Entry(), Qt::Key_Backspace);
  // The empty text finds row 0.
  EXPECT_EQ(Selected(), 0);
  EXPECT_EQ(Article(), "a round fruit");
  EXPECT_TRUE(History().empty());
}

TEST_F(LookupTest, ATextThatFindsNothingEmptiesTheArticleAndKeepsTheSelection) {
  Type("cherry");
  ASSERT_EQ(Selected(), 5);
  Paste("aardvark");
  EXPECT_EQ(Selected(), 5);
  EXPECT_EQ(Article(), "");
  EXPECT_EQ(History(), std::vector<std::string>{"cherry"});
  EXPECT_EQ(U8(Dlg().m_lastSearch), "aardvark");
}

TEST_F(LookupTest, TheSameTextAgainChangesNothing) {
  Type("fig");
  Dlg().m_article.SetWindowText(u"marker");
  Dlg().OnWordEditChange();
  EXPECT_EQ(Article(), "marker");
  EXPECT_EQ(History(), std::vector<std::string>{"fig"});
}

TEST_F(LookupTest, TheHistoryKeepsTwentyWordsEachOnce) {
  TestDictionary numbered;
  numbered.name = "Numbers";
  FixturePage page;
  for (int i = 0; i < 30; ++i) page.entries.push_back({NumberedWord(i), "number " + std::to_string(i)});
  numbered.pages = {page};
  Write(numbered, "numbers.pdb");
  Dlg().OpenDictionary(m_dir.File("numbers.pdb"));
  for (int i = 0; i < 25; ++i) Type(QString::fromStdString(NumberedWord(i)));
  std::vector<std::string> history = History();
  ASSERT_EQ(history.size(), 20u);
  EXPECT_EQ(history.front(), NumberedWord(24));
  EXPECT_EQ(history.back(), NumberedWord(5));
  // A word already there moves to the top.
  Type(QString::fromStdString(NumberedWord(10)));
  history = History();
  EXPECT_EQ(history.size(), 20u);
  EXPECT_EQ(history.front(), NumberedWord(10));
  EXPECT_EQ(std::count(history.begin(), history.end(), NumberedWord(10)), 1);
}

TEST_F(LookupTest, ClickingARowShowsItAndTakesItIntoTheEntryField) {
  ClickRow(3);
  EXPECT_EQ(Selected(), 3);
  EXPECT_EQ(Article(), "a strip");
  EXPECT_EQ(EntryText(), "band");
  EXPECT_EQ(History(), std::vector<std::string>{"band"});
  // The arrow keys select the next row the same way.
  QTest::keyClick(List(), Qt::Key_Down);
  EXPECT_EQ(Selected(), 4);
  EXPECT_EQ(Article(), "a dressing");
  EXPECT_EQ(EntryText(), "bandage");
  EXPECT_EQ(History(), (std::vector<std::string>{"bandage", "band"}));
}

TEST_F(LookupTest, SelectingTheRowOfTheLastLookupOnlyShowsItsArticle) {
  Type("date");
  Dlg().m_wordCombo.SetWindowText(u"typed");
  Dlg().m_article.SetWindowText(u"");
  // The selection change of row 6 ("date"), as the list reports it.
  ItemChange change;
  change.header = {IDC_WORD_LIST, LVN_ITEMCHANGED};
  change.item = 6;
  change.changed = LVIF_STATE;
  change.newState = LVIS_SELECTED;
  std::intptr_t result = -1;
  EXPECT_TRUE(Dlg().HandleNotify(change.header, result));
  EXPECT_EQ(Article(), "a sweet fruit");
  EXPECT_EQ(EntryText(), "typed");
  EXPECT_EQ(History(), std::vector<std::string>{"date"});
  // A deselection is no lookup.
  Dlg().m_article.SetWindowText(u"");
  change.newState = 0;
  change.oldState = LVIS_SELECTED;
  Dlg().HandleNotify(change.header, result);
  EXPECT_EQ(Article(), "");
}

TEST_F(LookupTest, TypingInTheWordListFindsFromTheFocusedRowAndWraps) {
  ClickRow(5);
  List()->setFocus();
  QTest::keyClicks(List(), "ba");
  EXPECT_EQ(Selected(), 2);
  EXPECT_EQ(Article(), "a long fruit");
  EXPECT_FALSE(g_lookupBusy);
}

TEST_F(LookupTest, PickingAHistoryEntryMovesItToTheTopAndShowsIt) {
  for (const char* word : {"fig", "date", "apple"}) Type(word);
  ASSERT_EQ(History(), (std::vector<std::string>{"apple", "date", "fig"}));
  PickHistory(2);
  EXPECT_EQ(Selected(), 7);
  EXPECT_EQ(Article(), "a soft fruit");
  EXPECT_EQ(History(), (std::vector<std::string>{"fig", "apple", "date"}));
  EXPECT_EQ(Dlg().m_wordCombo.GetCurSel(), 0);
  EXPECT_EQ(EntryText(), "fig");
}

TEST_F(LookupTest, AHistoryEntryThatNoLongerNamesAHeadwordLeavesTheHistory) {
  // A word kept from another dictionary, say.
  Dlg().m_wordCombo.AddString(u"banjo");
  Dlg().m_wordCombo.AddString(u"aardvark");
  PickHistory(0);
  // "banjo" finds the row after "bandage": "cherry".
  EXPECT_EQ(Selected(), 5);
  EXPECT_EQ(History(), std::vector<std::string>{"aardvark"});
  // One that finds nothing changes nothing.
  Dlg().m_article.SetWindowText(u"kept");
  PickHistory(0);
  EXPECT_EQ(Article(), "kept");
  EXPECT_EQ(History(), std::vector<std::string>{"aardvark"});
}

TEST_F(LookupTest, EscapeAndEnterLeaveTheWindowOpenAndPickNothing) {
  Type("fig");
  Type("date");
  for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
    QTest::keyClick(Entry(), key);
    QTest::keyClick(List(), key);
  }
  EXPECT_TRUE(Dlg().IsRunning());
  EXPECT_TRUE(Dlg().Frame()->isVisible());
  EXPECT_EQ(History(), (std::vector<std::string>{"date", "fig"}));
  EXPECT_EQ(Article(), "a sweet fruit");
}

TEST_F(LookupTest, OpeningADictionaryWithAHistoryLooksUpItsFirstWord) {
  WriteHistory(m_profile, u"Other", {u"apricot", u"fig"});
  Write(NamedFruit("Other"), "other.pdb");
  Type("cherry");
  Dlg().ExchangeData(true);
  Dlg().OpenDictionary(m_dir.File("other.pdb"));
  EXPECT_EQ(U8(Dlg().GetWindowText()), "Other - Vocari");
  EXPECT_EQ(History(), (std::vector<std::string>{"apricot", "fig"}));
  EXPECT_EQ(Selected(), 1);
  EXPECT_EQ(Article(), "a stone fruit");
  EXPECT_EQ(EntryText(), "apricot");
  // The history of the dictionary closed went to the profile.
  EXPECT_EQ(ReadHistory(m_profile, u"Fruit"), std::vector<std::u16string>{u"cherry"});
}

TEST_F(LookupTest, AFailedOpenLeavesAnEmptyWindowThatSaysWhy) {
  Type("fig");
  WriteFile(Bytes(100, 'x'), "broken.pdb");
  EXPECT_FALSE(Dlg().OpenDictionary(m_dir.File("broken.pdb")));
  EXPECT_FALSE(Dlg().m_dictionary.IsOpen());
  EXPECT_EQ(Dlg().m_wordList.GetItemCount(), 0);
  // The text vocari-dict info gives, under the file's name.
  const std::string notice =
      "broken.pdb: not a dictionary: creator is not VOCA\r\n\r\nChoose another dictionary from the File "
      "menu.";
  EXPECT_EQ(Article(), notice);
  EXPECT_EQ(EntryText(), "");
  EXPECT_EQ(U8(Dlg().GetWindowText()), "Vocari");
  EXPECT_TRUE(History().empty());
  // No lookup takes the reason away.
  Type("fig");
  EXPECT_EQ(Article(), notice);
}

// ---- the entry field's limit ----

// A headword longer than the entry field's 64 units, between apple and
// cherry.
const std::string kLongWord = "banana" + std::string(94, 'x');

class LongHeadwordTest : public WindowTest {
 protected:
  void SetUp() override {
    TestDictionary d;
    d.name = "Long";
    d.pages = {{{{"apple", "a round fruit"}, {kLongWord, "a long word"}, {"cherry", "a small fruit"}}, {}}};
    Write(d);
    Start();
  }
};

TEST_F(LongHeadwordTest, WhatTheProgramPutsInTheFieldGoesInWhole) {
  ASSERT_EQ(kLongWord.size(), 100u);
  // A row clicked in the list.
  ClickRow(1);
  EXPECT_EQ(Article(), "a long word");
  EXPECT_EQ(EntryText(), kLongWord);
  EXPECT_EQ(History(), std::vector<std::string>{kLongWord});
  // A row reached with the arrow keys.
  ClickRow(2);
  EXPECT_EQ(EntryText(), "cherry");
  QTest::keyClick(List(), Qt::Key_Up);
  EXPECT_EQ(Selected(), 1);
  EXPECT_EQ(EntryText(), kLongWord);
  // A history entry selected.
  Dlg().m_wordCombo.SetWindowText(u"");
  ASSERT_EQ(Dlg().m_wordCombo.SetCurSel(0), 0);
  EXPECT_EQ(EntryText(), kLongWord);
}

// What the user puts in may not take the text past 64 units: typed and
// pasted text is cut to fit, and a text the program made longer takes
// nothing more (what the input replaces goes all the same).
TEST_F(LongHeadwordTest, TypingAndPastingStopAtTheLimit) {
  enum class Input { Keys, PasteKey, PasteCommand };
  const std::string a60(60, 'a'), b100(100, 'b');
  const std::string face = "\xF0\x9F\x98\x80";  // U+1F600, two units
  const struct {
    const char* name;
    std::string before;
    int selectionStart, selectionLength;  // length 0: the cursor at the start
    Input input;
    std::string text, after;
  } cases[] = {
      {"typing into an empty field", "", 0, 0, Input::Keys, std::string(70, 'q'), std::string(64, 'q')},
      {"pasting into an empty field", "", 0, 0, Input::PasteKey, std::string(100, 'p'), std::string(64, 'p')},
      {"pasting at the end", a60, 60, 0, Input::PasteKey, "0123456789", a60 + "0123"},
      {"pasting in the middle", a60, 30, 0, Input::PasteKey, "0123456789",
       std::string(30, 'a') + "0123" + std::string(30, 'a')},
      {"the Edit menu's Paste", a60, 60, 0, Input::PasteCommand, "0123456789", a60 + "0123"},
      {"typing at the limit", std::string(64, 'a'), 64, 0, Input::Keys, "z", std::string(64, 'a')},
      {"typing onto a longer text", b100, 100, 0, Input::Keys, "zz", b100},
      {"pasting onto a longer text", b100, 50, 0, Input::PasteKey, "zz", b100},
      {"typing over part of a longer text", b100, 0, 40, Input::Keys, "k", "k" + std::string(60, 'b')},
      {"pasting over part of a longer text", b100, 0, 40, Input::PasteKey, std::string(10, 'z'),
       std::string(4, 'z') + std::string(60, 'b')},
      {"pasting over too much of it to fit", b100, 0, 30, Input::PasteKey, "zz", std::string(70, 'b')},
      {"pasting over all of it", b100, 0, 100, Input::PasteKey, std::string(100, 'z'), std::string(64, 'z')},
      {"a character of two units with one unit left", std::string(63, 'a'), 63, 0, Input::PasteKey, face,
       std::string(63, 'a')},
      {"a character of two units that fits", std::string(61, 'a'), 61, 0, Input::PasteKey, face + "x",
       std::string(61, 'a') + face + "x"},
      {"deleting from a longer text", b100, 100, 0, Input::Keys, "\b", std::string(99, 'b')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Dlg().m_wordCombo.SetWindowText(U16(c.before));
    ASSERT_EQ(EntryText(), c.before);
    Entry()->setFocus();
    if (c.selectionLength > 0) {
      Entry()->setSelection(c.selectionStart, c.selectionLength);
    } else {
      Entry()->setCursorPosition(c.selectionStart);
    }
    switch (c.input) {
      case Input::Keys:
        if (c.text == "\b") {
          QTest::keyClick(Entry(), Qt::Key_Backspace);
        } else {
          QTest::keyClicks(Entry(), QString::fromStdString(c.text));
        }
        break;
      case Input::PasteKey:
        QGuiApplication::clipboard()->setText(QString::fromStdString(c.text));
        QTest::keySequence(Entry(), QKeySequence::Paste);
        break;
      case Input::PasteCommand:
        QGuiApplication::clipboard()->setText(QString::fromStdString(c.text));
        Dlg().DispatchCommand(ID_EDIT_PASTE);
        break;
    }
    EXPECT_EQ(EntryText(), c.after);
    EXPECT_FALSE(g_lookupBusy);
  }
  // A text cut to fit is looked up as it stands in the field.
  Paste(QString::fromStdString(kLongWord));
  EXPECT_EQ(EntryText(), kLongWord.substr(0, 64));
  EXPECT_EQ(Selected(), 1);
  EXPECT_EQ(Article(), "a long word");
  EXPECT_TRUE(History().empty());
}

}  // namespace
