// The window on the desktop: the File menu's copies of one dictionary, the
// word restored at start, where the keyboard focus goes after a menu, the
// keys (Home and End, mnemonics, Ctrl+Q, F1, the shortcut labels) and where
// the word list scrolls to while typing.
#include <QApplication>
#include <QMenuBar>
#include <QScrollBar>
#include <set>

#include "app/resource.h"
#include "tests/window_test_support.h"

namespace {

QMenuBar* Bar(CDictionaryDlg& dlg) { return dlg.Frame()->findChild<QMenuBar*>(); }

// The menu bar's button of popup `index`, clicked as the user does.
void ClickBarButton(CDictionaryDlg& dlg, int index) {
  QMenuBar* bar = Bar(dlg);
  QAction* button = bar->actions().value(index);
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(button).center());
}

QMenu* OpenMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

// The window active again after a popup or a box, as a window manager
// leaves it: the offscreen platform leaves the one that closed active, and
// the window's shortcuts and mnemonics wait for the window to be active.
void Reactivate(CDictionaryDlg& dlg) { QApplication::setActiveWindow(dlg.Frame()); }

// ---- the File menu with copies of one dictionary ----

TEST_F(WindowTest, CopiesOfADictionaryAreToldApartByTheirFiles) {
  const std::string first = Write(NamedFruit("Fruit"), "a.pdb");
  const std::string copy = Write(NamedFruit("Fruit"), "b.pdb");
  Write(NamedFruit("Other"), "c.pdb");
  Start();
  struct Expected {
    const char* text;
    bool checked;
  };
  const auto check = [&](const std::vector<Expected>& expected) {
    CMenu& file = OpenPopup(0);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(U8(file.GetMenuString(static_cast<int>(i))), expected[i].text);
      EXPECT_EQ(file.IsItemChecked(static_cast<int>(i)), expected[i].checked);
    }
    ClosePopup(file);
  };
  ASSERT_EQ(Dlg().m_dictionary.GetPath(), first);
  check({{"Fruit (a.pdb)", true}, {"Fruit (b.pdb)", false}, {"Other", false}});

  Type("fig");
  Command(0, ID_FIRST_DICTIONARY + 1);
  EXPECT_EQ(Dlg().m_dictionary.GetPath(), copy);
  check({{"Fruit (a.pdb)", false}, {"Fruit (b.pdb)", true}, {"Other", false}});

  // The open file chosen again is not opened again, which would look up its
  // history's first word, "fig".
  Type("ap");
  Command(0, ID_FIRST_DICTIONARY + 1);
  EXPECT_EQ(EntryText(), "ap");
  EXPECT_EQ(Selected(), 0);
}

TEST_F(WindowTest, AnAmpersandInADictionarysNameIsShownAsItIs) {
  Write(NamedFruit("Salt & Pepper"), "a.pdb");
  Write(NamedFruit("R&D"), "b.pdb");
  Write(NamedFruit("R&D"), "c.pdb");
  Start();
  CMenu& file = OpenPopup(0);
  // What the menu shows: its text without the mnemonic marks.
  const std::string shown[] = {"Salt & Pepper", "R&D (b.pdb)", "R&D (c.pdb)"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(file.ActionAt(i)->iconText().toStdString(), shown[i]);
  }
  ClosePopup(file);
}

// ---- the keyboard focus after a menu ----

enum class Control { EntryField, WordList, Article };
enum class MenuEnd { Escape, MouseChoice };

struct FocusCase {
  const char* name;
  Control control;
  MenuEnd end;
};

class MenuFocusTest : public WindowTest, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(MenuFocusTest, TheFocusReturnsToTheControlThatHadIt) {
  const FocusCase& c = GetParam();
  Write(NamedFruit("Fruit"), "a.pdb");
  Write(NamedFruit("Other"), "b.pdb");
  Start();
  Type("cherry");
  // The entry field's focus is its combo box's.
  QWidget* control = Dlg().m_wordCombo.Widget();
  if (c.control == Control::WordList) control = List();
  if (c.control == Control::Article) control = Dlg().m_article.Widget();
  control->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), control);

  ClickBarButton(Dlg(), 0);
  QMenu* menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  if (c.end == MenuEnd::Escape) {
    QTest::keyClick(menu, Qt::Key_Escape);
  } else {
    QAction* other = menu->actions().value(1);
    ASSERT_NE(other, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(other).center());
  }
  QApplication::processEvents();
  EXPECT_EQ(OpenMenu(), nullptr);
  // The window's focus is the control's again, not the menu bar's.
  EXPECT_EQ(Dlg().Frame()->focusWidget(), control);
  // The window active again, the keys go to the control: no mnemonic opens
  // a menu.
  Reactivate(Dlg());
  ASSERT_EQ(QApplication::focusWidget(), control);
  QTest::keyClicks(QApplication::focusWidget(), "efig");
  EXPECT_EQ(OpenMenu(), nullptr);
  // The other dictionary chosen opens with an empty entry field.
  if (c.control == Control::EntryField) {
    EXPECT_EQ(EntryText(), c.end == MenuEnd::Escape ? "cherryefig" : "efig");
  }
  if (c.control == Control::WordList) {
    EXPECT_EQ(Selected(), 7);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MenuFocusTest,
                         ::testing::Values(FocusCase{"EntryEscape", Control::EntryField, MenuEnd::Escape},
                                           FocusCase{"ListEscape", Control::WordList, MenuEnd::Escape},
                                           FocusCase{"ArticleEscape", Control::Article, MenuEnd::Escape},
                                           FocusCase{"EntryMouse", Control::EntryField, MenuEnd::MouseChoice},
                                           FocusCase{"ListMouse", Control::WordList, MenuEnd::MouseChoice}),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- the word restored at start ----

// 500 rows, w00000 to w00499: far more than the list shows.
class LongListTest : public WindowTest {
 protected:
  void SetUp() override { Write(NumberedDictionary(10, 50), "numbers.pdb"); }
  int Top() { return Dlg().m_wordList.GetTopIndex(); }
  int PerPage() { return Dlg().m_wordList.GetCountPerPage(); }
};

TEST_F(LongListTest, TheRestoredWordIsSelectedInViewAndTypingReplacesIt) {
  m_profile.WriteString(u"Dictionary", u"Name", U16(m_dir.File("numbers.pdb")));
  WriteHistory(m_profile, u"Test", {u"w00400"});
  Start();
  EXPECT_EQ(Selected(), 400);
  EXPECT_TRUE(RowVisible(400));
  EXPECT_EQ(EntryText(), "w00400");
  EXPECT_EQ(Entry()->selectedText().toStdString(), "w00400");
  ASSERT_EQ(QApplication::focusWidget(), Dlg().m_wordCombo.Widget());
  QTest::keyClicks(QApplication::focusWidget(), "w0012");
  EXPECT_EQ(EntryText(), "w0012");
  EXPECT_EQ(Selected(), 120);
}

// ---- where the list scrolls to ----

TEST_F(LongListTest, ARowBroughtIntoViewStandsAThirdFromTheTop) {
  Start();
  const int perPage = PerPage();
  ASSERT_GE(perPage, 6);
  const int third = perPage / 3;
  struct Case {
    const char* typed;
    int row;
    int top;  // the list's first row afterwards; -1: where it was, -2: its last place
  };
  const Case cases[] = {
      {"w00200", 200, 200 - third},  // below the rows shown
      {"w00201", 201, -1},           // already in view: the list stays
      {"w002", 200, -1},             // the same
      {"w00100", 100, 100 - third},  // above the rows shown
      {"w00001", 1, 0},              // near the top: the list's start
      {"w00499", 499, -2},           // near the end: the list's end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const int before = Top();
    Paste(c.typed);
    EXPECT_EQ(Selected(), c.row);
    EXPECT_TRUE(RowVisible(c.row));
    if (c.top == -2) {
      EXPECT_EQ(List()->verticalScrollBar()->value(), List()->verticalScrollBar()->maximum());
    } else {
      EXPECT_EQ(Top(), c.top < 0 ? before : c.top);
    }
  }
}

// ---- keys ----

TEST_F(LongListTest, HomeAndEndGoToTheFirstAndTheLastRow) {
  Start();
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int row;
  };
  const Case cases[] = {
      {Qt::Key_End, Qt::NoModifier, 499},
      {Qt::Key_Home, Qt::NoModifier, 0},
      {Qt::Key_End, Qt::ControlModifier, 499},
      {Qt::Key_Home, Qt::ControlModifier, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    ClickRow(250);
    List()->setFocus();
    QTest::keyClick(List(), c.key, c.modifiers);
    EXPECT_EQ(Selected(), c.row);
    EXPECT_TRUE(RowVisible(c.row));
    EXPECT_EQ(EntryText(), NumberedWord(c.row));
  }
}

class KeyTest : public WindowTest {
 protected:
  void SetUp() override {
    Write(NamedFruit("Fruit"), "a.pdb");
    Start();
  }
  // The index of the menu bar's popup that holds the command.
  int PopupOf(int id) {
    for (int i = 0; i < Dlg().m_menuBarMenu->GetMenuItemCount(); ++i) {
      CMenu& popup = OpenPopup(i);
      const bool holds = Position(popup, id) >= 0;
      ClosePopup(popup);
      if (holds) return i;
    }
    return -1;
  }
};

TEST_F(KeyTest, EveryMenuHasAMnemonicOfItsOwn) {
  const QList<QAction*> buttons = Bar(Dlg())->actions();
  ASSERT_GE(buttons.size(), 4);
  std::set<QChar> letters;
  for (int i = 0; i < buttons.size(); ++i) {
    const QString text = buttons[i]->text();
    SCOPED_TRACE(text.toStdString());
    const qsizetype amp = text.indexOf('&');
    ASSERT_GE(amp, 0);
    ASSERT_LT(amp + 1, text.size());
    const QChar letter = text[amp + 1].toLower();
    EXPECT_TRUE(letters.insert(letter).second) << "shared mnemonic";
    // Alt and the letter open that menu.
    Entry()->setFocus();
    QTest::keyClick(Entry(), letter.unicode(), Qt::AltModifier);
    QMenu* open = OpenMenu();
    EXPECT_EQ(open, Dlg().m_menuBarMenu->GetSubMenu(i)->Menu());
    if (open != nullptr) QTest::keyClick(open, Qt::Key_Escape);
    QApplication::processEvents();
    Reactivate(Dlg());
  }
}

TEST_F(KeyTest, EditFileAndHelpShowTheirKeys) {
  struct Case {
    int id;
    QKeySequence key;
  };
  const Case cases[] = {
      {ID_QUIT, QKeySequence(Qt::CTRL | Qt::Key_Q)},    {ID_EDIT_CUT, QKeySequence(QKeySequence::Cut)},
      {ID_EDIT_COPY, QKeySequence(QKeySequence::Copy)}, {ID_EDIT_PASTE, QKeySequence(QKeySequence::Paste)},
      {ID_EDIT_FIND, QKeySequence(QKeySequence::Find)}, {ID_PROGRAM_HELP, QKeySequence(Qt::Key_F1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const int index = PopupOf(c.id);
    ASSERT_GE(index, 0);
    CMenu& popup = OpenPopup(index);
    QAction* item = popup.ActionAt(Position(popup, c.id));
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(c.key.isEmpty());
    EXPECT_EQ(item->shortcut(), c.key);
    ClosePopup(popup);
  }
}

TEST_F(KeyTest, CtrlQQuitsAsQuitDoesAndF1OpensTheHelpAsHelpDoes) {
  // No help page in the folder: Help says so, from the menu and from F1.
  AnswerNextMessageBox(QMessageBox::Ok);
  Command(PopupOf(ID_PROGRAM_HELP), ID_PROGRAM_HELP);
  const std::string fromMenu = m_question;
  ASSERT_FALSE(fromMenu.empty());
  Reactivate(Dlg());
  AnswerNextMessageBox(QMessageBox::Ok);
  QTest::keyClick(Entry(), Qt::Key_F1);
  EXPECT_EQ(m_question, fromMenu);

  Reactivate(Dlg());
  AnswerNextMessageBox(QMessageBox::No);
  QTest::keyClick(Entry(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(m_question, "Are you sure you want to unload the application?");
  EXPECT_TRUE(Dlg().IsRunning());
  Reactivate(Dlg());
  AnswerNextMessageBox(QMessageBox::Yes);
  QTest::keyClick(List(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(Dlg().IsRunning());
  EXPECT_EQ(U8(m_profile.ReadString(u"Dictionary", u"Name", u"")), m_dir.File("a.pdb"));
}

}  // namespace
