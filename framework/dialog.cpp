#include "framework/dialog.h"

#include <QApplication>
#include <QBrush>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <algorithm>

#include "framework/qt_widgets.h"

QString ToQString(const std::u16string& text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

std::u16string FromQString(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                        static_cast<std::size_t>(text.size()));
}

QRect ToQRect(const Rect& rect) {
  return QRect(rect.left, rect.top, std::max(0, rect.Width()), std::max(0, rect.Height()));
}

QKeySequence ToKeySequence(StandardShortcut key) {
  switch (key) {
    case StandardShortcut::Copy:
      return QKeySequence(QKeySequence::Copy);
    case StandardShortcut::Cut:
      return QKeySequence(QKeySequence::Cut);
    case StandardShortcut::Paste:
      return QKeySequence(QKeySequence::Paste);
    case StandardShortcut::Find:
      return QKeySequence(QKeySequence::Find);
    case StandardShortcut::Quit:
      // Not QKeySequence::Quit, which some desktops' key schemes leave empty.
      return QKeySequence(Qt::CTRL | Qt::Key_Q);
    case StandardShortcut::Help:
      return QKeySequence(Qt::Key_F1);
  }
  return {};
}

namespace {

QColor ColorOf(const QWidget& widget, SystemColor color) {
  switch (color) {
    case SystemColor::ButtonFace:
      return widget.palette().color(QPalette::Button);
    case SystemColor::WindowFrame:
      return widget.palette().color(QPalette::Shadow);
  }
  return widget.palette().color(QPalette::Button);
}

class QtPaintContext : public CPaintContext {
 public:
  QtPaintContext(QWidget& widget, QPainter& painter) : m_widget(widget), m_painter(painter) {}
  void FillSolidRect(const Rect& rect, SystemColor color) override {
    m_painter.fillRect(ToQRect(rect), ColorOf(m_widget, color));
  }

 private:
  QWidget& m_widget;
  QPainter& m_painter;
};

int KeyCode(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    default:
      return 0;
  }
}

}  // namespace

// -------------------------------------------------------- ClientWidget ----

ClientWidget::ClientWidget(CDialog& dialog, QWidget* parent) : QWidget(parent), m_dialog(dialog) {
  // Moves over the bar reach the dialog without a button pressed, so that
  // it can show the splitter pointer and notice a lost capture.
  setMouseTracking(true);
}

void ClientWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QtPaintContext context(*this, painter);
  MessageArgs args;
  args.paint = &context;
  m_dialog.DispatchMessage(WM_PAINT, args);
}

void ClientWidget::resizeEvent(QResizeEvent*) {
  MessageArgs args;
  args.x = width();
  args.y = height();
  m_dialog.DispatchMessage(WM_SIZE, args);
}

void ClientWidget::Pointer(Message message, QMouseEvent* event) {
  MessageArgs args;
  const QPoint point = event->position().toPoint();
  args.x = point.x();
  args.y = point.y();
  m_dialog.DispatchMessage(message, args);
}

void ClientWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Pointer(WM_LBUTTONDOWN, event);
}

void ClientWidget::mouseMoveEvent(QMouseEvent* event) { Pointer(WM_MOUSEMOVE, event); }

void ClientWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Pointer(WM_LBUTTONUP, event);
}

// -------------------------------------------------------- DialogWindow ----

DialogWindow::DialogWindow(CDialog& dialog, QWidget* owner) : QDialog(owner), m_dialog(dialog) {
  setWindowFlags((owner != nullptr ? Qt::Dialog : Qt::Window) | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(false);
  m_client = new ClientWidget(dialog, this);
}

void DialogWindow::SetMenuBar(QMenuBar* bar) {
  m_bar = bar;
  Arrange();
}

void DialogWindow::Arrange() {
  // Placed by hand rather than by a layout, so that the client area has
  // its size also before the window is first shown, when the dialog
  // measures it to place the splitter.
  int barHeight = 0;
  if (m_bar != nullptr) {
    barHeight = m_bar->heightForWidth(width());
    if (barHeight <= 0) barHeight = m_bar->sizeHint().height();
    m_bar->setGeometry(0, 0, width(), barHeight);
  }
  m_client->setGeometry(0, barHeight, width(), std::max(0, height() - barHeight));
}

void DialogWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  Arrange();
}

void DialogWindow::done(int result) {
  // Only the dialog's own end reaches the base: Qt's dialog would also end
  // on keys and buttons the dialog keeps for itself.
  if (ending) QDialog::done(result);
}

void DialogWindow::reject() { m_dialog.CloseRequested(); }

void DialogWindow::accept() { m_dialog.ConfirmDialog(); }

bool DialogWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  // Only keys bound for this dialog's own window; popups (the drop-down
  // list, menus, message boxes) are windows of their own.
  if (widget == nullptr || widget->window() != this) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  KeyMessage message;
  message.message = event->type() == QEvent::KeyPress ? WM_KEYDOWN : WM_KEYUP;
  message.key = KeyCode(key->key());
  if (message.key == 0) return false;
  return m_dialog.FilterKeyMessage(message);
}

// ---------------------------------------------------------- DragOutline ---

DragOutline::DragOutline(QWidget* client, const Rect& rect)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  const QRect local = ToQRect(rect);
  setGeometry(QRect(client->mapToGlobal(local.topLeft()), local.size()));
}

void DragOutline::paintEvent(QPaintEvent*) {
  // The halftone look: every other pixel dark, in a checkerboard.
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Button));
  painter.fillRect(rect(), QBrush(palette().color(QPalette::Dark), Qt::Dense4Pattern));
}

// -------------------------------------------------------------- CDialog ---

CDialog::CDialog() = default;

CDialog::~CDialog() {
  m_outlines.clear();
  // The controls' windows are children of the frame and go with it, while
  // the dispatch tables are still there.
  if (m_window) qApp->removeEventFilter(m_window.get());
  m_window.reset();
}

QWidget* CDialog::ClientWidget() const { return m_window ? m_window->Client() : nullptr; }

QWidget* CDialog::Frame() const { return m_window.get(); }

void CDialog::Create() {
  if (m_window) return;
  m_window = std::make_unique<DialogWindow>(*this, m_owner != nullptr ? m_owner->Frame() : nullptr);
  if (m_owner != nullptr) m_window->setWindowModality(Qt::WindowModal);
  Attach(m_window->Client(), 0);
  qApp->installEventFilter(m_window.get());
  UpdateFrameLayout();
  m_running = true;
  InitDialog();
  m_window->show();
}

void CDialog::PostToEventLoop(std::function<void()> work) {
  if (!m_window) return;
  QTimer::singleShot(0, m_window.get(), std::move(work));
}

int CDialog::DoModal() {
  Create();
  if (m_running) m_window->exec();
  return m_result;
}

void CDialog::EndDialog(int result) {
  m_result = result;
  m_running = false;
  if (!m_window) return;
  m_window->ending = true;
  if (m_window->isVisible()) {
    m_window->done(result);
    m_window->hide();
  }
  m_window->ending = false;
}

bool CDialog::FilterKeyMessage(const KeyMessage& message) {
  // Enter confirms the dialog, as a dialog's keyboard handling does;
  // everything else goes to the focused control.
  if (message.key == VK_RETURN) {
    if (message.message == WM_KEYDOWN) ConfirmDialog();
    return true;
  }
  return false;
}

bool CDialog::HandleNotify(NotifyHeader&, std::intptr_t&) { return false; }

void CDialog::SetWindowText(const std::u16string& title) {
  if (m_window) m_window->setWindowTitle(ToQString(title));
}

std::u16string CDialog::GetWindowText() const {
  return m_window ? FromQString(m_window->windowTitle()) : std::u16string();
}

QIcon IconFromResources(const std::string& prefix) {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QString::fromStdString(prefix) + QString::number(size) + QStringLiteral(".png"),
                 QSize(size, size));
  }
  return icon;
}

void CDialog::SetIcon(const std::string& resourcePrefix) {
  if (m_window) m_window->setWindowIcon(IconFromResources(resourcePrefix));
}

void CDialog::CenterWindow() {
  if (!m_window) return;
  const QScreen* screen =
      m_window->screen() != nullptr ? m_window->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect frame = m_window->frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  m_window->move(frame.topLeft());
  m_frameCornerGiven = true;
}

void CDialog::SetWindowSize(int width, int height) {
  if (!m_window) return;
  m_window->resize(width, height);
  UpdateFrameLayout();
}

void CDialog::UpdateFrameLayout() {
  if (m_window) m_window->Arrange();
}

void CDialog::SetWindowPosition(int x, int y) {
  if (!m_window) return;
  m_window->move(x, y);
  m_frameCornerGiven = true;
}

Rect CDialog::GetWindowPlacement() const {
  if (!m_window) return {};
  const QRect geometry = m_window->geometry();
  return {geometry.left(), geometry.top(), geometry.left() + geometry.width(),
          geometry.top() + geometry.height()};
}

// ------------------------------------------------ the frame across runs ---

std::u16string CDialog::SaveFrameState() const {
  if (!m_window) return {};
  return FromQString(QString::fromLatin1(m_window->saveGeometry().toBase64()));
}

bool CDialog::RestoreFrameState(const std::u16string& saved) {
  if (!m_window || saved.empty()) return false;
  // Only base64's own letters: anything else is no saved state (fromBase64
  // would pass over it and read what is left).
  const QString text = ToQString(saved);
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const bool base64 = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                        u == '+' || u == '/' || u == '=';
    if (!base64) return false;
  }
  if (!m_window->restoreGeometry(QByteArray::fromBase64(text.toLatin1()))) return false;
  m_frameCornerGiven = false;
  return true;
}

bool CDialog::IsMaximized() const { return m_window && m_window->isMaximized(); }

void CDialog::SetMaximized(bool maximized) {
  if (!m_window) return;
  const Qt::WindowStates state = m_window->windowState();
  m_window->setWindowState(maximized ? state | Qt::WindowMaximized : state & ~Qt::WindowMaximized);
}

namespace {

// The decoration around the window's inside: as the window manager drew it
// once the window is shown; before, a guess of a title bar and a thin
// border, so that a place checked before the first show keeps the title bar
// on the screen too.
QMargins DecorationOf(const QWidget& window) {
  if (window.isVisible()) {
    const QRect frame = window.frameGeometry();
    const QRect inside = window.geometry();
    return QMargins(inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
                    frame.bottom() - inside.bottom());
  }
  constexpr int kBorderGuess = 2;
  return QMargins(kBorderGuess, window.style()->pixelMetric(QStyle::PM_TitleBarHeight), kBorderGuess,
                  kBorderGuess);
}

}  // namespace

CDialog::NormalPlacement CDialog::GetNormalPlacement() const {
  if (!m_window) return {};
  const bool enlarged = m_window->isMaximized() || m_window->isFullScreen();
  const QRect inside = enlarged ? m_window->normalGeometry() : m_window->geometry();
  const QMargins decoration = DecorationOf(*m_window);
  // Before the window is shown, its place is the frame's own top-left
  // corner when it was given so (move() puts the frame there), else, as a
  // restored frame state gives it, the inside's.
  QRect frame = inside.marginsAdded(decoration);
  if (!m_window->isVisible() && m_frameCornerGiven) frame.moveTopLeft(inside.topLeft());
  return {{frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()},
          inside.width(),
          inside.height()};
}

void CDialog::SetNormalFrame(const Rect& frame) {
  if (!m_window) return;
  const Qt::WindowStates state = m_window->windowState();
  const Qt::WindowStates enlarged = Qt::WindowMaximized | Qt::WindowFullScreen;
  if (state & enlarged) m_window->setWindowState(state & ~enlarged);
  const QMargins decoration = DecorationOf(*m_window);
  m_window->resize(std::max(0, frame.Width() - decoration.left() - decoration.right()),
                   std::max(0, frame.Height() - decoration.top() - decoration.bottom()));
  m_window->move(frame.left, frame.top);
  m_frameCornerGiven = true;
  if (state & enlarged) m_window->setWindowState(state);
  UpdateFrameLayout();
}

void CDialog::SetMinimumWindowSize(int width, int height) {
  if (m_window) m_window->setMinimumSize(width, height);
}

void CDialog::SetPointerShape(PointerShape shape) {
  if (!m_window) return;
  switch (shape) {
    case PointerShape::Arrow:
      m_window->Client()->unsetCursor();
      break;
    case PointerShape::SplitVertical:
      m_window->Client()->setCursor(Qt::SplitHCursor);
      break;
    case PointerShape::SplitHorizontal:
      m_window->Client()->setCursor(Qt::SplitVCursor);
      break;
  }
}

void CDialog::SetCapture() {
  if (m_window) m_window->Client()->grabMouse();
}

void CDialog::ReleaseCapture() {
  if (m_window && QWidget::mouseGrabber() == m_window->Client()) m_window->Client()->releaseMouse();
}

bool CDialog::HasCapture() const { return m_window && QWidget::mouseGrabber() == m_window->Client(); }

void CDialog::InvertRect(const Rect& rect) {
  if (!m_window) return;
  const auto same = std::find_if(m_outlines.begin(), m_outlines.end(),
                                 [&](const auto& outline) { return outline.first == rect; });
  if (same != m_outlines.end()) {
    m_outlines.erase(same);
    return;
  }
  auto outline = std::make_unique<DragOutline>(m_window->Client(), rect);
  if (m_window->isVisible()) outline->show();
  m_outlines.emplace_back(rect, std::move(outline));
}

std::vector<Rect> CDialog::InvertedRects() const {
  std::vector<Rect> rects;
  for (const auto& outline : m_outlines) rects.push_back(outline.first);
  return rects;
}

void CDialog::MapMessage(Message message, std::function<void(MessageArgs&)> handler) {
  m_messages[message] = std::move(handler);
}

void CDialog::MapControl(int id, int code, std::function<void()> handler) {
  m_controls[{id, code}] = std::move(handler);
}

void CDialog::MapCommand(int id, std::function<void()> handler) { m_commands[id] = std::move(handler); }

void CDialog::MapCommandRange(int first, int last, std::function<void(int)> handler) {
  m_commandRanges.emplace_back(Range{first, last}, std::move(handler));
}

void CDialog::MapUpdate(int id, std::function<void(CCmdUI&)> handler) { m_updates[id] = std::move(handler); }

void CDialog::MapUpdateRange(int first, int last, std::function<void(CCmdUI&)> handler) {
  m_updateRanges.emplace_back(Range{first, last}, std::move(handler));
}

void CDialog::DispatchCommand(int id) {
  if (const auto found = m_commands.find(id); found != m_commands.end()) {
    found->second();
    return;
  }
  for (const auto& [range, handler] : m_commandRanges) {
    if (range.first <= id && id <= range.last) {
      handler(id);
      return;
    }
  }
}

void CDialog::DispatchControl(int id, int code) {
  if (const auto found = m_controls.find({id, code}); found != m_controls.end()) found->second();
}

void CDialog::DispatchMessage(Message message, MessageArgs& args) {
  if (const auto found = m_messages.find(message); found != m_messages.end()) found->second(args);
}

void CDialog::PopupOpening(CMenu& popup) {
  MessageArgs args;
  args.popup = &popup;
  DispatchMessage(WM_INITMENUPOPUP, args);
}

void CDialog::RunUpdateRules(CMenu& menu) {
  for (int position = 0; position < menu.GetMenuItemCount(); ++position) {
    if (CMenu* sub = menu.GetSubMenu(position)) {
      RunUpdateRules(*sub);
      continue;
    }
    const int id = menu.GetMenuItemID(position);
    if (id <= 0) continue;
    CCmdUI item(menu, position);
    if (const auto found = m_updates.find(id); found != m_updates.end()) {
      found->second(item);
      continue;
    }
    for (const auto& [range, handler] : m_updateRanges) {
      if (range.first <= id && id <= range.last) {
        handler(item);
        break;
      }
    }
  }
}

void CDialog::RunCommandIfEnabled(CMenu& root, int id) {
  // The command's item decides, after its update rule has run, as it would
  // just before its popup opened.
  std::vector<CMenu*> menus{&root};
  for (std::size_t i = 0; i < menus.size(); ++i) {
    CMenu& menu = *menus[i];
    for (int position = 0; position < menu.GetMenuItemCount(); ++position) {
      if (CMenu* sub = menu.GetSubMenu(position)) {
        menus.push_back(sub);
        continue;
      }
      if (menu.GetMenuItemID(position) != id) continue;
      if (const auto found = m_updates.find(id); found != m_updates.end()) {
        CCmdUI item(menu, position);
        found->second(item);
      }
      if (menu.IsItemEnabled(position)) DispatchCommand(id);
      return;
    }
  }
  DispatchCommand(id);
}

void CDialog::AddShortcut(StandardShortcut key, CMenu& root, int id) {
  if (!m_window) return;
  auto* shortcut = new QShortcut(ToKeySequence(key), m_window.get());
  shortcut->setContext(Qt::WindowShortcut);
  CMenu* menu = &root;
  QObject::connect(shortcut, &QShortcut::activated, m_window.get(),
                   [this, menu, id] { RunCommandIfEnabled(*menu, id); });
}

void CDialog::AddKeyShortcut(const std::u16string& keys, CMenu& root, int id) {
  if (!m_window) return;
  auto* shortcut = new QShortcut(QKeySequence(ToQString(keys), QKeySequence::PortableText), m_window.get());
  shortcut->setContext(Qt::WindowShortcut);
  CMenu* menu = &root;
  QObject::connect(shortcut, &QShortcut::activated, m_window.get(),
                   [this, menu, id] { RunCommandIfEnabled(*menu, id); });
}
