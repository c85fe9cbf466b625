// The window at start and across runs: its controls, the first run, the
// restore of the previous run, the layout of the panes, and dragging the
// splitter bar.
#include <sys/stat.h>

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QStyle>
#include <algorithm>
#include <filesystem>

#include "app/resource.h"
#include "framework/qt_profile_store.h"
#include "tests/window_test_support.h"

namespace {

int CaptionHeight() { return QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight); }

TEST_F(WindowTest, FirstRunOpensTheFirstFileSideBySideWithTheBarAtHalfTheWidth) {
  Write(NamedFruit("Second"), "b.pdb");
  Write(NamedFruit("First"), "a.pdb");
  CDictionaryDlg& dlg = Start();

  EXPECT_EQ(U8(dlg.GetWindowText()), "First - Vocari");
  EXPECT_EQ(dlg.m_dictionary.GetPath(), m_dir.File("a.pdb"));
  EXPECT_EQ(dlg.m_wordList.GetItemCount(), 8);
  EXPECT_EQ(dlg.m_layout.sideBySide, 1);
  const Rect client = dlg.GetClientRect();
  EXPECT_EQ(dlg.m_layout.splitPos[1], client.right / 2);
  EXPECT_EQ(dlg.m_layout.splitPos[0], client.bottom / 2);
  // The window opens at a desktop size.
  const Rect window = dlg.GetWindowPlacement();
  EXPECT_EQ(window.Width(), 800);
  EXPECT_EQ(window.Height(), 600);
  // No history: nothing selected, nothing shown.
  EXPECT_EQ(Selected(), -1);
  EXPECT_EQ(Article(), "");
  EXPECT_EQ(EntryText(), "");
}

TEST_F(WindowTest, TheControlsAreThereWithTheirIdsAndKinds) {
  Write(FruitDictionary());
  CDictionaryDlg& dlg = Start();
  EXPECT_EQ(dlg.m_wordCombo.Id(), IDC_WORD_COMBO);
  EXPECT_EQ(dlg.m_wordList.Id(), IDC_WORD_LIST);
  EXPECT_EQ(dlg.m_article.Id(), IDC_ARTICLE);
  EXPECT_EQ(U8(dlg.m_wordList.GetColumnHeading()), "Word");
  EXPECT_FALSE(List()->horizontalHeader()->isVisible());
  EXPECT_TRUE(dlg.m_article.IsReadOnly());

  // The article pane refuses typing.
  dlg.m_article.SetWindowText(u"text");
  QTest::keyClicks(dlg.m_article.Edit(), "xyz");
  EXPECT_EQ(Article(), "text");

  // The entry field takes 64 characters and no more.
  Type(QString(70, QChar('q')));
  EXPECT_EQ(EntryText().size(), 64u);
}

TEST_F(WindowTest, AnEmptyFolderSaysWhereDictionariesGo) {
  CDictionaryDlg& dlg = Start();
  EXPECT_EQ(U8(dlg.GetWindowText()), "Vocari");
  EXPECT_EQ(dlg.m_wordList.GetItemCount(), 0);
  EXPECT_FALSE(dlg.m_dictionary.IsOpen());
  // It names the user's folder, which the user may write.
  const std::string notice = "There are no dictionaries. Copy dictionary files (.pdb) into\r\n" +
                             UserFolder() + "\r\n\r\nthen choose one from the File menu.";
  EXPECT_EQ(Article(), notice);
  // Typing finds nothing and leaves the notice.
  Type("fig");
  EXPECT_EQ(Article(), notice);
  // As it says: a file copied there is in the File menu at once.
  WriteUser(NamedFruit("Copied"), "copied.pdb");
  Command(0, ID_FIRST_DICTIONARY);
  EXPECT_EQ(U8(dlg.GetWindowText()), "Copied - Vocari");
  EXPECT_EQ(Article(), "");
}

TEST_F(WindowTest, ARunComesBackAsItWasLeft) {
  Write(NamedFruit("First"), "a.pdb");
  const std::string second = Write(NamedFruit("Second"), "b.pdb");
  m_profile.WriteInt(u"View", u"SideBySide", 0);
  m_profile.WriteInt(u"View", u"Split0Num", 100);
  m_profile.WriteInt(u"View", u"Split0Denom", 200);
  m_profile.WriteInt(u"View", u"Split1Num", 30);
  m_profile.WriteInt(u"View", u"Split1Denom", 120);
  m_profile.WriteInt(u"View", u"WindowWidth", 700);
  m_profile.WriteInt(u"View", u"WindowHeight", 500);
  m_profile.WriteString(u"Dictionary", u"Name", U16(second));
  WriteHistory(m_profile, u"Second", {u"cherry", u"fig"});

  CDictionaryDlg& dlg = Start();
  EXPECT_EQ(dlg.m_dictionary.GetPath(), second);
  EXPECT_EQ(dlg.GetWindowPlacement().Width(), 700);
  const Rect client = dlg.GetClientRect();
  EXPECT_EQ(dlg.m_layout.sideBySide, 0);
  // Scaled to the client size found now.
  EXPECT_EQ(dlg.m_layout.splitPos[0], client.bottom * 100 / 200);
  EXPECT_EQ(dlg.m_layout.splitPos[1], client.right * 30 / 120);
  // The history is back, and its first word is looked up.
  EXPECT_EQ(History(), (std::vector<std::string>{"cherry", "fig"}));
  EXPECT_EQ(Selected(), 5);
  EXPECT_EQ(Article(), "a small fruit");
  EXPECT_EQ(EntryText(), "cherry");
}

// ---- files that do not open at start ----

// How a file of the folder fails to open, as files are found.
enum class Damage { Good, Missing, ShortFile, NotVoca, Folder, Fifo };

struct StartCase {
  const char* name;
  std::vector<std::pair<std::string, Damage>> files;
  std::string profile;              // the profile's dictionary, a file name; empty for none
  std::string opened;               // the file that opens; empty for none
  std::vector<std::string> failed;  // the files the window names, in its order
};

class StartFallbackTest : public WindowTest, public ::testing::WithParamInterface<StartCase> {
 protected:
  void Make(const std::string& name, Damage damage) {
    switch (damage) {
      case Damage::Good:
        Write(NamedFruit("Good " + name), name);
        return;
      case Damage::Missing:
        return;
      case Damage::ShortFile:
        WriteFile(Bytes(10, 0x41), name);
        return;
      case Damage::NotVoca: {
        Bytes bytes = MakeBytes(FruitDictionary());
        bytes[64] = 'X';  // the creator
        WriteFile(bytes, name);
        return;
      }
      case Damage::Folder:
        std::filesystem::create_directory(m_dir.File(name));
        return;
      case Damage::Fifo:
        // No writer ever comes: an open that waited for one would hang.
        ASSERT_EQ(::mkfifo(m_dir.File(name).c_str(), 0644), 0);
        return;
    }
  }
  // What vocari-dict info says of the file: the same text.
  std::string Reason(const std::string& name) {
    CDictionary probe;
    EXPECT_FALSE(probe.Open(m_dir.File(name))) << name;
    return probe.LastOpenErrorText();
  }
};

TEST_P(StartFallbackTest, TheNextGoodFileOpensAndThePaneSaysWhy) {
  const StartCase& c = GetParam();
  for (const auto& [name, damage] : c.files) Make(name, damage);
  if (!c.profile.empty()) m_profile.WriteString(u"Dictionary", u"Name", U16(m_dir.File(c.profile)));
  CDictionaryDlg& dlg = Start();

  std::string expected;
  for (const std::string& name : c.failed) expected += name + ": " + Reason(name) + "\r\n";
  if (!c.opened.empty()) {
    EXPECT_EQ(dlg.m_dictionary.GetPath(), m_dir.File(c.opened));
    EXPECT_EQ(U8(dlg.GetWindowText()), "Good " + c.opened + " - Vocari");
    expected += "\r\nOpened " + c.opened + " instead.";
  } else {
    EXPECT_FALSE(dlg.m_dictionary.IsOpen());
    EXPECT_EQ(U8(dlg.GetWindowText()), "Vocari");
    EXPECT_EQ(dlg.m_wordList.GetItemCount(), 0);
    expected += "\r\nNone of the dictionaries opens. Copy good dictionary files (.pdb) into\r\n" +
                UserFolder() + "\r\n\r\nthen choose one from the File menu.";
  }
  EXPECT_EQ(Article(), expected);
  if (c.opened.empty()) {
    // Nothing to look up: the reasons stay, and there is nothing to delete.
    Type("fig");
    EXPECT_EQ(Article(), expected);
    CMenu& file = OpenPopup(0);
    EXPECT_FALSE(file.IsItemEnabled(Position(file, ID_DELETE_DICTIONARY)));
    ClosePopup(file);
  } else {
    // The first lookup takes the pane.
    Type("fig");
    EXPECT_EQ(Article(), "a soft fruit");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartFallbackTest,
    ::testing::Values(
        StartCase{"TheProfilesFileIsGone", {{"a.pdb", Damage::Good}}, "gone.pdb", "a.pdb", {"gone.pdb"}},
        StartCase{"TheProfilesFileIsNoDictionary",
                  {{"a.pdb", Damage::Good}, {"b.pdb", Damage::NotVoca}},
                  "b.pdb",
                  "a.pdb",
                  {"b.pdb"}},
        StartCase{"TheFirstFileIsCutShort",
                  {{"a.pdb", Damage::ShortFile}, {"b.pdb", Damage::Good}},
                  "",
                  "b.pdb",
                  {"a.pdb"}},
        // Byte order: upper case before lower case.
        StartCase{"TheFirstInByteOrderIsCutShort",
                  {{"a.pdb", Damage::Good}, {"Z.PDB", Damage::ShortFile}},
                  "",
                  "a.pdb",
                  {"Z.PDB"}},
        // The profile's file first, then the folder's in order, each once.
        StartCase{"TheProfilesAndTheFirstFail",
                  {{"a.pdb", Damage::Folder}, {"b.pdb", Damage::Good}, {"c.pdb", Damage::NotVoca}},
                  "c.pdb",
                  "b.pdb",
                  {"c.pdb", "a.pdb"}},
        StartCase{"ANamedPipeIsPassedOver",
                  {{"a.pdb", Damage::Fifo}, {"b.pdb", Damage::Good}},
                  "a.pdb",
                  "b.pdb",
                  {"a.pdb"}},
        StartCase{"NoFileOpens",
                  {{"a.pdb", Damage::ShortFile}, {"b.pdb", Damage::NotVoca}, {"c.pdb", Damage::Folder}},
                  "b.pdb",
                  "",
                  {"b.pdb", "a.pdb", "c.pdb"}}),
    [](const ::testing::TestParamInfo<StartCase>& param) { return std::string(param.param.name); });

// File names that are not UTF-8 (Latin-1 names from old memory cards) come
// back from the profile file byte for byte: the dictionary that was open,
// and the code page chosen for it, which no other file shares.
TEST_F(WindowTest, ANameThatIsNotUtf8ComesBackFromTheProfileFile) {
  const std::string first = Write(NamedFruit("First"), "a.pdb");
  const std::string e8 = Write(NamedFruit("Grave"), "fr\xE8.pdb");
  const std::string e9 = Write(NamedFruit("Acute"), "fr\xE9.pdb");
  const QString ini = QString::fromStdString(m_dir.File("profile.conf"));
  const std::vector<int>& choices = CDictionaryDlg::EncodingChoices();
  const int cyrillic = static_cast<int>(std::find(choices.begin(), choices.end(), 1251) - choices.begin());
  ASSERT_LT(cyrillic, static_cast<int>(choices.size()));
  {
    QtProfileStore profile(ini);
    Start(&profile);
    // In byte order: a.pdb, fr\xE8.pdb, fr\xE9.pdb.
    Command(0, ID_FIRST_DICTIONARY + 2);
    ASSERT_EQ(Dlg().m_dictionary.GetPath(), e9);
    CMenu* encoding = OpenPopup(kPrefsPopup).GetSubMenu(1);
    ASSERT_NE(encoding, nullptr);
    Choose(*encoding, ID_FIRST_ENCODING + cyrillic);
    ClosePopup(*m_dlg->m_menuBarMenu->GetSubMenu(kPrefsPopup));
    EXPECT_EQ(Dlg().m_dictionary.GetCodePage().Number(), 1251);
    Dlg().Frame()->close();
    m_dlg.reset();
  }
  // Only the name that is not UTF-8 is stored in another form.
  EXPECT_NE(ReadAll(ini.toStdString()).find("Name=@ByteArray("), std::string::npos);
  {
    QtProfileStore profile(ini);
    Start(&profile);
    EXPECT_EQ(Dlg().m_dictionary.GetPath(), e9);
    EXPECT_EQ(U8(Dlg().GetWindowText()), "Acute - Vocari");
    EXPECT_EQ(Dlg().m_dictionary.GetCodePage().Number(), 1251);
    // The name one byte away keeps the locale's code page.
    Command(0, ID_FIRST_DICTIONARY + 1);
    ASSERT_EQ(Dlg().m_dictionary.GetPath(), e8);
    EXPECT_EQ(Dlg().m_dictionary.GetCodePage().Number(), CodePage::FromEnvironment().Number());
    Command(0, ID_FIRST_DICTIONARY);
    Dlg().Frame()->close();
    m_dlg.reset();
  }
  EXPECT_NE(ReadAll(ini.toStdString()).find("Name=" + first + "\n"), std::string::npos);
}

TEST_F(WindowTest, ADamagedProfileStillGivesAUsableWindow) {
  Write(FruitDictionary());
  m_profile.WriteInt(u"View", u"SideBySide", 7);
  m_profile.WriteInt(u"View", u"Split0Num", -2000000000);
  m_profile.WriteInt(u"View", u"Split0Denom", 1);
  m_profile.WriteInt(u"View", u"Split1Num", 2000000000);
  m_profile.WriteInt(u"View", u"Split1Denom", -1);
  m_profile.WriteInt(u"View", u"WindowWidth", -5);
  m_profile.WriteInt(u"View", u"WindowHeight", 1000000);
  CDictionaryDlg& dlg = Start();
  // A width below the minimum is raised to it, a height above the maximum
  // lowered.
  const Rect window = dlg.GetWindowPlacement();
  EXPECT_EQ(window.Width(), 400);
  EXPECT_LE(window.Height(), 16384);
  ASSERT_EQ(dlg.GetClientRect().right, 400);
  // Any arrangement value other than 0 is side by side. The bar stands where
  // the stored fraction puts it, unclamped as a bar dragged beyond the window
  // is: 400 * 2 000 000 000 / -1, whose low 32 bits are -1 136 082 944. The
  // panes follow it: the article pane, left of the bar, is empty, and the
  // word list begins at the bar's right edge.
  EXPECT_EQ(dlg.m_layout.sideBySide, 1);
  EXPECT_EQ(dlg.m_layout.splitPos[1], -1136082944);
  EXPECT_EQ(dlg.GetSplitterRect().left, dlg.m_layout.splitPos[1]);
  EXPECT_EQ(dlg.m_article.GetClientRect().Width(), 0);
  EXPECT_EQ(dlg.m_wordList.Widget()->geometry().left(), -1136082944 + 6);
  Type("fig");
  EXPECT_EQ(Article(), "a soft fruit");
  // What the next run finds is the arrangement shown, not the damaged value.
  dlg.Frame()->close();
  EXPECT_EQ(m_profile.ReadInt(u"View", u"SideBySide", -1), 1);
}

// ---- layout ----

TEST_F(WindowTest, ThePanesAndTheBarFollowTheArrangement) {
  Write(FruitDictionary());
  CDictionaryDlg& dlg = Start();
  dlg.m_layout.splitPos[0] = 200;
  dlg.m_layout.splitPos[1] = 100;

  struct Case {
    int sideBySide;
    Rect bar;
  };
  const SplitLayout& l = dlg.m_layout;
  for (int sideBySide : {1, 0}) {
    SCOPED_TRACE(sideBySide);
    dlg.m_layout.sideBySide = sideBySide;
    dlg.LayoutPanes();
    const int f = l.comboRect.bottom;
    const Rect c = l.clientRect;
    EXPECT_GT(f, 0);
    EXPECT_LT(f, 5 * CaptionHeight());
    const QRect article = dlg.m_article.Widget()->geometry();
    const QRect list = dlg.m_wordList.Widget()->geometry();
    if (sideBySide != 0) {
      EXPECT_EQ(dlg.GetSplitterRect(), (Rect{100, f + 1, 106, c.bottom}));
      EXPECT_EQ(article, QRect(0, f + 1, 100, c.bottom - f - 1));
      EXPECT_EQ(list, QRect(106, f + 1, c.right - 106, c.bottom - f - 1));
    } else {
      EXPECT_EQ(dlg.GetSplitterRect(), (Rect{0, 200, c.right, 206}));
      EXPECT_EQ(article, QRect(0, f + 1, c.right, 200 - f - 1));
      EXPECT_EQ(list, QRect(0, 206, c.right, c.bottom - 206));
    }
    // The column is as wide as the list less one scroll arrow.
    EXPECT_EQ(dlg.m_wordList.GetColumnWidth(),
              list.width() - QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  }
}

TEST_F(WindowTest, ABarBeyondTheWindowLeavesEmptyPanesAndKeepsItsPosition) {
  Write(FruitDictionary());
  CDictionaryDlg& dlg = Start();
  dlg.m_layout.splitPos[1] = 5000;
  dlg.LayoutPanes();
  EXPECT_EQ(dlg.m_layout.splitPos[1], 5000);
  EXPECT_EQ(dlg.m_wordList.GetClientRect().Width(), 0);
  dlg.SetWindowSize(400, 300);
  EXPECT_EQ(dlg.m_layout.splitPos[1], 5000);
}

// ---- the splitter drag ----

class SplitterTest : public WindowTest {
 protected:
  void SetUp() override {
    Write(FruitDictionary());
    CDictionaryDlg& dlg = Start();
    dlg.m_layout.splitPos[0] = 200;
    dlg.m_layout.splitPos[1] = 100;
    dlg.LayoutPanes();
    m_client = dlg.ClientWidget();
  }
  void Press(int x, int y) { QTest::mousePress(m_client, Qt::LeftButton, {}, QPoint(x, y)); }
  void Move(int x, int y) { QTest::mouseMove(m_client, QPoint(x, y)); }
  void Release(int x, int y) { QTest::mouseRelease(m_client, Qt::LeftButton, {}, QPoint(x, y)); }

  QWidget* m_client = nullptr;
};

TEST_F(SplitterTest, OnlyAPressInsideTheBarStartsADrag) {
  CDictionaryDlg& dlg = Dlg();
  const Rect bar = dlg.GetSplitterRect();
  struct Case {
    int x, y;
    int hit;
  };
  const Case cases[] = {
      {bar.left, bar.top, HitVerticalBar},   {bar.right - 1, bar.bottom - 1, HitVerticalBar},
      {bar.left - 1, bar.top + 10, HitNone}, {bar.right, bar.top + 10, HitNone},
      {bar.left + 2, bar.top - 1, HitNone},  {bar.left + 2, bar.bottom, HitNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(dlg.SplitterHitTest(c.x, c.y), c.hit);
  }
  Press(bar.left - 1, bar.top + 10);
  EXPECT_FALSE(dlg.m_layout.dragging);
  Press(bar.left + 2, bar.top + 10);
  EXPECT_TRUE(dlg.m_layout.dragging);
  // The outline is drawn over the bar.
  EXPECT_EQ(dlg.InvertedRects(), std::vector<Rect>{bar});
  Release(bar.left + 2, bar.top + 10);
}

TEST_F(SplitterTest, ADragMovesTheOutlineAndTheReleaseCommitsIt) {
  CDictionaryDlg& dlg = Dlg();
  const Rect bar = dlg.GetSplitterRect();
  Press(bar.left + 3, bar.top + 20);
  Move(250, 40);
  // The outline's left edge jumps to the pointer; the panes have not moved.
  ASSERT_EQ(dlg.InvertedRects().size(), 1u);
  EXPECT_EQ(dlg.InvertedRects()[0].left, 250);
  EXPECT_EQ(dlg.m_wordList.Widget()->geometry().left(), 106);
  Release(250, 40);
  EXPECT_FALSE(dlg.m_layout.dragging);
  EXPECT_TRUE(dlg.InvertedRects().empty());
  EXPECT_EQ(dlg.m_layout.splitPos[1], 250);
  EXPECT_EQ(dlg.m_wordList.Widget()->geometry().left(), 256);
  // The other arrangement's position is untouched.
  EXPECT_EQ(dlg.m_layout.splitPos[0], 200);
}

TEST_F(SplitterTest, TheBarStaysWithinItsLimitsInBothArrangements) {
  CDictionaryDlg& dlg = Dlg();
  const int f = dlg.m_layout.comboRect.bottom;
  const Rect c = dlg.m_layout.clientRect;
  // Side by side: between 5 and W - 11.
  Press(102, 100);
  Move(-500, 100);
  Release(-500, 100);
  EXPECT_EQ(dlg.m_layout.splitPos[1], 5);
  Press(7, 100);
  Move(5000, 100);
  Release(5000, 100);
  EXPECT_EQ(dlg.m_layout.splitPos[1], c.right - 11);

  // Stacked: between F + 6 and H - 11.
  dlg.m_layout.sideBySide = 0;
  dlg.LayoutPanes();
  Press(50, 202);
  Move(50, -100);
  Release(50, -100);
  EXPECT_EQ(dlg.m_layout.splitPos[0], f + 6);
  EXPECT_EQ(dlg.m_article.Widget()->height(), 5);
  Press(50, f + 7);
  Move(50, 5000);
  Release(50, 5000);
  EXPECT_EQ(dlg.m_layout.splitPos[0], c.bottom - 11);
  EXPECT_EQ(dlg.m_wordList.Widget()->height(), 5);
}

TEST_F(SplitterTest, AReleaseWithoutAMoveKeepsThePosition) {
  CDictionaryDlg& dlg = Dlg();
  Press(103, 100);
  Release(103, 100);
  EXPECT_EQ(dlg.m_layout.splitPos[1], 100);
  EXPECT_FALSE(dlg.m_layout.dragging);
  EXPECT_TRUE(dlg.InvertedRects().empty());
}

TEST_F(SplitterTest, LosingTheCaptureCancelsTheDragAtTheNextMove) {
  CDictionaryDlg& dlg = Dlg();
  Press(103, 100);
  Move(200, 100);
  ASSERT_TRUE(dlg.m_layout.dragging);
  // Another window takes the pointer.
  m_client->releaseMouse();
  Move(300, 100);
  EXPECT_FALSE(dlg.m_layout.dragging);
  EXPECT_TRUE(dlg.InvertedRects().empty());
  EXPECT_EQ(dlg.m_layout.splitPos[1], 100);
  Release(300, 100);
  EXPECT_EQ(dlg.m_layout.splitPos[1], 100);
}

}  // namespace
