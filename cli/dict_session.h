// The DICT protocol (RFC 2229) as vocari-dict serve speaks it, without the
// network: the parser of a command line, the databases a server offers, and
// one client's session, which takes the bytes the client sent and gives the
// bytes of the answers. The server (cli/dict_server.cpp) moves those bytes
// over the sockets; the tests put transcripts to a session directly.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/dictionary.h"

// ---- command lines ----

// The words of a command line (without its line end): separated by spaces
// and tabs; a word is made of atom characters, "..." and '...' parts and
// backslash escapes (\x stands for x, inside quotes as well), next to each
// other without a space ("a"'b'c is one word, abc). None, with `error` set,
// for a quote left open or a backslash at the end.
std::optional<std::vector<std::string>> ParseDictCommand(std::string_view line, std::string* error = nullptr);

// `text` in double quotes, with '"' and '\' escaped by a backslash, as the
// answers quote words and descriptions.
std::string DictQuoted(std::string_view text);

// A database name made from a file name: without ".pdb", every character
// outside [A-Za-z0-9_-] (each byte of one beyond ASCII) replaced by '_';
// "_" for an empty name.
std::string DictDatabaseName(std::string_view fileName);

// ---- the databases ----

struct DictDatabase {
  std::string name;         // unique, an atom
  std::string description;  // the dictionary's display name, UTF-8
  std::string path;
  std::unique_ptr<CDictionary> dictionary;  // open
};

// The databases for the open dictionaries, in the order given, named by
// DictDatabaseName of their files and made unique by a suffix -2, -3 ...
std::vector<DictDatabase> MakeDictDatabases(std::vector<std::unique_ptr<CDictionary>> dictionaries);

// The bounds of the answers, so that no command can produce an answer
// without end.
inline constexpr std::size_t kDictMaxDefinitions = 1000;   // per DEFINE, over all databases
inline constexpr std::size_t kDictMaxMatchesPerDb = 1000;  // per MATCH and database
inline constexpr std::size_t kDictMaxCommandLine = 1024;   // octets with the line end
inline constexpr std::size_t kDictLineBuffer = 8192;       // held of a longer line before it ends
inline constexpr std::size_t kDictMaxTextLine = 1024;      // octets of a text line with CRLF

// Appends `text` (UTF-8, any line breaks) as the lines of a text response:
// CRLF line ends, a '.' doubled at the start of every line, and lines
// longer than kDictMaxTextLine octets with their CRLF folded, at a space
// when one lies in the second half of the line, else at a character
// boundary. Does not append the closing ".".
void AppendDictText(std::string& out, std::string_view text);

// What the session tells of the server (SHOW SERVER, the banner).
struct DictServerInfo {
  std::string host = "localhost";  // for the banner, an atom
  std::string text = "vocari-dict";
  std::string msgId = "<0@localhost>";
};

// One client's conversation. Receive() keeps what came in; AnswerNext()
// answers the next whole command line into `out`. A line longer than
// kDictMaxCommandLine is answered 500 when it ends; of such a line no more
// than kDictLineBuffer octets are held.
class DictSession {
 public:
  DictSession(std::vector<DictDatabase>& databases, DictServerInfo info);

  // The 220 line the server greets with.
  std::string Banner() const;

  void Receive(std::string_view bytes);
  // Whether a whole command line waits to be answered.
  bool HasCommand() const;
  // Answers the next whole command line, if any, into `out`; false when
  // there is none (or the session has ended).
  bool AnswerNext(std::string& out);
  // Octets received and not answered yet.
  std::size_t PendingInput() const { return m_input.size(); }
  // QUIT was answered: the server closes the connection once the answer is
  // sent.
  bool Ended() const { return m_ended; }
  std::size_t CommandsAnswered() const { return m_commands; }

  // Answers one command line (without its line end).
  void Answer(std::string_view line, std::string& out);

 private:
  void Define(const std::vector<std::string>& words, std::string& out);
  void Match(const std::vector<std::string>& words, std::string& out);
  void Show(const std::vector<std::string>& words, std::string& out);
  void BeginText(std::string& out, std::string_view status);
  static void EndText(std::string& out);
  // The databases a name stands for: all for "*" and "!", none for an
  // unknown name.
  std::vector<DictDatabase*> Databases(const std::string& name);

  std::vector<DictDatabase>& m_databases;
  DictServerInfo m_info;
  std::string m_input;
  // A line passed kDictLineBuffer octets: the rest of it is dropped until
  // its end, which is answered 500.
  bool m_discarding = false;
  // Octets of the line not ended yet that m_input holds.
  std::size_t m_lineLength = 0;
  bool m_mime = false;
  bool m_ended = false;
  std::size_t m_commands = 0;
};
