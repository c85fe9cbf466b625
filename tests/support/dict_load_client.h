// A client of DICT servers (RFC 2229) for the tests and benchmarks: many
// connections at once over plain non-blocking sockets and poll, each sending
// its commands pipelined and reading the answers as they come, each answer
// cut out of the stream by its status lines and brought to a canonical form
// that two servers giving the same content agree on.
//
// Some connections can misbehave on purpose: "vanishing" ones hang up after
// the first bytes of an answer, "silent" ones send their commands and never
// read; they stay open until the well-behaved ones are done.
//
// Nothing here depends on GoogleTest: the benchmark uses it too.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// One answer in canonical form, its lines joined by "\n": a status line
// keeps its code only (the text after it is the server's to choose), but
// for 150 and 152 the count as well, and 151 its word, database and (when
// `descriptions`) description; text lines are kept as sent, dot-doubling
// undone. Empty when `raw` is no complete answer.
std::string CanonicalAnswer(const std::string& raw, bool descriptions = true);

// The length of the first complete answer in `data` (status lines up to
// the final one, with the text of 151, 152 and other text-carrying codes),
// 0 when `data` holds no complete answer yet.
std::size_t AnswerLength(const std::string& data);

struct LoadPlan {
  std::string host = "127.0.0.1";
  int port = 0;
  // Well-behaved connections, and the misbehaving ones besides them.
  int connections = 1;
  int vanishing = 0;
  int silent = 0;
  // The commands each well-behaved connection sends, in order, each
  // followed by CRLF; then QUIT. Connection k starts at command
  // k * stride (mod the list's size), so that they do not all ask the
  // same thing at once.
  std::vector<std::string> commands;
  int commandsPerConnection = 0;
  std::size_t stride = 1;
  // What the misbehaving connections send, all at once, cycling through
  // `heavyCommands` (large answers, so that a client that never reads
  // leaves the server more than the sockets hold), or through `commands`
  // when it is empty.
  std::vector<std::string> heavyCommands;
  int misbehavingCommands = 64;
  // How many commands a connection has sent without their answer at most.
  int pipelineDepth = 8;
  // The well-behaved connections' receive buffer (SO_RCVBUF) when not 0: a
  // small one makes the server send a large answer in many pieces, with
  // further commands arriving in between.
  int receiveBuffer = 0;
  // The expected canonical answer of commands[i], or empty not to check.
  std::vector<std::string> expected;
  bool descriptions = true;
  // Failing guard: when the run is not over by then, it stops and says so.
  std::chrono::seconds deadline{120};
};

struct LoadResult {
  long answers = 0;           // answers the well-behaved connections read (QUIT's included)
  long wrong = 0;             // of them, not the expected answer
  std::string firstWrong;     // the command, where its answer first differs
  int failedConnections = 0;  // could not connect, closed early, no 220 banner, or no 221
  std::string firstFailure;
  bool timedOut = false;  // the deadline passed
  double seconds = 0;     // from the first connect until the last answer
  // The canonical answer to each command of the list, as connection 0 of
  // the well-behaved ones read it (empty for those it did not send).
  std::vector<std::string> seen;
};

LoadResult RunLoad(const LoadPlan& plan);

// One connection, one command at a time: sends each line and gives the raw
// answer (the banner first, as answer 0). Empty strings for what did not
// come before the deadline.
std::vector<std::string> Converse(const std::string& host, int port, const std::vector<std::string>& lines,
                                  std::chrono::seconds deadline = std::chrono::seconds{30});
