// One viewer a user: a viewer listens on a local socket of its user's, and a
// later start hands its word to it instead of opening a second window.
//
// The message is one line: the word in UTF-8 and a line feed, at most
// kMaxInstanceMessage bytes with it; the empty word only asks the viewer to
// come to the front. The viewer answers "ok\n" when it took the word. It
// takes words only from processes of its own user (the peer's credentials,
// SO_PEERCRED), only valid UTF-8 without control characters, and uses them
// only as text typed into the entry field.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class CDialog;
class QLocalServer;
class QLocalSocket;

inline constexpr std::size_t kMaxInstanceMessage = 1024;

// Where the viewer named `name` listens: FOLDER/NAME.socket. FOLDER is
// $XDG_RUNTIME_DIR when that is an absolute path to a folder of this user's
// that no one else may enter (what the desktop session provides, and removes
// at logout); otherwise /tmp/NAME-UID, made for the user with mode 0700 when
// missing and used only when it is then such a folder (not a link, this
// user's, no access for others). Empty when neither can be had or the path
// would not fit a socket address; then every start runs its own window.
std::string InstanceSocketPath(const std::string& name);

enum class HandOff {
  Taken,     // a viewer of this user's took the word
  NoViewer,  // none listens (no socket, or a stale one a crashed viewer left)
  Refused,   // something is there that is not this user's viewer, or it did not answer
};

// Hands `word` (UTF-8; the caller keeps it within the message's bound) to the
// viewer listening at `path`. `why` says what was refused.
HandOff HandToRunningViewer(const std::string& path, const std::string& word, std::string* why);

// True when `line` (without its line feed) is a word the viewer takes: at
// most kMaxInstanceMessage - 1 bytes of valid UTF-8 with no control
// character.
bool IsAcceptableInstanceWord(const std::string& line);

// The listening side, served from the event loop.
class CInstanceServer {
 public:
  CInstanceServer();
  ~CInstanceServer();
  CInstanceServer(const CInstanceServer&) = delete;
  CInstanceServer& operator=(const CInstanceServer&) = delete;

  // Listens at `path`, replacing a stale socket of this user's (a socket no
  // one listens on, or a file that is no socket). False, with `why`, when
  // the path belongs to another user, a viewer already listens there, or the
  // socket cannot be made. `onWord` gets each word taken.
  bool Listen(const std::string& path, std::function<void(const std::u16string&)> onWord, std::string* why);

 private:
  void Accept();
  void Read(QLocalSocket* socket);

  std::unique_ptr<QLocalServer> m_server;
  std::function<void(const std::u16string&)> m_onWord;
  std::string m_path;
  dev_t m_device = 0;
  ino_t m_inode = 0;
  int m_connections = 0;
};

// Brings the dialog's window to the front: shown again when minimised,
// raised, and asked to be the active window.
void BringToFront(CDialog& dialog);
