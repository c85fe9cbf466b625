// One viewer a user: a viewer listens on a local socket of its user's, and a
// later start hands its word to it instead of opening a second window.
//
// The message is one line and a line feed, at most kMaxInstanceMessage bytes
// with it: the word in UTF-8 (the empty word only asks the viewer to come to
// the front), or a dictionary file to open: kInstanceFileMark, a control
// character that no word holds, and the file's absolute path with every byte
// below '!', '%' and every byte from 0x7F up written as %XX, so that any
// name, one that is not UTF-8 or holds a line feed too, travels as plain
// text. The viewer answers "ok\n" when it took the message. It takes
// messages only from processes of its own user (the peer's credentials,
// SO_PEERCRED); words only as valid UTF-8 without control characters, used
// only as text typed into the entry field; a file only as an absolute path,
// which it checks again itself before it opens anything.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CDialog;
class QLocalServer;
class QLocalSocket;

inline constexpr std::size_t kMaxInstanceMessage = 1024;
inline constexpr char kInstanceFileMark = '\x01';

// What a line carries: a word, or a dictionary file's absolute path.
struct InstanceMessage {
  bool isFile = false;
  std::u16string word;
  std::string file;  // the path's bytes, as the system names the file
};

// The line (without its line feed) that hands over the file at
// `absolutePath`; empty when the path is not absolute, holds a NUL, or the
// line would pass the bound.
std::string InstanceFileLine(const std::string& absolutePath);

// The message a line (without its line feed) carries, or none when the
// viewer takes no such line: a word IsAcceptableInstanceWord refuses, or a
// file line that is malformed (a bad escape, a byte that should have been
// escaped, a path that is not absolute or holds a NUL).
std::optional<InstanceMessage> ParseInstanceLine(const std::string& line);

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

// Hands `line` (a word in UTF-8 or an InstanceFileLine; the caller keeps it
// within the message's bound) to the viewer listening at `path`. `why` says
// what was refused.
HandOff HandToRunningViewer(const std::string& path, const std::string& line, std::string* why);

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
  // socket cannot be made. `onMessage` gets each message taken.
  bool Listen(const std::string& path, std::function<void(const InstanceMessage&)> onMessage,
              std::string* why);

 private:
  void Accept();
  void Read(QLocalSocket* socket);

  std::unique_ptr<QLocalServer> m_server;
  std::function<void(const InstanceMessage&)> m_onMessage;
  std::string m_path;
  dev_t m_device = 0;
  ino_t m_inode = 0;
  int m_connections = 0;
};

// Brings the dialog's window to the front: shown again when minimised,
// raised, and asked to be the active window.
void BringToFront(CDialog& dialog);
