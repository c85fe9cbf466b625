// The Qt widgets behind the framework's windows. Private to framework/.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QElapsedTimer>
#include <QIcon>
#include <QKeySequence>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTableView>
#include <QWidget>

#include "framework/dialog.h"

QString ToQString(const std::u16string& text);
std::u16string FromQString(const QString& text);
QRect ToQRect(const Rect& rect);
QKeySequence ToKeySequence(StandardShortcut key);
// A FontSpec as a Qt font at `percent` of its size (an empty family or a
// size of 0 takes the application font's), and back.
QFont ToQFont(const FontSpec& spec, int percent);
FontSpec FromQFont(const QFont& font);
// The icon whose sizes are compiled in as prefix + "16.png" to "256.png".
QIcon IconFromResources(const std::string& prefix);

// The client area: the dialog's own surface below the menu bar. It paints
// the dialog's drawing and passes the pointer on as messages.
class ClientWidget : public QWidget {
 public:
  ClientWidget(CDialog& dialog, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Pointer(Message message, QMouseEvent* event);
  CDialog& m_dialog;
};

// The frame: menu bar on top, client area below; closing and the dialog's
// own keys go to the CDialog.
class DialogWindow : public QDialog {
 public:
  DialogWindow(CDialog& dialog, QWidget* owner);
  ClientWidget* Client() const { return m_client; }
  void SetMenuBar(QMenuBar* bar);
  QMenuBar* MenuBar() const { return m_bar; }
  void Arrange();

  void done(int result) override;
  void reject() override;
  void accept() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Lets done() through: the framework's own end of the run.
  bool ending = false;

 private:
  void resizeEvent(QResizeEvent* event) override;

 private:
  CDialog& m_dialog;
  ClientWidget* m_client;
  QMenuBar* m_bar = nullptr;
};

// The owner-data rows: a count, and text asked of the list view's dialog.
class OwnerDataModel : public QAbstractTableModel {
 public:
  explicit OwnerDataModel(CListView& list) : m_list(list) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void SetCount(int count);
  void SetHeading(const QString& heading) { m_heading = heading; }

 private:
  CListView& m_list;
  int m_count = 0;
  QString m_heading;
  mutable std::u16string m_text;
};

class OwnerDataView : public QTableView {
 public:
  OwnerDataView(CListView& list, QWidget* parent);
  void keyboardSearch(const QString& search) override;
  // Brings the row into view when it is not entirely there, a third of the
  // way down, so that the headwords after it show too. Before the view is
  // first shown its size is not final: the row is brought into view then.
  void ShowRow(int row);

 protected:
  // Home and End go to the first and the last row: the list has one column.
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void showEvent(QShowEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  CListView& m_list;
  int m_rowToShow = -1;
  QString m_typed;
  QElapsedTimer m_sinceTyped;
};

// The article pane: a plain text view that reports clicks and Ctrl+wheel to
// its CEdit (until the CEdit goes, which detaches it).
class ArticleEdit : public QPlainTextEdit {
 public:
  ArticleEdit(CEdit& edit, QWidget* parent) : QPlainTextEdit(parent), m_edit(&edit) {}
  void Detach() { m_edit = nullptr; }

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  CEdit* m_edit;
  // A press of the left button that may end as a click, and where.
  bool m_pressed = false;
  QPoint m_pressAt;
};

// One inverted rectangle: a window of its own above the dialog, so that
// showing, moving and hiding it never repaints the panes below.
class DragOutline : public QWidget {
 public:
  DragOutline(QWidget* client, const Rect& rect);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
