#include "framework/instance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "framework/dialog.h"
#include "platform/code_page.h"

namespace {

void Drop(QLocalSocket* socket) {
  socket->abort();
  socket->deleteLater();
}

// How long a client may take to send its line, and how long a start waits
// for the viewer's answer, in milliseconds.
constexpr int kReadDeadline = 3000;
constexpr int kAnswerDeadline = 5000;
// Connections served at once; more are closed at once.
constexpr int kMaxConnections = 8;
const char kAnswer[] = "ok\n";

std::string SystemReason(int error) { return std::strerror(error); }

// A folder of this user's that no one else may enter; not a link.
bool IsPrivateFolder(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

bool FitsSocketAddress(const std::string& path) { return path.size() < sizeof(sockaddr_un{}.sun_path); }

sockaddr_un SocketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

uid_t PeerUid(int fd, bool& known) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  known = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && size == sizeof credentials;
  return credentials.uid;
}

// Closes the descriptor when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return m_fd; }
  int Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd;
};

enum class Probe { Nothing, Stale, Live, NotOurs, Failed };

// What is at `path`: nothing; something of this user's no viewer listens on
// (a socket refusing connections, a file that is no socket); a socket a
// process listens on, connected in `connected`; or something of another
// user's.
Probe ProbeSocket(const std::string& path, int* connected, std::string* why) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return Probe::Nothing;
    *why = path + ": " + SystemReason(errno);
    return Probe::Failed;
  }
  if (info.st_uid != ::geteuid()) {
    *why = path + " belongs to another user";
    return Probe::NotOurs;
  }
  if (!S_ISSOCK(info.st_mode)) return S_ISDIR(info.st_mode) ? Probe::NotOurs : Probe::Stale;
  Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.Get() < 0) {
    *why = SystemReason(errno);
    return Probe::Failed;
  }
  const sockaddr_un address = SocketAddress(path);
  if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno == ECONNREFUSED || errno == ENOENT) return Probe::Stale;
    *why = path + ": " + SystemReason(errno);
    return Probe::Failed;
  }
  if (connected != nullptr) *connected = fd.Release();
  return Probe::Live;
}

// Removes the stale file at `path` unless it has changed since it was found
// stale.
bool RemoveStale(const std::string& path, std::string* why) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && info.st_uid == ::geteuid() && !S_ISDIR(info.st_mode) &&
      ::unlink(path.c_str()) == 0) {
    return true;
  }
  *why = path + ": cannot remove the stale socket: " + SystemReason(errno);
  return false;
}

bool SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// The viewer's answer within the deadline.
bool ReadAnswer(int fd) {
  std::string answer;
  while (answer.size() < sizeof kAnswer - 1) {
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, kAnswerDeadline);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    char buffer[sizeof kAnswer];
    const ssize_t n = ::recv(fd, buffer, sizeof kAnswer - 1 - answer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  return answer == kAnswer;
}

}  // namespace

std::string InstanceSocketPath(const std::string& name) {
  std::string folder;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && IsPrivateFolder(runtime)) {
    folder = runtime;
  } else {
    // No session folder: one of the user's own under /tmp, where the
    // system's sockets go too, not in the home folder, which may lie on a
    // network file system that holds no sockets.
    folder = "/tmp/" + name + "-" + std::to_string(::geteuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    if (!IsPrivateFolder(folder)) return std::string();
  }
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::string path = folder + "/" + name + ".socket";
  return FitsSocketAddress(path) ? path : std::string();
}

HandOff HandToRunningViewer(const std::string& path, const std::string& line, std::string* why) {
  std::string reason;
  if (why == nullptr) why = &reason;
  int connected = -1;
  switch (ProbeSocket(path, &connected, why)) {
    case Probe::Nothing:
    case Probe::Stale:
      return HandOff::NoViewer;
    case Probe::NotOurs:
    case Probe::Failed:
      return HandOff::Refused;
    case Probe::Live:
      break;
  }
  Descriptor fd(connected);
  bool known = false;
  if (PeerUid(fd.Get(), known) != ::geteuid() || !known) {
    *why = path + ": the process listening there is another user's";
    return HandOff::Refused;
  }
  if (!SendAll(fd.Get(), line + "\n") || !ReadAnswer(fd.Get())) {
    *why = path + ": the viewer listening there did not take the message";
    return HandOff::Refused;
  }
  return HandOff::Taken;
}

bool IsAcceptableInstanceWord(const std::string& line) {
  if (line.size() >= kMaxInstanceMessage || !IsValidUtf8(line)) return false;
  std::size_t i = 0;
  while (i < line.size()) {
    bool valid = true;
    const char32_t c = NextUtf8CodePoint(line, i, valid);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) return false;
  }
  return true;
}

namespace {

// A byte a file line carries as itself: printable ASCII but the escape's '%'.
bool TravelsAsItself(unsigned char byte) { return byte > 0x20 && byte < 0x7F && byte != '%'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string InstanceFileLine(const std::string& absolutePath) {
  if (absolutePath.empty() || absolutePath[0] != '/' || absolutePath.find('\0') != std::string::npos)
    return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string line(1, kInstanceFileMark);
  for (const char c : absolutePath) {
    const auto byte = static_cast<unsigned char>(c);
    if (TravelsAsItself(byte)) {
      line += c;
    } else {
      line += '%';
      line += kHex[byte >> 4];
      line += kHex[byte & 0xF];
    }
  }
  if (line.size() >= kMaxInstanceMessage) return {};
  return line;
}

std::optional<InstanceMessage> ParseInstanceLine(const std::string& line) {
  InstanceMessage message;
  if (line.empty() || line[0] != kInstanceFileMark) {
    if (!IsAcceptableInstanceWord(line)) return std::nullopt;
    message.word = Utf8ToUtf16(line);
    return message;
  }
  if (line.size() >= kMaxInstanceMessage) return std::nullopt;
  message.isFile = true;
  for (std::size_t i = 1; i < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte == '%') {
      if (i + 2 >= line.size()) return std::nullopt;
      const int high = HexValue(line[i + 1]);
      const int low = HexValue(line[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      message.file += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (TravelsAsItself(byte)) {
      message.file += line[i];
    } else {
      return std::nullopt;
    }
  }
  if (message.file.empty() || message.file[0] != '/' || message.file.find('\0') != std::string::npos)
    return std::nullopt;
  return message;
}

// ------------------------------------------------------ CInstanceServer ----

CInstanceServer::CInstanceServer() = default;

CInstanceServer::~CInstanceServer() {
  if (m_server == nullptr) return;
  // Closing, QLocalServer removes the file at the path. It may be another
  // viewer's by now (this one's was removed, by hand or by a clean-up of
  // /tmp, and a later start listens there): that one is kept aside while
  // the server closes. The folder is the user's alone.
  struct stat info {};
  const bool present = ::lstat(m_path.c_str(), &info) == 0;
  const bool ours = present && info.st_dev == m_device && info.st_ino == m_inode;
  const std::string aside = m_path + ".kept";
  const bool kept = present && !ours && ::rename(m_path.c_str(), aside.c_str()) == 0;
  m_server.reset();
  if (ours) ::unlink(m_path.c_str());
  if (kept) ::rename(aside.c_str(), m_path.c_str());
}

bool CInstanceServer::Listen(const std::string& path, std::function<void(const InstanceMessage&)> onMessage,
                             std::string* why) {
  std::string reason;
  if (why == nullptr) why = &reason;
  if (m_server != nullptr || path.empty() || !FitsSocketAddress(path)) {
    *why = "no socket path";
    return false;
  }
  int connected = -1;
  switch (ProbeSocket(path, &connected, why)) {
    case Probe::Nothing:
      break;
    case Probe::Stale:
      if (!RemoveStale(path, why)) return false;
      break;
    case Probe::Live:
      ::close(connected);
      *why = path + ": a viewer already listens there";
      return false;
    case Probe::NotOurs:
    case Probe::Failed:
      return false;
  }
  Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.Get() < 0) {
    *why = SystemReason(errno);
    return false;
  }
  const sockaddr_un address = SocketAddress(path);
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    *why = path + ": " + SystemReason(errno);
    return false;
  }
  struct stat info {};
  if (::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &info) != 0 ||
      ::listen(fd.Get(), kMaxConnections) != 0) {
    *why = path + ": " + SystemReason(errno);
    ::unlink(path.c_str());
    return false;
  }
  auto server = std::make_unique<QLocalServer>();
  if (!server->listen(fd.Get())) {
    *why = path + ": " + server->errorString().toStdString();
    ::unlink(path.c_str());
    return false;
  }
  fd.Release();
  m_server = std::move(server);
  m_onMessage = std::move(onMessage);
  m_path = path;
  m_device = info.st_dev;
  m_inode = info.st_ino;
  QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] { Accept(); });
  return true;
}

void CInstanceServer::Accept() {
  while (QLocalSocket* socket = m_server->nextPendingConnection()) {
    bool known = false;
    const bool ours = PeerUid(static_cast<int>(socket->socketDescriptor()), known) == ::geteuid() && known;
    if (!ours || m_connections >= kMaxConnections) {
      Drop(socket);
      continue;
    }
    ++m_connections;
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QObject::destroyed, m_server.get(), [this] { --m_connections; });
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { Read(socket); });
    // A client that says nothing, or too little, is not waited for.
    QTimer::singleShot(kReadDeadline, socket, [socket] { Drop(socket); });
    if (socket->bytesAvailable() > 0) Read(socket);
  }
}

void CInstanceServer::Read(QLocalSocket* socket) {
  // The line so far is kept in the socket's buffer: nothing is taken until
  // the line feed has come, and nothing past the bound is ever read.
  const QByteArray pending = socket->peek(static_cast<qint64>(kMaxInstanceMessage) + 1);
  const qsizetype end = pending.indexOf('\n');
  if (end < 0) {
    if (pending.size() > static_cast<qsizetype>(kMaxInstanceMessage) - 1) Drop(socket);
    return;
  }
  const std::string line(pending.constData(), static_cast<std::size_t>(end));
  // One line, and nothing after it.
  const std::optional<InstanceMessage> message =
      socket->bytesAvailable() == end + 1 ? ParseInstanceLine(line) : std::nullopt;
  if (!message) {
    Drop(socket);
    return;
  }
  socket->readAll();
  socket->write(kAnswer, sizeof kAnswer - 1);
  socket->flush();
  socket->disconnectFromServer();
  if (m_onMessage) m_onMessage(*message);
}

void BringToFront(CDialog& dialog) {
  QWidget* frame = dialog.Frame();
  if (frame == nullptr) return;
  if (frame->isMinimized()) frame->showNormal();
  frame->show();
  frame->raise();
  frame->activateWindow();
}
