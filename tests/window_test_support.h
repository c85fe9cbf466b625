// What the window tests share: a folder of small dictionaries, the main
// dialog made over an in-memory profile, and the user's actions on the real
// widgets (typing, clicking, keys, menus, answering message boxes).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dictionary_dlg.h"
#include "platform/file_system.h"
#include "settings/history.h"
#include "settings/profile_store.h"
#include "tests/dictionary_test_support.h"
#include "tests/support/file_helpers.h"

inline std::string U8(const std::u16string& text) { return Utf16ToUtf8(text); }
inline std::u16string U16(const std::string& text) { return Utf8ToUtf16(text); }

// The fruit dictionary under another display name, with one article that
// spans lines.
inline TestDictionary NamedFruit(const std::string& name) {
  TestDictionary d = FruitDictionary();
  d.name = name;
  return d;
}

// The menu bar's popups, by position.
enum MenuPopup { kFilePopup = 0, kEditPopup = 1, kViewPopup = 2, kPrefsPopup = 3, kHelpPopup = 4 };

class WindowTest : public DictionaryFileTest {
 protected:
  // The user's folder of dictionaries lies in a scratch folder of the
  // test's own, never in the user's home.
  WindowTest() { ::setenv("XDG_DATA_HOME", m_data.Path().c_str(), 1); }

  // The user's folder (UserDictionaryFolder), with its trailing '/', and a
  // dictionary written into it, the folder made first.
  std::string UserFolder() const { return m_data.Path() + "/vocari/"; }
  std::string UserFile(const std::string& name) const { return UserFolder() + name; }
  std::string WriteUser(const TestDictionary& dictionary, const std::string& name) {
    EXPECT_TRUE(MakeFolders(UserFolder()));
    std::string error;
    EXPECT_TRUE(WriteDictionary(dictionary, UserFile(name), &error)) << error;
    return UserFile(name);
  }
  void TearDown() override {
    // An answer that found no box must not outlive the test it was for.
    delete m_answer.data();
    m_dlg.reset();
    EXPECT_FALSE(g_lookupBusy);
  }

  // The main dialog over this test's profile (or the one given) and folder,
  // created and shown.
  CDictionaryDlg& Start(ProfileStore* profile = nullptr) {
    m_dlg =
        std::make_unique<CDictionaryDlg>(nullptr, profile != nullptr ? profile : &m_profile, m_dir.Path());
    m_dlg->Create();
    // The window is the active one, as the user's is: focus works.
    m_dlg->Frame()->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(m_dlg->Frame(), 2000));
    EXPECT_FALSE(g_lookupBusy);
    return *m_dlg;
  }
  CDictionaryDlg& Dlg() { return *m_dlg; }

  QLineEdit* Entry() { return m_dlg->m_wordCombo.Combo()->lineEdit(); }
  QTableView* List() { return static_cast<QTableView*>(m_dlg->m_wordList.Widget()); }

  // Typing into the entry field, as the user does (after selecting what is
  // there, so that the keys replace it).
  void Type(const QString& text) {
    Entry()->setFocus();
    Entry()->selectAll();
    if (text.isEmpty()) {
      QTest::keyClick(Entry(), Qt::Key_Backspace);
    } else {
      QTest::keyClicks(Entry(), text);
    }
    EXPECT_FALSE(g_lookupBusy);
  }

  // Pasting a whole text into the entry field: one change, where typing
  // it would look up each of its beginnings on the way.
  void Paste(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    Entry()->setFocus();
    Entry()->selectAll();
    QTest::keySequence(Entry(), QKeySequence::Paste);
    EXPECT_FALSE(g_lookupBusy);
  }

  // The row lies inside the list's visible area.
  bool RowVisible(int row) {
    const QRect rect = List()->visualRect(List()->model()->index(row, 0));
    return rect.top() >= 0 && rect.bottom() < List()->viewport()->height();
  }

  std::string EntryText() { return U8(m_dlg->m_wordCombo.GetWindowText()); }
  std::string Article() { return U8(m_dlg->m_article.GetWindowText()); }
  int Selected() { return m_dlg->m_wordList.GetNextItem(-1, LVNI_SELECTED); }
  std::vector<std::string> History() {
    std::vector<std::string> words;
    for (int i = 0; i < m_dlg->m_wordCombo.GetCount(); ++i)
      words.push_back(U8(m_dlg->m_wordCombo.GetLBText(i)));
    return words;
  }

  void ClickRow(int row) {
    List()->scrollTo(List()->model()->index(row, 0));
    const QRect rect = List()->visualRect(List()->model()->index(row, 0));
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_FALSE(g_lookupBusy);
  }

  // Picks history entry `index` from the drop-down list as the user does.
  void PickHistory(int index) {
    QComboBox* combo = m_dlg->m_wordCombo.Combo();
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    EXPECT_FALSE(g_lookupBusy);
  }

  // Opens popup `index` of the menu bar (its update rules run, the File
  // popup is rebuilt) and gives it.
  CMenu& OpenPopup(int index) {
    CMenu* popup = m_dlg->m_menuBarMenu->GetSubMenu(index);
    EXPECT_NE(popup, nullptr);
    popup->Menu()->popup(QPoint(0, 0));
    return *popup;
  }
  void ClosePopup(CMenu& popup) { popup.Menu()->hide(); }

  // The position of the item with this command id in the popup, or -1.
  static int Position(CMenu& popup, int id) {
    for (int i = 0; i < popup.GetMenuItemCount(); ++i) {
      if (popup.GetMenuItemID(i) == id) return i;
    }
    return -1;
  }
  // Chooses the item with this command id, as a click on it does.
  void Choose(CMenu& popup, int id) {
    const int position = Position(popup, id);
    ASSERT_GE(position, 0) << "no item " << id;
    popup.ActionAt(position)->trigger();
    ClosePopup(popup);
  }
  // Opens popup `index` and chooses an item of it.
  void Command(int index, int id) { Choose(OpenPopup(index), id); }

  // Answers the next message boxes, one button each in order, keeping
  // their texts (m_questions; m_question is the last, empty while no box has
  // come).
  void AnswerNextMessageBoxes(std::vector<QMessageBox::StandardButton> buttons) {
    m_question.clear();
    m_questionTitle.clear();
    m_questions.clear();
    delete m_answer.data();
    auto* timer = new QTimer(qApp);
    m_answer = timer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, buttons, next = std::size_t{0}]() mutable {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || box->isHidden()) return;
      m_question = box->text().toStdString();
      m_questions.push_back(m_question);
      m_questionTitle = box->windowTitle().toStdString();
      m_questionIcon = box->icon();
      // A box without the button asked for still goes, so no test waits.
      QAbstractButton* button = box->button(buttons[next]);
      if (button == nullptr) button = box->buttons().value(0);
      if (button != nullptr) button->click();
      if (++next == buttons.size()) {
        timer->stop();
        timer->deleteLater();
      }
    });
    timer->start();
  }
  void AnswerNextMessageBox(QMessageBox::StandardButton button) { AnswerNextMessageBoxes({button}); }

  TempDir m_data;
  MemoryProfileStore m_profile;
  std::unique_ptr<CDictionaryDlg> m_dlg;
  std::string m_question;
  std::vector<std::string> m_questions;
  std::string m_questionTitle;
  QMessageBox::Icon m_questionIcon = QMessageBox::NoIcon;
  QPointer<QTimer> m_answer;
};
