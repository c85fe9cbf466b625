// The text's size and font (View menu, zoom keys, Ctrl+wheel, Prefs >
// Font..., kept in the profile) and the lookups the article pane starts: a
// click on a {reference}, a double-click on a word, Alt+Left back.
#include <QFontDatabase>
#include <QFontDialog>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QWheelEvent>
#include <QWindow>
#include <cmath>

#include "app/resource.h"
#include "tests/window_test_support.h"

namespace {

// Words whose articles lead to each other, as FreeDict's do, one of them
// on a second line.
TestDictionary BookDictionary() {
  TestDictionary d;
  d.name = "Books";
  d.pages = {
      {{{"bind", "to tie"},
        {"book", "a set of pages\r\nsee: {books}, {storytime book}"},
        {"books", "more than one book"},
        {"bookshop", "where books are sold; see { shop }"},
        {"shop", "a place to buy things, such as books, food and more"},
        {"storytime book", "a book read aloud"},
        {"zebra", "a striped animal"}},
       {}},
  };
  return d;
}

class ViewTest : public WindowTest {
 protected:
  void SetUp() override {
    Write(BookDictionary());
    Start();
  }

  QPlainTextEdit* Pane() { return m_dlg->m_article.Edit(); }
  int Zoom() { return m_dlg->Zoom(); }
  static double NormalPoints() { return QApplication::font().pointSizeF(); }
  double ArticlePoints() { return Pane()->font().pointSizeF(); }
  double ListPoints() { return List()->font().pointSizeF(); }
  double EntryPoints() { return m_dlg->m_wordCombo.Combo()->font().pointSizeF(); }

  // Both panes show their text at the zoom, the entry field at the
  // normal size; the list's rows are as tall as its lines.
  void ExpectZoom(int percent) {
    EXPECT_EQ(Zoom(), percent);
    EXPECT_NEAR(ArticlePoints(), NormalPoints() * percent / 100.0, 0.01);
    EXPECT_NEAR(ListPoints(), NormalPoints() * percent / 100.0, 0.01);
    EXPECT_NEAR(EntryPoints(), NormalPoints(), 0.01);
    EXPECT_EQ(List()->verticalHeader()->defaultSectionSize(), List()->fontMetrics().height() + 4);
  }

  void Wheel(QWidget* viewport, int delta, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
    const QPoint at = viewport->rect().center();
    QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
  }

  // Where the character at `index` of the pane's plain text (LF line
  // breaks) is drawn, in the viewport's coordinates.
  QPoint CharPoint(int index) {
    QTextCursor before(Pane()->document());
    before.setPosition(index);
    QTextCursor after(Pane()->document());
    after.setPosition(index + 1);
    const QRect left = Pane()->cursorRect(before);
    const QRect right = Pane()->cursorRect(after);
    return QPoint((left.left() + right.left()) / 2, left.center().y());
  }
  // The point of character `offset` of the first `text` in the pane.
  QPoint PointOf(const QString& text, int offset = 0) {
    const int at = static_cast<int>(Pane()->toPlainText().indexOf(text));
    EXPECT_GE(at, 0) << text.toStdString();
    return CharPoint(at + offset);
  }
  // Clicks through the window system, as the pointer gives them: a
  // double-click is a press and release, then a press that Qt reports as
  // a double-click too, and a release.
  void Click(const QPoint& point) {
    QTest::mouseClick(Window(), Qt::LeftButton, {}, InWindow(point));
    EXPECT_FALSE(g_lookupBusy);
  }
  void DoubleClick(const QPoint& point) {
    QTest::mouseDClick(Window(), Qt::LeftButton, {}, InWindow(point));
    EXPECT_FALSE(g_lookupBusy);
  }
  QWindow* Window() { return m_dlg->Frame()->windowHandle(); }
  QPoint InWindow(const QPoint& point) { return Pane()->viewport()->mapTo(m_dlg->Frame(), point); }
  void Back() {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_FALSE(g_lookupBusy);
  }

  // Answers the next font dialog with this font.
  void AnswerFontDialog(const QFont& font) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, font] {
      auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      dialog->setCurrentFont(font);
      dialog->accept();
      timer->stop();
      timer->deleteLater();
    });
    timer->start();
  }
};

TEST_F(ViewTest, TheViewMenuFollowsEditAndZooms) {
  EXPECT_EQ(U8(m_dlg->m_menuBarMenu->GetMenuString(kViewPopup)), "&View");
  CMenu& view = OpenPopup(kViewPopup);
  const int ids[] = {ID_VIEW_BACK, 0, ID_VIEW_ZOOM_IN, ID_VIEW_ZOOM_OUT, ID_VIEW_ZOOM_RESET};
  ASSERT_EQ(view.GetMenuItemCount(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(view.GetMenuItemID(i), ids[i]) << i;
  EXPECT_EQ(U8(view.GetMenuString(2)), "Zoom &In\tCtrl++");
  // Nothing to go back to yet, and the text is at its normal size.
  EXPECT_FALSE(view.IsItemEnabled(Position(view, ID_VIEW_BACK)));
  EXPECT_TRUE(view.IsItemEnabled(Position(view, ID_VIEW_ZOOM_IN)));
  EXPECT_FALSE(view.IsItemEnabled(Position(view, ID_VIEW_ZOOM_RESET)));
  Choose(view, ID_VIEW_ZOOM_IN);
  ExpectZoom(110);
  Command(kViewPopup, ID_VIEW_ZOOM_IN);
  Command(kViewPopup, ID_VIEW_ZOOM_OUT);
  ExpectZoom(110);
  Command(kViewPopup, ID_VIEW_ZOOM_RESET);
  ExpectZoom(100);
  // Font... is the Prefs menu's last item; Encoding stays where it was.
  CMenu& prefs = OpenPopup(kPrefsPopup);
  EXPECT_EQ(prefs.GetMenuItemID(prefs.GetMenuItemCount() - 1), ID_CHOOSE_FONT);
  EXPECT_NE(prefs.GetSubMenu(1), nullptr);
  ClosePopup(prefs);
}

TEST_F(ViewTest, ZoomKeysWorkFromEveryPaneInTurn) {
  struct Case {
    QWidget* focus;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int zoom;
  };
  const Case cases[] = {
      {Entry(), Qt::Key_Equal, Qt::ControlModifier, 110},
      {List(), Qt::Key_Plus, Qt::ControlModifier, 120},
      {Pane(), Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier, 130},
      {Pane(), Qt::Key_Minus, Qt::ControlModifier, 120},
      {Entry(), Qt::Key_Minus, Qt::ControlModifier, 110},
      {List(), Qt::Key_0, Qt::ControlModifier, 100},
      {Pane(), Qt::Key_Minus, Qt::ControlModifier, 90},
      {Entry(), Qt::Key_0, Qt::ControlModifier, 100},
  };
  Type("bo");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    c.focus->setFocus();
    QTest::keyClick(c.focus, c.key, c.modifiers);
    ExpectZoom(c.zoom);
  }
  // The keys typed nothing and looked nothing up.
  EXPECT_EQ(EntryText(), "bo");
  EXPECT_EQ(Selected(), 1);
  EXPECT_TRUE(RowVisible(1));
}

TEST_F(ViewTest, CtrlWheelZoomsOverEitherPaneAndAPlainTurnDoesNot) {
  Wheel(Pane()->viewport(), 120);
  ExpectZoom(110);
  Wheel(List()->viewport(), 240);
  ExpectZoom(130);
  Wheel(List()->viewport(), -120);
  ExpectZoom(120);
  Wheel(Pane()->viewport(), -360);
  ExpectZoom(90);
  // A touchpad's small turns add up to a notch.
  Wheel(Pane()->viewport(), 60);
  ExpectZoom(90);
  Wheel(List()->viewport(), 60);
  ExpectZoom(100);
  // Without Ctrl the wheel only scrolls: the pane does not zoom itself.
  Wheel(Pane()->viewport(), 120, Qt::NoModifier);
  Wheel(List()->viewport(), -120, Qt::NoModifier);
  ExpectZoom(100);
}

TEST_F(ViewTest, TheZoomStopsAtItsBounds) {
  for (int i = 0; i < 40; ++i) QTest::keyClick(Entry(), Qt::Key_Equal, Qt::ControlModifier);
  ExpectZoom(CDictionaryDlg::kMaxZoom);
  EXPECT_FALSE(OpenPopup(kViewPopup).IsItemEnabled(2));
  ClosePopup(*m_dlg->m_menuBarMenu->GetSubMenu(kViewPopup));
  Wheel(Pane()->viewport(), 120 * 1000);
  ExpectZoom(CDictionaryDlg::kMaxZoom);
  Wheel(List()->viewport(), -120 * 1000);
  ExpectZoom(CDictionaryDlg::kMinZoom);
  CMenu& view = OpenPopup(kViewPopup);
  EXPECT_TRUE(view.IsItemEnabled(2));
  EXPECT_FALSE(view.IsItemEnabled(3));
  ClosePopup(view);
  QTest::keyClick(Entry(), Qt::Key_Minus, Qt::ControlModifier);
  ExpectZoom(CDictionaryDlg::kMinZoom);
}

TEST_F(ViewTest, ZoomAndFontComeBackFromTheProfile) {
  // A family that is not the desktop's, where there is one.
  const QStringList families = QFontDatabase::families();
  ASSERT_FALSE(families.isEmpty());
  QString family = families.front();
  for (const QString& f : families) {
    if (f != QApplication::font().family() && QFontDatabase::isSmoothlyScalable(f)) {
      family = f;
      break;
    }
  }
  QFont chosen(family);
  chosen.setPointSize(14);
  AnswerFontDialog(chosen);
  Command(kPrefsPopup, ID_CHOOSE_FONT);
  EXPECT_EQ(U8(m_dlg->TextFont().family), family.toStdString());
  EXPECT_EQ(m_dlg->TextFont().pointSize, 14);
  EXPECT_EQ(Pane()->font().family(), family);
  EXPECT_EQ(List()->font().family(), family);
  EXPECT_EQ(m_dlg->m_wordCombo.Combo()->font().family(), family);
  EXPECT_NEAR(EntryPoints(), 14, 0.01);
  Command(kViewPopup, ID_VIEW_ZOOM_IN);
  Command(kViewPopup, ID_VIEW_ZOOM_IN);
  EXPECT_NEAR(ArticlePoints(), 14 * 1.2, 0.01);
  m_dlg->CloseRequested();
  m_dlg.reset();

  EXPECT_EQ(m_profile.ReadInt(u"View", u"Zoom", 0), 120);
  EXPECT_EQ(U8(m_profile.ReadString(u"View", u"FontFamily", u"")), family.toStdString());
  EXPECT_EQ(m_profile.ReadInt(u"View", u"FontSize", 0), 14);
  Start();
  EXPECT_EQ(Zoom(), 120);
  EXPECT_EQ(Pane()->font().family(), family);
  EXPECT_EQ(List()->font().family(), family);
  EXPECT_NEAR(ArticlePoints(), 14 * 1.2, 0.01);
  EXPECT_NEAR(ListPoints(), 14 * 1.2, 0.01);
  EXPECT_NEAR(EntryPoints(), 14, 0.01);
}

TEST_F(ViewTest, WhatTheProfileSaysOfZoomAndFontIsHeldToBounds) {
  struct Case {
    int zoom;
    int expectedZoom;
    std::u16string family;
    std::string expectedFamily;
    int size;
    int expectedSize;
  };
  const Case cases[] = {
      {100000, CDictionaryDlg::kMaxZoom, u"Sans", "Sans", 100000, 96},
      {-5, CDictionaryDlg::kMinZoom, std::u16string(5000, u'x'), "", -7, 0},
      {INT32_MIN, CDictionaryDlg::kMinZoom, u"Bad\nName", "", 1, 4},
      {125, 130, u"", "", 0, 0},
      {114, 110, u"Serif", "Serif", 12, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    m_dlg.reset();
    MemoryProfileStore profile;
    profile.WriteInt(u"View", u"Zoom", c.zoom);
    profile.WriteString(u"View", u"FontFamily", c.family);
    profile.WriteInt(u"View", u"FontSize", c.size);
    profile.WriteInt(u"View", u"FontWeight", 5000);
    Start(&profile);
    EXPECT_EQ(Zoom(), c.expectedZoom);
    EXPECT_EQ(U8(m_dlg->TextFont().family), c.expectedFamily);
    EXPECT_EQ(m_dlg->TextFont().pointSize, c.expectedSize);
    EXPECT_EQ(m_dlg->TextFont().weight, 1000);
    const double points = (c.expectedSize > 0 ? c.expectedSize : NormalPoints()) * c.expectedZoom / 100.0;
    EXPECT_NEAR(ArticlePoints(), points, 0.01);
    EXPECT_NEAR(ListPoints(), points, 0.01);
    m_dlg.reset();
  }
}

TEST_F(ViewTest, AClickOnAReferenceLooksItUpAsIfTyped) {
  struct Case {
    const char* from;    // the word looked up first
    const char* target;  // the text clicked
    int offset;          // the character of it clicked
    const char* shown;   // the headword looked up
  };
  const Case cases[] = {
      {"book", "{books}", 0, "books"},  // the opening brace
      {"book", "{books}", 3, "books"},  // inside
      {"book", "{books}", 6, "books"},  // the closing brace
      {"book", "{storytime book}", 12, "storytime book"},
      {"bookshop", "{ shop }", 3, "shop"},  // spaces trimmed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + std::to_string(c.offset));
    Type(c.from);
    Click(PointOf(c.target, c.offset));
    EXPECT_EQ(EntryText(), c.shown);
    EXPECT_EQ(U8(m_dlg->m_wordList.GetItemText(Selected())), c.shown);
    EXPECT_EQ(History().front(), c.shown);
    // The article is the reference's, as typing shows it.
    EXPECT_EQ(Article(), U8(*m_dlg->m_dictionary.GetArticle(Selected())));
  }
}

TEST_F(ViewTest, AClickBesideAReferenceLooksNothingUp) {
  Type("book");
  const std::string article = Article();
  const QPoint besides[] = {PointOf("see"), PointOf(", {st"), PointOf("set of"),
                            // Past the end of the line that ends in a reference.
                            PointOf("book}", 4) + QPoint(60, 0)};
  for (const QPoint& point : besides) {
    SCOPED_TRACE(point.x());
    Click(point);
    EXPECT_EQ(EntryText(), "book");
    EXPECT_EQ(Article(), article);
  }
}

TEST_F(ViewTest, ADoubleClickOnAWordLooksItUp) {
  Paste("bookshop");
  DoubleClick(PointOf("sold", 1));
  EXPECT_EQ(EntryText(), "sold");
  // No headword begins with it: the nearest one is shown, as when typed.
  EXPECT_EQ(U8(m_dlg->m_wordList.GetItemText(Selected())), "storytime book");
  EXPECT_EQ(Article(), "a book read aloud");
  DoubleClick(PointOf("book", 2));
  EXPECT_EQ(EntryText(), "book");
  EXPECT_EQ(Selected(), 1);
  EXPECT_EQ(History(), (std::vector<std::string>{"book", "bookshop"}));
  // A double-click on a reference is the click's lookup alone: its second
  // click does not look up the word that lands under it in the new text.
  Paste("bookshop");
  DoubleClick(PointOf("{ shop }", 3));
  EXPECT_EQ(EntryText(), "shop");
  EXPECT_EQ(Article(), "a place to buy things, such as books, food and more");
  // On no word: nothing.
  // Beside the end of the line, and on a space.
  DoubleClick(QPoint(Pane()->viewport()->width() - 4, PointOf("more").y()));
  EXPECT_EQ(m_dlg->m_article.GetClickChar(), -1);
  DoubleClick(PointOf(", food", 1));
  EXPECT_EQ(EntryText(), "shop");
}

TEST_F(ViewTest, AltLeftGoesBackDownTheHistory) {
  Type("zebra");
  Type("book");
  Click(PointOf("{storytime book}", 3));
  ASSERT_EQ(History(), (std::vector<std::string>{"storytime book", "book", "zebra"}));
  const std::vector<std::string> history = History();
  struct Step {
    const char* shown;
    int row;
  };
  const Step steps[] = {{"book", 1}, {"zebra", 6}, {"zebra", 6}};  // the last: nothing further back
  for (const Step& step : steps) {
    SCOPED_TRACE(step.shown);
    Back();
    EXPECT_EQ(EntryText(), step.shown);
    EXPECT_EQ(Selected(), step.row);
    EXPECT_EQ(Article(), U8(*m_dlg->m_dictionary.GetArticle(step.row)));
    // Going back leaves the history's order alone.
    EXPECT_EQ(History(), history);
  }
  EXPECT_FALSE(OpenPopup(kViewPopup).IsItemEnabled(0));
  ClosePopup(*m_dlg->m_menuBarMenu->GetSubMenu(kViewPopup));
  // Another lookup starts again from the top: back is the latest entry
  // before it, from the list too.
  ClickRow(0);
  EXPECT_EQ(History().front(), "bind");
  List()->setFocus();
  Back();
  EXPECT_EQ(EntryText(), "storytime book");
  // A partly typed word is no entry of the history: back is the latest.
  Type("sh");
  Back();
  EXPECT_EQ(EntryText(), "bind");
  EXPECT_EQ(Article(), "to tie");
}

TEST(ReferenceAtTest, FindsTheBracedTextAroundACharacter) {
  struct Case {
    std::u16string text;
    int at;
    std::u16string reference;
  };
  const std::u16string see = u"see: {books}, {storytime book}";
  const Case cases[] = {
      {see, 5, u"books"},
      {see, 11, u"books"},
      {see, 12, u""},  // the comma after it
      {see, 0, u""},
      {see, 20, u"storytime book"},
      {see, static_cast<int>(see.size()) - 1, u"storytime book"},
      {see, static_cast<int>(see.size()), u""},
      {see, -1, u""},
      {u"{ a  b }", 4, u"a  b"},
      {u"{}", 0, u""},
      {u"{unclosed", 3, u""},
      {u"closed}", 2, u""},
      {u"{one\r\nline}", 7, u""},  // a reference stays on its line
      {u"{one\r\nline}", 1, u""},
      {u"{a {b} c}", 4, u"b"},
      {u"{a {b} c}", 1, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.text) + " @" + std::to_string(c.at));
    EXPECT_EQ(U8(CDictionaryDlg::ReferenceAt(c.text, c.at)), U8(c.reference));
  }
}

}  // namespace
