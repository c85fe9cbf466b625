// Windows and the three child controls the dialog creates: the editable
// combo box with its history list, the owner-data list view and the
// multi-line edit. Each control is created as a child of a dialog with an id
// and reports to that dialog synchronously: a notification reaches the
// dialog while the call that raised it is still running.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/window_types.h"

class CDialog;
class QObject;
class QWidget;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QTreeWidget;
class OwnerDataView;
class OwnerDataModel;

// A window the dialog holds: its identity, place and text. Until Create the
// window does not exist and every call does nothing (or gives 0 / empty).
class CWnd {
 public:
  CWnd();
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  bool Exists() const;
  int Id() const { return m_id; }
  WindowId Handle() const { return m_widget; }

  // Client coordinates of the parent. Sizes below zero are raised to zero.
  virtual void MoveWindow(const Rect& rect, bool repaint = true);
  // 0, 0, width, height.
  Rect GetClientRect() const;
  // The height the window's style gives it for one line of its content
  // (a field, a list's entry, a check box); 0 before Create.
  int GetPreferredHeight() const;
  void SetFocus();
  void Show(bool visible);
  // The window and all its children, painted now.
  void RedrawNow();
  // The font of the window's text, at `percent` of its size.
  virtual void SetFont(const FontSpec& font, int percent = 100);
  // The font the window's text is in now, as a FontSpec (family and size
  // always named).
  FontSpec GetFont() const;

  // For the tests and the framework: the Qt widget behind the window.
  QWidget* Widget() const { return m_widget; }

 protected:
  void Attach(QWidget* widget, int id);
  // The receiver of the connections the window makes to its widget: it goes
  // with this object, so the widget, which may outlive it, can never call
  // back into an object that is gone.
  QObject* Context() const { return m_context.get(); }

  QWidget* m_widget = nullptr;
  int m_id = 0;

 private:
  std::unique_ptr<QObject> m_context;
};

// An editable drop-down combo box: an entry field and a list. List changes
// leave the entry field's text alone, as the dialog expects of a combo box;
// selecting an entry (SetCurSel) copies its text into the field.
//   CBN_EDITCHANGE  the user changed the field's text (not the program)
//   CBN_SELENDOK    the user picked an entry of the list
class CComboBox : public CWnd {
 public:
  ~CComboBox() override;

  void Create(CDialog& parent, int id);

  // The field takes at most `units` UTF-16 units from typing and pasting;
  // text the program sets (SetWindowText, SetCurSel) goes in whole.
  void LimitText(int units);
  std::u16string GetWindowText() const;
  void SetWindowText(const std::u16string& text);

  int GetCount() const;
  // The entry's text; empty for an index outside the list.
  std::u16string GetLBText(int index) const;
  // Position -1 appends. The position taken, or CB_ERR.
  int InsertString(int index, const std::u16string& text);
  int AddString(const std::u16string& text);
  // The entries left, or CB_ERR for an index outside the list.
  int DeleteString(int index);
  // Empties the list and the entry field.
  void ResetContent();
  // The first entry after `start` (wrapping; -1 searches from the top) equal
  // to the text without regard to letter case, or CB_ERR.
  int FindStringExact(int start, const std::u16string& text) const;
  int GetCurSel() const;
  // CB_ERR for an index outside the list, which clears the selection.
  int SetCurSel(int index);
  // The field's selection as start | end << 16.
  std::uint32_t GetEditSel() const;
  // Selects the field's text from `start` to `end`; an `end` below 0 is
  // the end of the text.
  void SetEditSel(int start, int end);

  // Clipboard commands of the entry field.
  void Copy();
  void Cut();
  void Paste();

  // The entry field's identity: its parent is the combo box.
  WindowId EditHandle() const;
  QComboBox* Combo() const;

  // Measures the field, not the drop-down's extent: the height of `rect`
  // is how far the list may drop, the window gets the field's own height.
  void MoveWindow(const Rect& rect, bool repaint = true) override;

 private:
  class EditGuard;
  void Notify(int code);

  CDialog* m_parent = nullptr;
};

// A report-style list view with owner data: it holds a row count and no
// text. Every row it shows it asks the dialog for (LVN_GETDISPINFOW), finds
// go to the dialog (LVN_ODFINDITEMW), and a row becoming selected or
// deselected is reported (LVN_ITEMCHANGED). One row at most is selected.
// Typing while it has the focus finds the typed text from the focused row,
// wrapping around.
class CListView : public CWnd {
 public:
  CListView();
  ~CListView() override;

  void Create(CDialog& parent, int id);

  // Column 0's heading (the list shows no header) and width.
  void InsertColumn(const std::u16string& heading);
  std::u16string GetColumnHeading() const;
  void SetColumnWidth(int width);
  int GetColumnWidth() const;

  // Drops the selection; rows are asked for anew.
  void SetItemCount(int count);
  int GetItemCount() const;
  void SetRedraw(bool on);

  // A find request to the dialog, beginning at the row after `start`; its
  // answer (a row or -1).
  int FindItem(int start, std::uint32_t flags, const std::u16string& text);
  // LVIS_SELECTED in the mask: selects the row (the selection moves to it)
  // or deselects it; the focused row stays.
  void SetItemState(int row, std::uint32_t state, std::uint32_t mask);
  void EnsureVisible(int row);
  // Column 0's text through a display request; empty outside the rows.
  std::u16string GetItemText(int row);
  int GetSelectedCount() const;
  // The selected row (LVNI_SELECTED from -1), or -1.
  int GetNextItem(int start, std::uint32_t flags) const;
  int GetFocusedRow() const;
  // Rows entirely inside the view, top first: for the tests.
  int GetTopIndex() const;
  int GetCountPerPage() const;

  // The framework's hooks for the Qt side.
  void FillText(int row, std::u16string& text);
  void ReportChange(int row, bool selected);
  void KeyboardFind(const std::u16string& text);
  // A turn of the wheel with Ctrl held: WM_MOUSEWHEEL to the dialog.
  void ControlWheel(int delta);

  // Rows as tall as the font's lines.
  void SetFont(const FontSpec& font, int percent = 100) override;

 private:
  CDialog* m_parent = nullptr;
  OwnerDataView* m_view = nullptr;
  std::unique_ptr<OwnerDataModel> m_model;
  std::u16string m_heading;
  // Display requests write here: the longest headword a page can hold.
  std::unique_ptr<char16_t[]> m_textBuffer;
};

// A multi-line, read-only text pane. Text comes and goes with CR LF line
// breaks.
// A click on the text (NM_CLICK) and a double-click (NM_DBLCLK) reach the
// dialog as control notifications, after the pane's own handling (a
// double-click has selected the word); a turn of the wheel with Ctrl held is
// WM_MOUSEWHEEL, and the pane does not zoom itself.
class CEdit : public CWnd {
 public:
  ~CEdit() override;
  void Create(CDialog& parent, int id);

  void SetReadOnly(bool readOnly);
  bool IsReadOnly() const;
  void SetWindowText(const std::u16string& text);
  std::u16string GetWindowText() const;
  // The selection as start | end << 16 (each cut to 16 bits).
  std::uint32_t GetSel() const;
  void SetSel(int start, int end);
  void Copy();

  // The character under the pointer at the last click or double-click, as
  // an index into GetWindowText's text (CR LF counts two); -1 when the
  // pointer was beside the text rather than on a character.
  int GetClickChar() const { return m_clickChar; }
  // The word the last double-click selected; empty when it holds no letter
  // or digit.
  std::u16string GetClickWord() const { return m_clickWord; }

  // The framework's hooks for the Qt side: a click or double-click at a
  // point of the text's viewport; a turn of the wheel with Ctrl held.
  void ReportClick(int x, int y, bool doubleClick);
  void ControlWheel(int delta);

  QPlainTextEdit* Edit() const;

 private:
  CDialog* m_parent = nullptr;
  int m_clickChar = -1;
  std::u16string m_clickWord;
};

// A label: text (word-wrapped) or the program's icon. For the about box
// and the Find panel's line of state.
class CStatic : public CWnd {
 public:
  void CreateText(CDialog& parent, const Rect& rect, const std::u16string& text);
  void CreateIcon(CDialog& parent, const Rect& rect, const std::string& resourcePrefix);
  std::u16string GetWindowText() const;
  void SetWindowText(const std::u16string& text);
};

// A single-line entry field.
//   EN_CHANGE  the user changed the text (typing, pasting; not the program)
class CLineEdit : public CWnd {
 public:
  ~CLineEdit() override;
  void Create(CDialog& parent, int id);
  std::u16string GetWindowText() const;
  // The program's change: no EN_CHANGE.
  void SetWindowText(const std::u16string& text);
  void SelectAll();
  QLineEdit* LineEdit() const;

 private:
  CDialog* m_parent = nullptr;
};

// A drop-down list of fixed entries that the user picks from and cannot
// edit.
//   CBN_SELCHANGE  the user picked another entry (not SetCurSel)
class CDropDownList : public CWnd {
 public:
  ~CDropDownList() override;
  void Create(CDialog& parent, int id);
  int AddString(const std::u16string& text);
  // Empties the list; no entry is selected then.
  void ResetContent();
  int GetCount() const;
  std::u16string GetLBText(int index) const;
  int GetCurSel() const;
  // CB_ERR for an index outside the list, which clears the selection.
  int SetCurSel(int index);
  QComboBox* Combo() const;

 private:
  CDialog* m_parent = nullptr;
  // The entry last shown, to report only a change of it.
  int m_shown = -1;
};

// A check box with its label.
//   BN_CLICKED  the user turned it on or off (not SetCheck)
class CCheckBox : public CWnd {
 public:
  ~CCheckBox() override;
  void Create(CDialog& parent, int id, const std::u16string& text);
  bool GetCheck() const;
  void SetCheck(bool checked);
  QCheckBox* CheckBox() const;

 private:
  CDialog* m_parent = nullptr;
};

// A list of rows of text in columns under a header, holding the rows it
// shows; one row at most is selected.
//   LVN_ITEMACTIVATE  the user double-clicked a row (it is then the
//                     selected one)
class CReportList : public CWnd {
 public:
  ~CReportList() override;
  void Create(CDialog& parent, int id);
  // The headings; the columns share the width, the last one takes the rest.
  void SetColumns(const std::vector<std::u16string>& headings);
  int GetColumnCount() const;
  // Replaces every row; each row gives its columns' texts (missing ones are
  // empty). No row is selected then.
  void SetRows(const std::vector<std::vector<std::u16string>>& rows);
  int GetItemCount() const;
  std::u16string GetItemText(int row, int column) const;
  // The selected row, or -1.
  int GetCurSel() const;
  // Selects the row and scrolls it into view; -1 clears the selection.
  void SetCurSel(int row);
  QTreeWidget* Tree() const;

 private:
  CDialog* m_parent = nullptr;
};

// A push button; a click reaches the dialog as BN_CLICKED from its id.
constexpr int BN_CLICKED = 0;
class CButton : public CWnd {
 public:
  void Create(CDialog& parent, int id, const Rect& rect, const std::u16string& text, bool isDefault);
};
