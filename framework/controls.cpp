#include "framework/controls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTreeWidget>
#include <QValidator>
#include <QWheelEvent>
#include <algorithm>
#include <optional>

#include "framework/dialog.h"
#include "framework/qt_widgets.h"

namespace {

// A headword lies inside one page, whose content a 16-bit record size
// bounds; a longer one would not fit any page the format allows.
constexpr int kItemTextCapacity = 65536;

QString CrLfToLf(const std::u16string& text) {
  QString s = ToQString(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

std::u16string LfToCrLf(QString text) {
  // QPlainTextEdit gives paragraphs separated by U+2029 in some paths and
  // by LF in toPlainText; both become CR LF.
  text.replace(QChar(0x2029), QChar('\n'));
  text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return FromQString(text);
}

std::uint32_t PackSelection(int start, int end) {
  return (static_cast<std::uint32_t>(start) & 0xFFFF) | ((static_cast<std::uint32_t>(end) & 0xFFFF) << 16);
}

}  // namespace

// ---------------------------------------------------------------- CWnd ----

CWnd::CWnd() = default;
CWnd::~CWnd() = default;

bool CWnd::Exists() const { return m_widget != nullptr; }

void CWnd::Attach(QWidget* widget, int id) {
  m_context = std::make_unique<QObject>();
  m_widget = widget;
  m_id = id;
}

void CWnd::MoveWindow(const Rect& rect, bool repaint) {
  if (m_widget == nullptr) return;
  m_widget->setGeometry(rect.left, rect.top, std::max(0, rect.Width()), std::max(0, rect.Height()));
  if (repaint) m_widget->update();
}

Rect CWnd::GetClientRect() const {
  if (m_widget == nullptr) return {};
  return {0, 0, m_widget->width(), m_widget->height()};
}

int CWnd::GetPreferredHeight() const { return m_widget != nullptr ? m_widget->sizeHint().height() : 0; }

void CWnd::SetFocus() {
  if (m_widget != nullptr) m_widget->setFocus(Qt::OtherFocusReason);
}

void CWnd::Show(bool visible) {
  if (m_widget != nullptr) m_widget->setVisible(visible);
}

void CWnd::RedrawNow() {
  if (m_widget != nullptr && m_widget->isVisible()) m_widget->repaint();
}

// ----------------------------------------------------------- CComboBox ----

namespace {

// The combo box's entry field. Its limit holds for what the user puts in
// (typing, pasting, dropping, an input method), not for what the program
// sets: a headword or a history entry of any length goes in whole, where
// Qt's own maximum length would cut it. An input that would take the text
// past the limit is cut to fit, and where nothing fits nothing of it goes
// in (the selection it replaces goes all the same); a text that the program
// made longer than the limit takes no more from the user.
//
// QLineEdit asks its validator after every change, before it reports the
// change; the validator cuts what the user's input added. What that input
// replaced is read from the field as it was when the input began.
class EntryField : public QLineEdit {
 public:
  explicit EntryField(QWidget* parent) : QLineEdit(parent), m_limiter(*this) { setValidator(&m_limiter); }

  // In UTF-16 units; below 0, no limit.
  void SetLimit(int units) { m_limit = units; }

  // Runs `edit` as the user's input, held to the limit.
  template <typename Edit>
  void AsUserInput(Edit edit) {
    const std::optional<Before> outer = m_before;
    m_before = Before{text(), selectionStart(), selectionEnd(), cursorPosition()};
    edit();
    m_before = outer;
  }

 protected:
  bool event(QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress:            // typing, the paste key, undo
      case QEvent::InputMethod:         // composed text
      case QEvent::Drop:                // text dragged in
      case QEvent::MouseButtonRelease:  // the middle button pastes the selection
      case QEvent::ContextMenu: {       // the field's own Paste
        bool handled = false;
        AsUserInput([&] { handled = QLineEdit::event(e); });
        return handled;
      }
      default:
        return QLineEdit::event(e);
    }
  }

 private:
  struct Before {
    QString text;
    int selectionStart = -1;  // -1: none
    int selectionEnd = -1;
    int cursor = 0;
  };

  class Limiter : public QValidator {
   public:
    explicit Limiter(const EntryField& field) : m_field(field) {}
    State validate(QString& input, int& pos) const override {
      m_field.Hold(input, pos);
      return Acceptable;
    }

   private:
    const EntryField& m_field;
  };

  // Cuts what the user's input added to `input` (the text after it) to what
  // fits beside the text it kept; `pos` becomes the cursor after what is
  // left of it. A text no longer than the limit stays as it is.
  void Hold(QString& input, int& pos) const {
    if (!m_before || m_limit < 0 || input.size() <= m_limit) return;
    const QString& old = m_before->text;
    // The input replaced old[start, end): the selection, or nothing at the
    // cursor, when the text around it is unchanged; else (an input method's
    // replacement, an undo) whatever lies between the unchanged beginning
    // and end.
    const auto fits = [&](qsizetype start, qsizetype end) {
      const qsizetype tail = old.size() - end;
      return start >= 0 && start <= end && end <= old.size() && input.size() - tail >= start &&
             QStringView(input).left(start) == QStringView(old).left(start) &&
             QStringView(input).right(tail) == QStringView(old).right(tail);
    };
    qsizetype start = 0;
    qsizetype end = 0;
    if (m_before->selectionStart >= 0 && fits(m_before->selectionStart, m_before->selectionEnd)) {
      start = m_before->selectionStart;
      end = m_before->selectionEnd;
    } else if (fits(m_before->cursor, m_before->cursor)) {
      start = end = m_before->cursor;
    } else {
      const qsizetype shorter = std::min(old.size(), input.size());
      while (start < shorter && old[start] == input[start]) ++start;
      qsizetype tail = 0;
      while (tail < shorter - start && old[old.size() - 1 - tail] == input[input.size() - 1 - tail]) ++tail;
      end = old.size() - tail;
    }
    const qsizetype kept = old.size() - (end - start);
    const qsizetype added = input.size() - kept;
    qsizetype room = std::clamp<qsizetype>(m_limit - kept, 0, added);
    // A character of two units goes in whole or not at all.
    if (room > 0 && room < added && input[start + room - 1].isHighSurrogate() &&
        input[start + room].isLowSurrogate())
      --room;
    input = input.left(start + room) + input.mid(start + added);
    pos = static_cast<int>(start + room);
  }

  Limiter m_limiter;
  int m_limit = -1;
  std::optional<Before> m_before;  // while the user's input runs
};

EntryField* Field(const QComboBox* combo) {
  return combo != nullptr ? dynamic_cast<EntryField*>(combo->lineEdit()) : nullptr;
}

}  // namespace

// Qt's combo box copies an entry into its field whenever the current entry
// changes; list edits must not touch what the user typed, so the field's
// text and cursor are put back afterwards, with no signal.
class CComboBox::EditGuard {
 public:
  explicit EditGuard(QComboBox* combo) : m_combo(combo) {
    if (QLineEdit* edit = combo->lineEdit()) {
      m_text = edit->text();
      m_cursor = edit->cursorPosition();
      m_selectionStart = edit->selectionStart();
      m_selectionLength = edit->selectedText().size();
    }
    m_blocked = combo->blockSignals(true);
  }
  ~EditGuard() {
    if (QLineEdit* edit = m_combo->lineEdit()) {
      if (edit->text() != m_text) edit->setText(m_text);
      if (m_selectionStart >= 0) {
        edit->setSelection(m_selectionStart, static_cast<int>(m_selectionLength));
      } else {
        edit->setCursorPosition(m_cursor);
      }
    }
    m_combo->blockSignals(m_blocked);
  }
  EditGuard(const EditGuard&) = delete;
  EditGuard& operator=(const EditGuard&) = delete;

 private:
  QComboBox* m_combo;
  QString m_text;
  int m_cursor = 0;
  int m_selectionStart = -1;
  qsizetype m_selectionLength = 0;
  bool m_blocked = false;
};

CComboBox::~CComboBox() { m_parent = nullptr; }

QComboBox* CComboBox::Combo() const { return static_cast<QComboBox*>(m_widget); }

void CComboBox::Create(CDialog& parent, int id) {
  m_parent = &parent;
  auto* combo = new QComboBox(parent.ClientWidget());
  combo->setLineEdit(new EntryField(combo));
  // The history list is the program's: no entry is added on Enter, nothing
  // is completed from it while typing, and it keeps its own order.
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->setCompleter(nullptr);
  combo->setDuplicatesEnabled(true);
  combo->setMaxVisibleItems(20);
  combo->setFocusPolicy(Qt::StrongFocus);
  Attach(combo, id);
  QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, Context(), [this] { Notify(CBN_EDITCHANGE); });
  QObject::connect(combo, &QComboBox::activated, Context(), [this] { Notify(CBN_SELENDOK); });
  combo->show();
}

void CComboBox::Notify(int code) {
  if (m_parent != nullptr) m_parent->DispatchControl(m_id, code);
}

void CComboBox::LimitText(int units) {
  if (EntryField* field = Field(Combo())) field->SetLimit(units);
}

std::u16string CComboBox::GetWindowText() const {
  return Combo() != nullptr ? FromQString(Combo()->lineEdit()->text()) : std::u16string();
}

void CComboBox::SetWindowText(const std::u16string& text) {
  if (Combo() == nullptr) return;
  // The program's own change: no CBN_EDITCHANGE (textEdited is the user's).
  Combo()->lineEdit()->setText(ToQString(text));
}

int CComboBox::GetCount() const { return Combo() != nullptr ? Combo()->count() : 0; }

std::u16string CComboBox::GetLBText(int index) const {
  if (Combo() == nullptr || index < 0 || index >= Combo()->count()) return {};
  return FromQString(Combo()->itemText(index));
}

int CComboBox::InsertString(int index, const std::u16string& text) {
  if (Combo() == nullptr) return CB_ERR;
  const int count = Combo()->count();
  if (index > count) return CB_ERR;
  const int position = index < 0 ? count : index;
  EditGuard guard(Combo());
  const int current = Combo()->currentIndex();
  Combo()->insertItem(position, ToQString(text));
  // Inserting into an empty list would select the new entry.
  if (current < 0) Combo()->setCurrentIndex(-1);
  return position;
}

int CComboBox::AddString(const std::u16string& text) { return InsertString(-1, text); }

int CComboBox::DeleteString(int index) {
  if (Combo() == nullptr || index < 0 || index >= Combo()->count()) return CB_ERR;
  EditGuard guard(Combo());
  const int current = Combo()->currentIndex();
  Combo()->removeItem(index);
  // Deleting the selected entry leaves no entry selected, not its neighbour.
  if (current == index) Combo()->setCurrentIndex(-1);
  return Combo()->count();
}

void CComboBox::ResetContent() {
  if (Combo() == nullptr) return;
  const bool blocked = Combo()->blockSignals(true);
  Combo()->clear();
  Combo()->lineEdit()->clear();
  Combo()->blockSignals(blocked);
}

int CComboBox::FindStringExact(int start, const std::u16string& text) const {
  if (Combo() == nullptr) return CB_ERR;
  const int count = Combo()->count();
  if (count == 0) return CB_ERR;
  const QString wanted = ToQString(text);
  const int first = start < 0 || start >= count ? 0 : start + 1;
  for (int step = 0; step < count; ++step) {
    const int i = (first + step) % count;
    if (Combo()->itemText(i).compare(wanted, Qt::CaseInsensitive) == 0) return i;
  }
  return CB_ERR;
}

int CComboBox::GetCurSel() const { return Combo() != nullptr ? Combo()->currentIndex() : CB_ERR; }

int CComboBox::SetCurSel(int index) {
  if (Combo() == nullptr) return CB_ERR;
  const bool blocked = Combo()->blockSignals(true);
  const bool inside = index >= 0 && index < Combo()->count();
  Combo()->setCurrentIndex(inside ? index : -1);
  if (inside) Combo()->lineEdit()->setText(Combo()->itemText(index));
  Combo()->blockSignals(blocked);
  return inside ? index : CB_ERR;
}

std::uint32_t CComboBox::GetEditSel() const {
  if (Combo() == nullptr) return 0;
  const QLineEdit* edit = Combo()->lineEdit();
  if (!edit->hasSelectedText()) return PackSelection(edit->cursorPosition(), edit->cursorPosition());
  const int start = edit->selectionStart();
  return PackSelection(start, start + static_cast<int>(edit->selectedText().size()));
}

void CComboBox::SetEditSel(int start, int end) {
  if (Combo() == nullptr) return;
  QLineEdit* edit = Combo()->lineEdit();
  const int length = static_cast<int>(edit->text().size());
  const int from = std::clamp(start, 0, length);
  const int to = end < 0 ? length : std::clamp(end, from, length);
  edit->setSelection(from, to - from);
}

void CComboBox::Copy() {
  if (Combo() != nullptr) Combo()->lineEdit()->copy();
}

void CComboBox::Cut() {
  if (Combo() == nullptr) return;
  QLineEdit* edit = Combo()->lineEdit();
  if (!edit->hasSelectedText()) return;
  edit->cut();
  // A cut changes the text as typing does.
  Notify(CBN_EDITCHANGE);
}

void CComboBox::Paste() {
  EntryField* field = Field(Combo());
  if (field == nullptr) return;
  const QString before = field->text();
  // The user's paste, through the Edit menu: held to the limit as the
  // paste key is.
  field->AsUserInput([field] { field->paste(); });
  if (field->text() != before) Notify(CBN_EDITCHANGE);
}

WindowId CComboBox::EditHandle() const { return Combo() != nullptr ? Combo()->lineEdit() : nullptr; }

void CComboBox::MoveWindow(const Rect& rect, bool repaint) {
  if (Combo() == nullptr) return;
  const int fieldHeight = std::min(std::max(0, rect.Height()), Combo()->sizeHint().height());
  CWnd::MoveWindow({rect.left, rect.top, rect.right, rect.top + fieldHeight}, repaint);
}

// ----------------------------------------------------------- CListView ----

int OwnerDataModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_count; }

int OwnerDataModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

QVariant OwnerDataModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_count) return {};
  m_list.FillText(index.row(), m_text);
  return ToQString(m_text);
}

QVariant OwnerDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section == 0) return m_heading;
  return {};
}

void OwnerDataModel::SetCount(int count) {
  beginResetModel();
  m_count = std::max(0, count);
  endResetModel();
}

OwnerDataView::OwnerDataView(CListView& list, QWidget* parent) : QTableView(parent), m_list(list) {}

void OwnerDataView::keyboardSearch(const QString& search) {
  // Letters typed in quick succession make one text, as in any list.
  if (!m_sinceTyped.isValid() || m_sinceTyped.elapsed() > QApplication::keyboardInputInterval()) {
    m_typed.clear();
  }
  m_sinceTyped.start();
  m_typed += search;
  m_list.KeyboardFind(FromQString(m_typed));
}

QModelIndex OwnerDataView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  const int rows = model() != nullptr ? model()->rowCount() : 0;
  if (rows > 0 && action == MoveHome) return model()->index(0, 0);
  if (rows > 0 && action == MoveEnd) return model()->index(rows - 1, 0);
  return QTableView::moveCursor(action, modifiers);
}

void OwnerDataView::ShowRow(int row) {
  if (!isVisible()) {
    m_rowToShow = row;
    return;
  }
  m_rowToShow = -1;
  if (model() == nullptr || row < 0 || row >= model()->rowCount()) return;
  // The scroll bar's range follows the size only once the layout has run.
  updateGeometries();
  const QRect rect = visualRect(model()->index(row, 0));
  if (rect.isValid() && rect.top() >= 0 && rect.bottom() < viewport()->height()) return;
  const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
  const int rowsShown = viewport()->height() / rowHeight;
  scrollTo(model()->index(std::max(0, row - rowsShown / 3), 0), QAbstractItemView::PositionAtTop);
}

void OwnerDataView::showEvent(QShowEvent* event) {
  QTableView::showEvent(event);
  if (m_rowToShow >= 0) ShowRow(m_rowToShow);
}

CListView::CListView() : m_textBuffer(new char16_t[kItemTextCapacity]) {}

CListView::~CListView() {
  // The view goes with the dialog's window, later; it must not ask a model
  // or a dialog that is gone meanwhile.
  m_parent = nullptr;
  if (m_view != nullptr) m_view->setModel(nullptr);
}

void CListView::Create(CDialog& parent, int id) {
  m_parent = &parent;
  m_model = std::make_unique<OwnerDataModel>(*this);
  m_view = new OwnerDataView(*this, parent.ClientWidget());
  m_view->setModel(m_model.get());
  m_view->setSelectionMode(QAbstractItemView::SingleSelection);
  m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_view->setShowGrid(false);
  m_view->setWordWrap(false);
  m_view->setTabKeyNavigation(false);
  m_view->setCornerButtonEnabled(false);
  m_view->horizontalHeader()->hide();
  m_view->verticalHeader()->hide();
  // Every row is as tall as the next, so the view never measures a row and
  // a row count in the hundreds of thousands costs nothing to show.
  m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 4);
  m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_view->setFocusPolicy(Qt::StrongFocus);
  Attach(m_view, id);
  QObject::connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, Context(),
                   [this](const QItemSelection& selected, const QItemSelection& deselected) {
                     for (const QModelIndex& index : deselected.indexes()) {
                       if (index.column() == 0) ReportChange(index.row(), false);
                     }
                     for (const QModelIndex& index : selected.indexes()) {
                       if (index.column() == 0) ReportChange(index.row(), true);
                     }
                   });
  m_view->show();
}

void CListView::InsertColumn(const std::u16string& heading) {
  m_heading = heading;
  if (m_model) m_model->SetHeading(ToQString(heading));
}

std::u16string CListView::GetColumnHeading() const { return m_heading; }

void CListView::SetColumnWidth(int width) {
  if (m_view != nullptr) m_view->setColumnWidth(0, std::max(0, width));
}

int CListView::GetColumnWidth() const { return m_view != nullptr ? m_view->columnWidth(0) : 0; }

void CListView::SetItemCount(int count) {
  if (m_model) m_model->SetCount(count);
  // A row waiting to be shown belonged to the rows that went.
  if (m_view != nullptr) m_view->ShowRow(-1);
}

int CListView::GetItemCount() const { return m_model ? m_model->rowCount() : 0; }

void CListView::SetRedraw(bool on) {
  if (m_view != nullptr) m_view->setUpdatesEnabled(on);
}

int CListView::FindItem(int start, std::uint32_t flags, const std::u16string& text) {
  if (m_parent == nullptr) return -1;
  // The search begins at the row after `start`, so -1 begins at the top,
  // and past the last row it begins at the top again.
  int first = start + 1;
  if (first < 0 || first >= GetItemCount()) first = 0;
  FindItemRequest request;
  request.header = {m_id, LVN_ODFINDITEMW};
  request.start = first;
  request.flags = flags;
  request.text = text.c_str();
  std::intptr_t result = -1;
  if (!m_parent->HandleNotify(request.header, result)) return -1;
  return result >= 0 && result < GetItemCount() ? static_cast<int>(result) : -1;
}

void CListView::SetItemState(int row, std::uint32_t state, std::uint32_t mask) {
  if (m_view == nullptr || (mask & LVIS_SELECTED) == 0) return;
  const QModelIndex index = m_model->index(row, 0);
  if (!index.isValid()) return;
  QItemSelectionModel* selection = m_view->selectionModel();
  if ((state & LVIS_SELECTED) != 0) {
    selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  } else {
    selection->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
  }
}

void CListView::EnsureVisible(int row) {
  if (m_view == nullptr) return;
  m_view->ShowRow(row);
}

std::u16string CListView::GetItemText(int row) {
  std::u16string text;
  if (row >= 0 && row < GetItemCount()) FillText(row, text);
  return text;
}

int CListView::GetSelectedCount() const {
  if (m_view == nullptr) return 0;
  return static_cast<int>(m_view->selectionModel()->selectedRows().size());
}

int CListView::GetNextItem(int start, std::uint32_t flags) const {
  if (m_view == nullptr || (flags & LVNI_SELECTED) == 0) return -1;
  int best = -1;
  for (const QModelIndex& index : m_view->selectionModel()->selectedRows()) {
    if (index.row() > start && (best < 0 || index.row() < best)) best = index.row();
  }
  return best;
}

int CListView::GetFocusedRow() const {
  if (m_view == nullptr) return -1;
  const QModelIndex current = m_view->currentIndex();
  return current.isValid() ? current.row() : -1;
}

int CListView::GetTopIndex() const {
  if (m_view == nullptr) return -1;
  return m_view->rowAt(0);
}

int CListView::GetCountPerPage() const {
  if (m_view == nullptr) return 0;
  const int rowHeight = m_view->verticalHeader()->defaultSectionSize();
  return rowHeight > 0 ? m_view->viewport()->height() / rowHeight : 0;
}

void CListView::FillText(int row, std::u16string& text) {
  text.clear();
  if (m_parent == nullptr) return;
  m_textBuffer[0] = u'\0';
  DisplayInfoRequest request;
  request.header = {m_id, LVN_GETDISPINFOW};
  request.item = row;
  request.mask = LVIF_TEXT;
  request.text = m_textBuffer.get();
  request.textMax = kItemTextCapacity;
  std::intptr_t result = 0;
  if (!m_parent->HandleNotify(request.header, result)) return;
  // Whatever the dialog wrote, the text ends inside the buffer.
  m_textBuffer[kItemTextCapacity - 1] = u'\0';
  text.assign(m_textBuffer.get());
}

void CListView::ReportChange(int row, bool selected) {
  if (m_parent == nullptr) return;
  ItemChange change;
  change.header = {m_id, LVN_ITEMCHANGED};
  change.item = row;
  change.changed = LVIF_STATE;
  change.newState = selected ? LVIS_SELECTED : 0;
  change.oldState = selected ? 0 : LVIS_SELECTED;
  std::intptr_t result = 0;
  m_parent->HandleNotify(change.header, result);
}

void CListView::KeyboardFind(const std::u16string& text) {
  const int focused = GetFocusedRow();
  // From the focused row itself: the row before it is where a find begins
  // after.
  const int row = FindItem(focused < 0 ? -1 : focused - 1, LVFI_STRING | LVFI_PARTIAL | LVFI_WRAP, text);
  if (row < 0) return;
  const QModelIndex index = m_model->index(row, 0);
  m_view->selectionModel()->setCurrentIndex(index,
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  m_view->ShowRow(row);
}

// --------------------------------------------------------------- CEdit ----

QPlainTextEdit* CEdit::Edit() const { return static_cast<QPlainTextEdit*>(m_widget); }

CEdit::~CEdit() {
  // The pane's widget goes with the dialog's window, later.
  if (auto* edit = dynamic_cast<ArticleEdit*>(m_widget)) edit->Detach();
  m_parent = nullptr;
}

void CEdit::Create(CDialog& parent, int id) {
  m_parent = &parent;
  auto* edit = new ArticleEdit(*this, parent.ClientWidget());
  edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  edit->setFocusPolicy(Qt::StrongFocus);
  edit->setTabChangesFocus(true);
  Attach(edit, id);
  edit->show();
}

void CEdit::SetReadOnly(bool readOnly) {
  if (Edit() == nullptr) return;
  Edit()->setReadOnly(readOnly);
  // Read-only text can still be selected, with the pointer and the keys.
  if (readOnly) Edit()->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

bool CEdit::IsReadOnly() const { return Edit() != nullptr && Edit()->isReadOnly(); }

void CEdit::SetWindowText(const std::u16string& text) {
  if (Edit() == nullptr) return;
  Edit()->setPlainText(CrLfToLf(text));
  Edit()->verticalScrollBar()->setValue(0);
}

std::u16string CEdit::GetWindowText() const {
  return Edit() != nullptr ? LfToCrLf(Edit()->toPlainText()) : std::u16string();
}

std::uint32_t CEdit::GetSel() const {
  if (Edit() == nullptr) return 0;
  const QTextCursor cursor = Edit()->textCursor();
  return PackSelection(cursor.selectionStart(), cursor.selectionEnd());
}

void CEdit::SetSel(int start, int end) {
  if (Edit() == nullptr) return;
  QTextCursor cursor = Edit()->textCursor();
  const int length = static_cast<int>(Edit()->document()->characterCount()) - 1;
  cursor.setPosition(std::clamp(start, 0, std::max(0, length)));
  cursor.setPosition(std::clamp(end, 0, std::max(0, length)), QTextCursor::KeepAnchor);
  Edit()->setTextCursor(cursor);
}

void CEdit::Copy() {
  if (Edit() != nullptr) Edit()->copy();
}

// ------------------------------------------------------ CStatic, CButton --

void CStatic::CreateText(CDialog& parent, const Rect& rect, const std::u16string& text) {
  auto* label = new QLabel(ToQString(text), parent.ClientWidget());
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Attach(label, 65535);
  MoveWindow(rect);
  label->show();
}

void CStatic::CreateIcon(CDialog& parent, const Rect& rect, const std::string& resourcePrefix) {
  auto* label = new QLabel(parent.ClientWidget());
  const int size = std::max(16, std::min(rect.Width(), rect.Height()));
  label->setPixmap(IconFromResources(resourcePrefix).pixmap(size, size));
  Attach(label, 65535);
  MoveWindow(rect);
  label->show();
}

std::u16string CStatic::GetWindowText() const {
  const auto* label = static_cast<const QLabel*>(m_widget);
  return label != nullptr ? FromQString(label->text()) : std::u16string();
}

void CStatic::SetWindowText(const std::u16string& text) {
  if (auto* label = static_cast<QLabel*>(m_widget)) label->setText(ToQString(text));
}

// ----------------------------------------------------------- CLineEdit ----

CLineEdit::~CLineEdit() { m_parent = nullptr; }

QLineEdit* CLineEdit::LineEdit() const { return static_cast<QLineEdit*>(m_widget); }

void CLineEdit::Create(CDialog& parent, int id) {
  m_parent = &parent;
  auto* edit = new QLineEdit(parent.ClientWidget());
  edit->setFocusPolicy(Qt::StrongFocus);
  Attach(edit, id);
  // textEdited is the user's change only; setText raises textChanged alone.
  QObject::connect(edit, &QLineEdit::textEdited, Context(), [this] {
    if (m_parent != nullptr) m_parent->DispatchControl(m_id, EN_CHANGE);
  });
  edit->show();
}

std::u16string CLineEdit::GetWindowText() const {
  return LineEdit() != nullptr ? FromQString(LineEdit()->text()) : std::u16string();
}

void CLineEdit::SetWindowText(const std::u16string& text) {
  if (LineEdit() != nullptr) LineEdit()->setText(ToQString(text));
}

void CLineEdit::SelectAll() {
  if (LineEdit() != nullptr) LineEdit()->selectAll();
}

// ------------------------------------------------------- CDropDownList ----

CDropDownList::~CDropDownList() { m_parent = nullptr; }

QComboBox* CDropDownList::Combo() const { return static_cast<QComboBox*>(m_widget); }

void CDropDownList::Create(CDialog& parent, int id) {
  m_parent = &parent;
  auto* combo = new QComboBox(parent.ClientWidget());
  combo->setEditable(false);
  combo->setFocusPolicy(Qt::StrongFocus);
  Attach(combo, id);
  // activated is the user's pick only, also of the entry already shown;
  // only a change of entry is reported.
  QObject::connect(combo, &QComboBox::activated, Context(), [this](int index) {
    if (index == m_shown) return;
    m_shown = index;
    if (m_parent != nullptr) m_parent->DispatchControl(m_id, CBN_SELCHANGE);
  });
  combo->show();
}

int CDropDownList::AddString(const std::u16string& text) {
  if (Combo() == nullptr) return CB_ERR;
  const bool blocked = Combo()->blockSignals(true);
  const int current = Combo()->currentIndex();
  Combo()->addItem(ToQString(text));
  // Adding to an empty list would select the new entry.
  if (current < 0) Combo()->setCurrentIndex(-1);
  Combo()->blockSignals(blocked);
  return Combo()->count() - 1;
}

void CDropDownList::ResetContent() {
  if (Combo() == nullptr) return;
  const bool blocked = Combo()->blockSignals(true);
  Combo()->clear();
  Combo()->blockSignals(blocked);
  m_shown = -1;
}

int CDropDownList::GetCount() const { return Combo() != nullptr ? Combo()->count() : 0; }

std::u16string CDropDownList::GetLBText(int index) const {
  if (Combo() == nullptr || index < 0 || index >= Combo()->count()) return {};
  return FromQString(Combo()->itemText(index));
}

int CDropDownList::GetCurSel() const { return Combo() != nullptr ? Combo()->currentIndex() : CB_ERR; }

int CDropDownList::SetCurSel(int index) {
  if (Combo() == nullptr) return CB_ERR;
  const bool inside = index >= 0 && index < Combo()->count();
  const bool blocked = Combo()->blockSignals(true);
  Combo()->setCurrentIndex(inside ? index : -1);
  Combo()->blockSignals(blocked);
  m_shown = Combo()->currentIndex();
  return inside ? index : CB_ERR;
}

// ----------------------------------------------------------- CCheckBox ----

CCheckBox::~CCheckBox() { m_parent = nullptr; }

QCheckBox* CCheckBox::CheckBox() const { return static_cast<QCheckBox*>(m_widget); }

void CCheckBox::Create(CDialog& parent, int id, const std::u16string& text) {
  m_parent = &parent;
  auto* box = new QCheckBox(ToQString(text), parent.ClientWidget());
  box->setFocusPolicy(Qt::StrongFocus);
  Attach(box, id);
  // clicked is the user's toggle (pointer or Space); setChecked raises
  // toggled alone.
  QObject::connect(box, &QCheckBox::clicked, Context(), [this] {
    if (m_parent != nullptr) m_parent->DispatchControl(m_id, BN_CLICKED);
  });
  box->show();
}

bool CCheckBox::GetCheck() const { return CheckBox() != nullptr && CheckBox()->isChecked(); }

void CCheckBox::SetCheck(bool checked) {
  if (CheckBox() != nullptr) CheckBox()->setChecked(checked);
}

// --------------------------------------------------------- CReportList ----

CReportList::~CReportList() { m_parent = nullptr; }

QTreeWidget* CReportList::Tree() const { return static_cast<QTreeWidget*>(m_widget); }

void CReportList::Create(CDialog& parent, int id) {
  m_parent = &parent;
  auto* tree = new QTreeWidget(parent.ClientWidget());
  tree->setRootIsDecorated(false);
  tree->setItemsExpandable(false);
  tree->setUniformRowHeights(true);
  tree->setAllColumnsShowFocus(true);
  tree->setSelectionMode(QAbstractItemView::SingleSelection);
  tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree->setWordWrap(false);
  tree->setTextElideMode(Qt::ElideRight);
  tree->setFocusPolicy(Qt::StrongFocus);
  tree->header()->setStretchLastSection(true);
  Attach(tree, id);
  QObject::connect(tree, &QTreeWidget::itemDoubleClicked, Context(), [this](QTreeWidgetItem* item) {
    if (Tree() == nullptr || item == nullptr) return;
    Tree()->setCurrentItem(item);
    if (m_parent != nullptr) m_parent->DispatchControl(m_id, LVN_ITEMACTIVATE);
  });
  tree->show();
}

void CReportList::SetColumns(const std::vector<std::u16string>& headings) {
  if (Tree() == nullptr) return;
  QStringList labels;
  for (const std::u16string& heading : headings) labels.push_back(ToQString(heading));
  Tree()->setColumnCount(static_cast<int>(labels.size()));
  Tree()->setHeaderLabels(labels);
  // Every column but the last as wide as its texts (Qt measures at most a
  // thousand rows), the last one the rest.
  for (int column = 0; column + 1 < static_cast<int>(labels.size()); ++column)
    Tree()->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

int CReportList::GetColumnCount() const { return Tree() != nullptr ? Tree()->columnCount() : 0; }

void CReportList::SetRows(const std::vector<std::vector<std::u16string>>& rows) {
  if (Tree() == nullptr) return;
  Tree()->clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(rows.size()));
  const int columns = Tree()->columnCount();
  for (const std::vector<std::u16string>& row : rows) {
    auto* item = new QTreeWidgetItem;
    for (int column = 0; column < columns && column < static_cast<int>(row.size()); ++column)
      item->setText(column, ToQString(row[static_cast<std::size_t>(column)]));
    items.push_back(item);
  }
  Tree()->addTopLevelItems(items);
}

int CReportList::GetItemCount() const { return Tree() != nullptr ? Tree()->topLevelItemCount() : 0; }

std::u16string CReportList::GetItemText(int row, int column) const {
  if (Tree() == nullptr) return {};
  const QTreeWidgetItem* item = Tree()->topLevelItem(row);
  return item != nullptr ? FromQString(item->text(column)) : std::u16string();
}

int CReportList::GetCurSel() const {
  if (Tree() == nullptr) return -1;
  const QList<QTreeWidgetItem*> selected = Tree()->selectedItems();
  return selected.isEmpty() ? -1 : Tree()->indexOfTopLevelItem(selected.front());
}

void CReportList::SetCurSel(int row) {
  if (Tree() == nullptr) return;
  QTreeWidgetItem* item = Tree()->topLevelItem(row);
  if (item == nullptr) {
    Tree()->clearSelection();
    return;
  }
  Tree()->setCurrentItem(item);
  Tree()->scrollToItem(item);
}

void CButton::Create(CDialog& parent, int id, const Rect& rect, const std::u16string& text, bool isDefault) {
  auto* button = new QPushButton(ToQString(text), parent.ClientWidget());
  button->setDefault(isDefault);
  button->setAutoDefault(false);
  Attach(button, id);
  MoveWindow(rect);
  CDialog* owner = &parent;
  QObject::connect(button, &QPushButton::clicked, Context(),
                   [owner, id] { owner->DispatchControl(id, BN_CLICKED); });
  button->show();
}

// ---------------------------------------- fonts, the wheel, the pane's clicks

QFont ToQFont(const FontSpec& spec, int percent) {
  QFont font = QApplication::font();
  if (!spec.family.empty()) font.setFamilies({ToQString(spec.family)});
  double points = spec.pointSize > 0 ? spec.pointSize : font.pointSizeF();
  // A desktop font given in pixels: its size in points at 96 dots an inch.
  if (points <= 0) points = font.pixelSize() > 0 ? font.pixelSize() * 0.75 : 9.0;
  font.setPointSizeF(points * std::max(1, percent) / 100.0);
  font.setWeight(static_cast<QFont::Weight>(std::clamp(spec.weight, 1, 1000)));
  font.setItalic(spec.italic);
  return font;
}

FontSpec FromQFont(const QFont& font) {
  FontSpec spec;
  spec.family = FromQString(font.family());
  spec.pointSize = font.pointSize() > 0 ? font.pointSize() : 0;
  spec.weight = static_cast<std::int32_t>(font.weight());
  spec.italic = font.italic();
  return spec;
}

void CWnd::SetFont(const FontSpec& font, int percent) {
  if (m_widget != nullptr) m_widget->setFont(ToQFont(font, percent));
}

FontSpec CWnd::GetFont() const { return m_widget != nullptr ? FromQFont(m_widget->font()) : FontSpec(); }

void CListView::SetFont(const FontSpec& font, int percent) {
  if (m_view == nullptr) return;
  CWnd::SetFont(font, percent);
  m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 4);
}

namespace {

void SendControlWheel(CDialog* dialog, int delta) {
  if (dialog == nullptr) return;
  MessageArgs args;
  args.wheelDelta = delta;
  args.keys = MK_CONTROL;
  dialog->DispatchMessage(WM_MOUSEWHEEL, args);
}

// The turn of a wheel event: the vertical one, or the horizontal one of a
// wheel that only has that.
int WheelTurn(const QWheelEvent* event) {
  const QPoint angle = event->angleDelta();
  return angle.y() != 0 ? angle.y() : angle.x();
}

// A letter, digit or mark (or half of a character of two units, taken as
// one of them).
bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c.isMark() || c.isSurrogate(); }

// The word of `line` that holds character `at`: letters, digits and marks,
// with an apostrophe or hyphen between two of them ("don't", "well-known");
// empty when the character is none of these.
QString WordAt(const QString& line, int at) {
  if (at < 0 || at >= line.size() || !IsWordChar(line[at])) return {};
  const auto joiner = [](QChar c) { return c == u'\'' || c == u'-' || c == QChar(0x2019); };
  qsizetype start = at;
  while (start > 0 && (IsWordChar(line[start - 1]) ||
                       (start > 1 && joiner(line[start - 1]) && IsWordChar(line[start - 2]))))
    --start;
  qsizetype end = at + 1;
  while (end < line.size() &&
         (IsWordChar(line[end]) || (end + 1 < line.size() && joiner(line[end]) && IsWordChar(line[end + 1]))))
    ++end;
  return line.mid(start, end - start);
}

}  // namespace

void CListView::ControlWheel(int delta) { SendControlWheel(m_parent, delta); }

void OwnerDataView::wheelEvent(QWheelEvent* event) {
  if ((event->modifiers() & Qt::ControlModifier) == 0) {
    QTableView::wheelEvent(event);
    return;
  }
  event->accept();
  m_list.ControlWheel(WheelTurn(event));
}

void CEdit::ControlWheel(int delta) { SendControlWheel(m_parent, delta); }

void CEdit::ReportClick(int x, int y, bool doubleClick) {
  m_clickChar = -1;
  m_clickWord.clear();
  QPlainTextEdit* edit = Edit();
  if (edit == nullptr || m_parent == nullptr) return;
  const QPoint point(x, y);
  const QTextCursor cursor = edit->cursorForPosition(point);
  const QTextBlock block = cursor.block();
  // The cursor stands between characters, the nearest place to the point:
  // the character under the pointer is the one before it when the pointer
  // is left of the cursor, else the one after it. Past a line's end the
  // cursor is at the end, where no character follows.
  int position = cursor.position();
  if (x < edit->cursorRect(cursor).left() && position > block.position()) --position;
  const int lineEnd = block.position() + block.length() - 1;
  // GetWindowText gives every line break before the line as CR LF.
  if (position < lineEnd) m_clickChar = position + block.blockNumber();
  if (doubleClick && m_clickChar >= 0)
    m_clickWord = FromQString(WordAt(block.text(), position - block.position()));
  m_parent->DispatchControl(m_id, doubleClick ? NM_DBLCLK : NM_CLICK);
}

void ArticleEdit::wheelEvent(QWheelEvent* event) {
  // Ctrl+wheel is the window's zoom, of both panes, not this pane's own.
  if ((event->modifiers() & Qt::ControlModifier) == 0) {
    QPlainTextEdit::wheelEvent(event);
    return;
  }
  event->accept();
  if (m_edit != nullptr) m_edit->ControlWheel(WheelTurn(event));
}

void ArticleEdit::mousePressEvent(QMouseEvent* event) {
  QPlainTextEdit::mousePressEvent(event);
  m_pressed = event->button() == Qt::LeftButton;
  m_pressAt = event->position().toPoint();
}

void ArticleEdit::mouseReleaseEvent(QMouseEvent* event) {
  QPlainTextEdit::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || !m_pressed) return;
  m_pressed = false;
  const QPoint at = event->position().toPoint();
  // A drag selects text; only a press and release in one place is a click.
  if ((at - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) return;
  if (m_edit != nullptr) m_edit->ReportClick(at.x(), at.y(), false);
}

void ArticleEdit::mouseDoubleClickEvent(QMouseEvent* event) {
  QPlainTextEdit::mouseDoubleClickEvent(event);
  // The release that ends a double-click is no click of its own.
  m_pressed = false;
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  if (m_edit != nullptr) m_edit->ReportClick(at.x(), at.y(), true);
}
