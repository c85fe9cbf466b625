#include "framework/services.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyle>
#include <QThreadPool>
#include <QUrl>
#include <algorithm>
#include <csignal>
#include <cstring>

#include "framework/dialog.h"
#include "framework/qt_profile_store.h"
#include "framework/qt_widgets.h"
#include "settings/profile_store.h"

namespace {

CWinApp* g_app = nullptr;

// SIGTERM and SIGINT end the program the way closing its window does. The
// handler only writes a byte; the event loop reads it and closes the window.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

void CloseMainWindow() {
  CWinApp* app = CWinApp::Current();
  if (app == nullptr || app->MainWindow() == nullptr) return;
  CDialog* dialog = app->MainWindow();
  if (dialog->IsRunning()) dialog->CloseRequested();
}

}  // namespace

// ------------------------------------------------------------- CWinApp ----

CWinApp::CWinApp() : m_profile(std::make_unique<MemoryProfileStore>()) { g_app = this; }

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

CWinApp* CWinApp::Current() { return g_app; }

ProfileStore& CWinApp::GetProfile() { return *m_profile; }

void CWinApp::SetRegistryKey(const std::u16string& company) {
  m_profile =
      std::make_unique<QtProfileStore>(ToQString(company), QtProfileStore::ApplicationNameFromExecutable());
}

std::string CWinApp::ProgramName() { return QtProfileStore::ApplicationNameFromExecutable().toStdString(); }

int CWinApp::Run(int argc, char** argv) {
  // The toolkit sees only the arguments before "--": after it every
  // argument is the program's, even one the toolkit would take
  // ("-reverse", "-style").
  int toolkitArgc = 0;
  while (toolkitArgc < argc && std::strcmp(argv[toolkitArgc], "--") != 0) ++toolkitArgc;
  const int rest = toolkitArgc;
  QApplication application(toolkitArgc, argv);
  // QApplication has taken its own arguments out of what it saw.
  m_arguments.assign(argv + std::min(toolkitArgc, 1), argv + toolkitArgc);
  m_arguments.insert(m_arguments.end(), argv + rest, argv + argc);
  QApplication::setApplicationName(QtProfileStore::ApplicationNameFromExecutable());
  // The desktop file's name, org.kelvo.Vocari.desktop without its suffix, by
  // which the desktop ties the window to its entry (icon, name, the type of
  // file it opens).
  QApplication::setDesktopFileName(QStringLiteral("org.kelvo.Vocari"));

  std::unique_ptr<QSocketNotifier> notifier;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
    notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [] {
      char byte = 0;
      [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[0], &byte, 1);
      CloseMainWindow();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
  }
  // The session ending closes the window, which saves what Quit saves.
  QObject::connect(&application, &QGuiApplication::commitDataRequest, &application,
                   [] { CloseMainWindow(); });

  StartApplication();
  m_mainWindow = nullptr;
  return m_exitCode;
}

// ---------------------------------------------------------- the rest ----

int MessageBox(CDialog& owner, const std::u16string& text, const std::u16string& caption,
               std::uint32_t flags) {
  QMessageBox box(owner.Frame());
  box.setWindowTitle(ToQString(caption));
  box.setText(ToQString(text));
  switch (flags & MB_ICONMASK) {
    case MB_ICONQUESTION:
      box.setIcon(QMessageBox::Question);
      break;
    case MB_ICONWARNING:
      box.setIcon(QMessageBox::Warning);
      break;
    default:
      box.setIcon(QMessageBox::Information);
      break;
  }
  if ((flags & MB_YESNO) != 0) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
  }
  const int answer = box.exec();
  if (answer == QMessageBox::Yes) return IDYES;
  if (answer == QMessageBox::No) return IDNO;
  return IDOK;
}

bool SetClipboardUnicodeText(const std::u16string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return false;
  clipboard->setText(ToQString(text));
  return true;
}

bool ClipboardHasUnicodeText() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard != nullptr ? clipboard->mimeData() : nullptr;
  return data != nullptr && data->hasText();
}

std::u16string GetClipboardUnicodeText() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  return clipboard != nullptr ? FromQString(clipboard->text()) : std::u16string();
}

bool OpenWithDesktop(const std::string& path) {
  const QString file = QString::fromStdString(path);
  if (!QFileInfo(file).isFile()) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

WaitCursor::WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }

WaitCursor::~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }

WindowId GetFocusWindow() {
  QWidget* focus = QApplication::focusWidget();
  // An editable combo box keeps the focus itself and hands the keys to its
  // entry field; the field is the window with the focus, as the dialog
  // sees it (its parent is the combo box).
  if (auto* combo = qobject_cast<QComboBox*>(focus); combo != nullptr && combo->lineEdit() != nullptr) {
    return combo->lineEdit();
  }
  return focus;
}

WindowId GetParentWindow(WindowId window) {
  if (window == nullptr) return nullptr;
  // Only windows of this program are ever asked about.
  return static_cast<const QWidget*>(window)->parentWidget();
}

int GetSystemMetric(SystemMetric metric) {
  const QStyle* style = QApplication::style();
  if (style == nullptr) return 0;
  switch (metric) {
    case SystemMetric::CaptionHeight:
      return style->pixelMetric(QStyle::PM_TitleBarHeight);
    case SystemMetric::HorizontalScrollArrowWidth:
      return style->pixelMetric(QStyle::PM_ScrollBarExtent);
  }
  return 0;
}

std::vector<Rect> GetScreenWorkAreas() {
  std::vector<Rect> areas;
  const QScreen* primary = QGuiApplication::primaryScreen();
  QList<QScreen*> screens = QGuiApplication::screens();
  std::stable_partition(screens.begin(), screens.end(), [&](const QScreen* s) { return s == primary; });
  for (const QScreen* screen : screens) {
    const QRect area = screen->availableGeometry();
    if (area.isEmpty()) continue;
    areas.push_back({area.left(), area.top(), area.left() + area.width(), area.top() + area.height()});
  }
  return areas;
}

// ---------------------------------------------------------- CWorkQueue ----

CWorkQueue::CWorkQueue() : m_pool(std::make_unique<QThreadPool>()), m_context(std::make_unique<QObject>()) {
  m_pool->setMaxThreadCount(1);
  // The worker stays for the next keystroke's job rather than being made
  // again each time.
  m_pool->setExpiryTimeout(-1);
}

CWorkQueue::~CWorkQueue() {
  // No job runs any more once this returns, so none can post to the
  // context as it goes.
  m_pool->clear();
  m_pool->waitForDone();
  m_pool.reset();
  m_context.reset();
}

bool CWorkQueue::WaitForWork(int milliseconds) { return m_pool->waitForDone(milliseconds); }

void CWorkQueue::Post(std::function<void()> work, std::function<void()> done) {
  QObject* context = m_context.get();
  m_pool->start([context, work = std::move(work), done = std::move(done)]() mutable {
    work();
    // Queued to the context's thread, the user-interface thread; dropped
    // with the context.
    QMetaObject::invokeMethod(context, std::move(done), Qt::QueuedConnection);
  });
}

bool ChooseFont(CDialog& owner, FontSpec& font) {
  // Qt's own dialog on every desktop, so that it looks and acts the same
  // everywhere (and in the tests).
  QFontDialog dialog(ToQFont(font, 100), owner.Frame());
  dialog.setOption(QFontDialog::DontUseNativeDialog);
  dialog.setWindowTitle(QStringLiteral("Font"));
  if (dialog.exec() != QDialog::Accepted) return false;
  font = FromQFont(dialog.selectedFont());
  return true;
}
