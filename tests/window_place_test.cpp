// The window's place across runs: the frame state and the four numbers kept
// in the profile, the maximised state, the minimum size, and the rule that
// brings a place no screen shows back onto one.
#include "app/window_place.h"

#include <QGuiApplication>
#include <QScreen>
#include <climits>
#include <cstdlib>

#include "tests/window_test_support.h"

namespace {

// ---- the rule, over screen rectangles ----

TEST(PlaceOnScreens, APlaceNoScreenShowsWholeGoesOntoTheNearestScreen) {
  const Rect laptop{0, 0, 1280, 900};
  const Rect left{-1920, 0, 0, 1080};
  const Rect right{1280, 0, 3840, 1440};
  struct Case {
    const char* name;
    Rect frame;
    std::vector<Rect> screens;
    Rect expected;
  };
  const Case cases[] = {
      {"on the screen: unchanged", {100, 170, 900, 770}, {laptop}, {100, 170, 900, 770}},
      {"filling the screen exactly: unchanged", laptop, {laptop}, laptop},
      {"across two screens side by side: unchanged",
       {1000, 100, 1800, 700},
       {laptop, right},
       {1000, 100, 1800, 700}},
      {"on the screen left of the primary: unchanged",
       {-1800, 50, -1000, 650},
       {laptop, left},
       {-1800, 50, -1000, 650}},
      {"left 2000 on a 1280 screen: back at its right edge",
       {2000, 100, 2800, 700},
       {laptop},
       {480, 100, 1280, 700}},
      {"off the bottom: raised just enough", {100, 800, 900, 1400}, {laptop}, {100, 300, 900, 900}},
      {"off the top and left: lowered and moved right", {-50, -30, 750, 570}, {laptop}, {0, 0, 800, 600}},
      {"larger than the screen: made the screen's size", {-10, -10, 2000, 1200}, {laptop}, laptop},
      {"beyond the right screen: onto it, the nearest",
       {5000, 200, 5800, 800},
       {laptop, right},
       {3040, 200, 3840, 800}},
      {"beyond the left screen: onto it", {-4000, 10, -3200, 610}, {laptop, left}, {-1920, 10, -1120, 610}},
      {"below both, overlapping the right one more: onto it",
       {1000, 900, 1800, 1500},
       {laptop, right},
       {1280, 840, 2080, 1440}},
      {"a gap between two screens: onto the one it overlaps most",
       {1200, 0, 1400, 100},
       {laptop, {1300, 0, 2000, 900}},
       {1300, 0, 1500, 100}},
      {"as far from two screens: the one listed first",
       {1280, 1000, 1380, 1100},
       {{0, 0, 1280, 900}, {1380, 0, 2660, 900}},
       {1180, 800, 1280, 900}},
      {"two mirrored screens: still checked as one",
       {1000, 100, 1800, 700},
       {laptop, laptop},
       {480, 100, 1280, 700}},
      {"the extremes of 32 bits: the screen's size, on it",
       {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
       {laptop},
       laptop},
      {"far off at the extremes: onto the screen",
       {INT_MAX - 100, INT_MIN, INT_MAX, INT_MIN + 100},
       {laptop},
       {1180, 0, 1280, 100}},
      {"no screens to go by: unchanged", {2000, 100, 2800, 700}, {}, {2000, 100, 2800, 700}},
      {"only empty screens: unchanged",
       {2000, 100, 2800, 700},
       {{0, 0, 0, 0}, {5, 5, 5, 900}},
       {2000, 100, 2800, 700}},
      {"an empty frame: unchanged", {2000, 100, 2000, 700}, {laptop}, {2000, 100, 2000, 700}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlaceOnScreens(c.frame, c.screens), c.expected);
  }
}

// ---- the window ----

Rect PrimaryArea() {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  return {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
}

class PlaceTest : public WindowTest {
 protected:
  void SetUp() override { Write(FruitDictionary()); }
  // Closed as the window manager closes it, then started again.
  CDictionaryDlg& Restart() {
    Dlg().Frame()->close();
    EXPECT_FALSE(Dlg().IsRunning());
    return Start();
  }
  QRect Inside() { return Dlg().Frame()->geometry(); }
  bool WaitForSize(const QSize& size) {
    return QTest::qWaitFor([&] { return Inside().size() == size; }, 2000);
  }
};

TEST_F(PlaceTest, ThePlaceAndSizeComeBackExactlyRunAfterRun) {
  const Rect screen = PrimaryArea();
  CDictionaryDlg& dlg = Start();
  dlg.Frame()->resize(500, 400);
  dlg.Frame()->move(screen.left + 37, screen.top + 41);
  const QRect left = Inside();
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    Restart();
    EXPECT_EQ(Inside(), left);
    EXPECT_FALSE(Dlg().IsMaximized());
  }
  // The four numbers are written beside the frame state: the frame's
  // corner, the size inside it, not maximised.
  EXPECT_FALSE(m_profile.ReadString(u"View", u"WindowState", u"").empty());
  EXPECT_EQ(m_profile.ReadInt(u"View", u"WindowLeft", -1), Dlg().Frame()->frameGeometry().left());
  EXPECT_EQ(m_profile.ReadInt(u"View", u"WindowTop", -1), Dlg().Frame()->frameGeometry().top());
  EXPECT_EQ(m_profile.ReadInt(u"View", u"WindowWidth", -1), 500);
  EXPECT_EQ(m_profile.ReadInt(u"View", u"WindowHeight", -1), 400);
  EXPECT_EQ(m_profile.ReadInt(u"View", u"WindowMaximized", -1), 0);
}

TEST_F(PlaceTest, AWindowClosedMaximisedComesBackMaximisedAndUnMaximisesToItsSize) {
  const Rect screen = PrimaryArea();
  CDictionaryDlg& dlg = Start();
  dlg.Frame()->resize(450, 350);
  dlg.Frame()->move(screen.left + 20, screen.top + 30);
  const QRect normal = Inside();
  dlg.Frame()->showMaximized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Dlg().IsMaximized(); }, 2000));
  Restart();
  EXPECT_TRUE(Dlg().IsMaximized());
  EXPECT_EQ(m_profile.ReadInt(u"View", u"WindowMaximized", -1), 1);
  // What an un-maximise returns to was kept too, also in the numbers.
  EXPECT_EQ(m_profile.ReadInt(u"View", u"WindowWidth", -1), 450);
  EXPECT_EQ(m_profile.ReadInt(u"View", u"WindowHeight", -1), 350);
  Dlg().Frame()->showNormal();
  ASSERT_TRUE(WaitForSize(normal.size()));
  EXPECT_EQ(Inside(), normal);
  // Closed un-maximised, it stays so.
  Restart();
  EXPECT_FALSE(Dlg().IsMaximized());
  EXPECT_EQ(Inside(), normal);
}

TEST_F(PlaceTest, WithoutAFrameStateTheNumbersGiveThePlaceAndAnOffScreenOneComesBack) {
  const Rect screen = PrimaryArea();
  struct Case {
    const char* name;
    std::u16string state;
    int left, top;
    bool kept;  // the frame's corner where the numbers put it, else moved on screen
  };
  // A profile from before the frame state was kept, and frame states that
  // hold none: the numbers decide.
  const Case cases[] = {
      {"no frame state", u"", screen.left + 10, screen.top + 20, true},
      {"not base64", u"@@not a state@@", screen.left + 15, screen.top + 5, true},
      {"base64 of something else", u"aGVsbG8gd29ybGQ=", screen.left, screen.top, true},
      {"left 2000 on a smaller screen", u"", screen.left + 2000, screen.top + 10, false},
      {"far above and left", u"", -16000, -16000, false},
      {"beyond what a profile may say", u"", INT_MAX, INT_MIN + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_profile.WriteString(u"View", u"WindowState", c.state);
    m_profile.WriteInt(u"View", u"WindowLeft", c.left);
    m_profile.WriteInt(u"View", u"WindowTop", c.top);
    m_profile.WriteInt(u"View", u"WindowWidth", 420);
    m_profile.WriteInt(u"View", u"WindowHeight", 310);
    m_profile.WriteInt(u"View", u"WindowMaximized", 0);
    CDictionaryDlg& dlg = Start();
    const QRect frame = dlg.Frame()->frameGeometry();
    EXPECT_EQ(Inside().size(), QSize(420, 310));
    EXPECT_FALSE(dlg.IsMaximized());
    if (c.kept) {
      EXPECT_EQ(frame.topLeft(), QPoint(c.left, c.top));
    } else {
      EXPECT_TRUE(QRect(screen.left, screen.top, screen.Width(), screen.Height()).contains(frame))
          << frame.x() << "," << frame.y();
    }
  }
  // Left 2000: at the screen's right edge (within the decoration's guess),
  // at the height it had.
  m_profile.WriteInt(u"View", u"WindowLeft", screen.left + 2000);
  m_profile.WriteInt(u"View", u"WindowTop", screen.top + 10);
  Start();
  EXPECT_LE(screen.right - Dlg().Frame()->frameGeometry().right(), 20);
  EXPECT_EQ(Dlg().Frame()->frameGeometry().top(), screen.top + 10);
  // The numbers alone can say maximised too.
  m_profile.WriteInt(u"View", u"WindowMaximized", 1);
  EXPECT_TRUE(Start().IsMaximized());
}

TEST_F(PlaceTest, AFrameStateOffEveryScreenComesBackOnTheScreenWhole) {
  const Rect screen = PrimaryArea();
  CDictionaryDlg& dlg = Start();
  dlg.Frame()->resize(400, 300);
  dlg.Frame()->move(screen.right + 2000, screen.top + 50);
  Restart();
  const QRect frame = Dlg().Frame()->frameGeometry();
  EXPECT_TRUE(QRect(screen.left, screen.top, screen.Width(), screen.Height()).contains(frame))
      << frame.x() << "," << frame.y();
  // Moved across only, by as much as the decoration guessed before the
  // first show allows.
  EXPECT_LE(screen.right - frame.right(), 20);
  EXPECT_LE(std::abs(frame.top() - (screen.top + 50)), 40);
  EXPECT_EQ(Inside().size(), QSize(400, 300));
}

TEST_F(PlaceTest, AFrameStateOfAHugeOrCutWindowStillGivesAWindowOnTheScreen) {
  const Rect screen = PrimaryArea();
  // Saved states as another run could have left them, or a damaged profile:
  // a window far larger than any screen, far off it; the same state cut short.
  QWidget huge;
  huge.setGeometry(-8000000, -8000000, 16000000, 16000000);
  const QByteArray whole = huge.saveGeometry().toBase64();
  // Qt takes a state cut to its first bytes as a window of 1x1; one cut in
  // the middle as none, so the window opens as on a first run.
  struct Case {
    const char* name;
    QByteArray state;
    bool restored;
  };
  const Case cases[] = {
      {"huge and far off", whole, true},
      {"only its first bytes", whole.left(8), true},
      {"cut short", whole.left(whole.size() / 2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_profile.WriteString(u"View", u"WindowState", U16(c.state.toStdString()));
    CDictionaryDlg& dlg = Start();
    const QRect frame = dlg.Frame()->frameGeometry();
    if (c.restored) {
      EXPECT_TRUE(QRect(screen.left, screen.top, screen.Width(), screen.Height()).contains(frame))
          << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
      EXPECT_GE(Inside().width(), 400);
      EXPECT_GE(Inside().height(), 300);
    } else {
      EXPECT_EQ(Inside().size(), QSize(800, 600));
    }
    Type("fig");
    EXPECT_EQ(Article(), "a soft fruit");
  }
}

TEST_F(PlaceTest, TheWindowCannotBeShrunkToHideTheList) {
  CDictionaryDlg& dlg = Start();
  EXPECT_EQ(dlg.Frame()->minimumSize(), QSize(400, 300));
  dlg.Frame()->resize(150, 100);
  EXPECT_EQ(Inside().size(), QSize(400, 300));
  // At the least size both panes and the entry field keep room.
  for (int sideBySide : {1, 0}) {
    SCOPED_TRACE(sideBySide);
    dlg.m_layout.sideBySide = sideBySide;
    dlg.m_layout.splitPos[sideBySide] = sideBySide != 0 ? 200 : 150;
    dlg.LayoutPanes();
    EXPECT_GE(dlg.m_wordList.Widget()->width(), 190);
    EXPECT_GE(dlg.m_wordList.Widget()->height(), 100);
    EXPECT_GE(dlg.m_wordCombo.Widget()->width(), 390);
  }
  // A profile's smaller size is raised to the least one too.
  m_profile.WriteInt(u"View", u"WindowWidth", 150);
  m_profile.WriteInt(u"View", u"WindowHeight", 100);
  Start();
  EXPECT_EQ(Inside().size(), QSize(400, 300));
}

}  // namespace
