#include "tests/support/dict_load_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;

// The status code of a line that begins with three digits, or -1.
int StatusCode(std::string_view line) {
  if (line.size() < 3) return -1;
  for (int i = 0; i < 3; ++i)
    if (line[static_cast<std::size_t>(i)] < '0' || line[static_cast<std::size_t>(i)] > '9') return -1;
  if (line.size() > 3 && line[3] != ' ') return -1;
  return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

// Codes whose status line is followed by text up to a line ".".
bool CarriesText(int code) { return code == 151 || code == 152 || (code >= 110 && code <= 114); }

// The next line of `data` from `pos` without its line end (CRLF, or a lone
// LF); false when no whole line is there. `pos` moves past the line end.
bool NextLine(std::string_view data, std::size_t& pos, std::string_view& line) {
  const std::size_t end = data.find('\n', pos);
  if (end == std::string_view::npos) return false;
  std::size_t stop = end;
  if (stop > pos && data[stop - 1] == '\r') --stop;
  line = data.substr(pos, stop - pos);
  pos = end + 1;
  return true;
}

// Splits off the first parameter of a command or status text: an atom, or
// a string in double or single quotes with backslash escapes, as it stands.
std::string_view TakeToken(std::string_view& rest) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  std::size_t i = 0;
  if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
    const char quote = rest.front();
    for (i = 1; i < rest.size() && rest[i] != quote; ++i)
      if (rest[i] == '\\') ++i;
    i = std::min(i + 1, rest.size());
  } else {
    while (i < rest.size() && rest[i] != ' ') ++i;
  }
  const std::string_view token = rest.substr(0, i);
  rest.remove_prefix(i);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return token;
}

int Connect(const std::string& host, int port, int receiveBuffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// A client that writes to a connection the server has closed gets EPIPE,
// not a signal that ends it.
void IgnoreSigpipe() { std::signal(SIGPIPE, SIG_IGN); }

// Where a canonical answer first differs from the expected one: the line's
// number and both lines.
std::string FirstDifference(const std::string& came, const std::string& expected) {
  std::size_t line = 1, at = 0;
  while (at < came.size() && at < expected.size() && came[at] == expected[at]) {
    if (came[at] == '\n') ++line;
    ++at;
  }
  auto lineAt = [&](const std::string& text) {
    const std::size_t start = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    return text.substr(from, std::min(text.find('\n', from), text.size()) - from);
  };
  return "line " + std::to_string(line) + " of the answer (" + std::to_string(came.size()) + " bytes, " +
         std::to_string(expected.size()) + " expected):\n  came:     " + lineAt(came) +
         "\n  expected: " + lineAt(expected);
}

enum class Kind { Good, Vanishing, Silent };

struct Connection {
  Kind kind = Kind::Good;
  int fd = -1;
  int number = 0;  // among the well-behaved ones
  std::string out, in;
  std::size_t outSent = 0;
  int next = 0;  // commands queued so far
  int total = 0;
  bool quitQueued = false, banner = false, done = false;
  std::deque<int> pending;  // command indexes sent and not answered; -1 is QUIT
};

}  // namespace

std::size_t AnswerLength(const std::string& data) {
  std::size_t pos = 0;
  std::string_view line;
  while (NextLine(data, pos, line)) {
    const int code = StatusCode(line);
    if (code < 100 || code >= 200) return pos;  // a final status, or no status line at all
    if (!CarriesText(code)) continue;
    for (;;) {
      if (!NextLine(data, pos, line)) return 0;
      if (line == ".") break;
    }
  }
  return 0;
}

std::string CanonicalAnswer(const std::string& raw, bool descriptions) {
  const std::size_t length = AnswerLength(raw);
  if (length == 0) return "";
  const std::string_view data(raw.data(), length);
  std::string canonical;
  std::size_t pos = 0;
  std::string_view line;
  bool inText = false;
  while (NextLine(data, pos, line)) {
    if (!canonical.empty()) canonical += '\n';
    if (inText) {
      if (line == ".") {
        inText = false;
      } else if (line.substr(0, 2) == "..") {
        line.remove_prefix(1);
      }
      canonical += line;
      continue;
    }
    const int code = StatusCode(line);
    if (code < 0) {
      canonical += line;
      continue;
    }
    std::string_view rest = line.size() > 4 ? line.substr(4) : std::string_view();
    canonical += line.substr(0, 3);
    if (code == 150 || code == 152) {
      canonical += ' ';
      canonical += TakeToken(rest);
    } else if (code == 151) {
      const std::string_view word = TakeToken(rest), database = TakeToken(rest);
      canonical += ' ';
      canonical += word;
      canonical += ' ';
      canonical += database;
      if (descriptions) {
        canonical += ' ';
        canonical += rest;
      }
    }
    inText = CarriesText(code);
  }
  return canonical;
}

LoadResult RunLoad(const LoadPlan& plan) {
  IgnoreSigpipe();
  LoadResult result;
  result.seen.assign(plan.commands.size(), "");
  const std::size_t n = plan.commands.size();
  const auto start = Clock::now();
  const auto deadline = start + plan.deadline;
  auto fail = [&](const std::string& why) {
    if (result.failedConnections++ == 0) result.firstFailure = why;
  };

  std::vector<Connection> connections;
  const int all = plan.connections + plan.vanishing + plan.silent;
  connections.reserve(static_cast<std::size_t>(all));
  for (int k = 0; k < all; ++k) {
    Connection c;
    c.kind = k < plan.connections                    ? Kind::Good
             : k < plan.connections + plan.vanishing ? Kind::Vanishing
                                                     : Kind::Silent;
    c.number = k;
    c.total = n == 0 ? 0 : plan.commandsPerConnection;
    if (c.kind != Kind::Good) c.total = n == 0 && plan.heavyCommands.empty() ? 0 : plan.misbehavingCommands;
    c.fd = Connect(plan.host, plan.port, c.kind == Kind::Good ? plan.receiveBuffer : 0);
    if (c.fd < 0) {
      if (c.kind == Kind::Good)
        fail("connection " + std::to_string(k) + ": cannot connect: " + std::strerror(errno));
      c.done = true;
    }
    connections.push_back(std::move(c));
  }

  auto queue = [&](Connection& c) {
    const int depth = c.kind == Kind::Good ? plan.pipelineDepth : c.total;
    while (static_cast<int>(c.pending.size()) < depth && !c.quitQueued) {
      if (c.next < c.total && c.kind != Kind::Good && !plan.heavyCommands.empty()) {
        c.out += plan.heavyCommands[static_cast<std::size_t>(c.next) % plan.heavyCommands.size()];
        c.out += "\r\n";
        c.pending.push_back(-2);
        ++c.next;
      } else if (c.next < c.total) {
        const int index = static_cast<int>(
            (static_cast<std::size_t>(c.number) * plan.stride + static_cast<std::size_t>(c.next)) % n);
        c.out += plan.commands[static_cast<std::size_t>(index)];
        c.out += "\r\n";
        c.pending.push_back(index);
        ++c.next;
      } else if (c.kind == Kind::Good) {
        c.out += "QUIT\r\n";
        c.pending.push_back(-1);
        c.quitQueued = true;
      } else {
        break;
      }
    }
  };
  for (Connection& c : connections)
    if (!c.done) queue(c);

  auto finish = [&](Connection& c) {
    ::close(c.fd);
    c.fd = -1;
    c.done = true;
  };

  std::vector<pollfd> fds;
  std::vector<Connection*> owners;
  for (;;) {
    bool goodLeft = false;
    fds.clear();
    owners.clear();
    for (Connection& c : connections) {
      if (c.done) continue;
      if (c.kind == Kind::Good) goodLeft = true;
      short events = 0;
      if (c.kind != Kind::Silent) events |= POLLIN;
      if (c.outSent < c.out.size()) events |= POLLOUT;
      if (events == 0) continue;
      fds.push_back({c.fd, events, 0});
      owners.push_back(&c);
    }
    if (!goodLeft) break;
    const auto now = Clock::now();
    if (now >= deadline) {
      result.timedOut = true;
      break;
    }
    const int wait =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
    if (::poll(fds.data(), fds.size(), std::min(wait, 1000)) < 0 && errno != EINTR) break;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      Connection& c = *owners[i];
      if (fds[i].revents & POLLOUT) {
        const ssize_t sent = ::send(c.fd, c.out.data() + c.outSent, c.out.size() - c.outSent, MSG_NOSIGNAL);
        if (sent > 0) {
          c.outSent += static_cast<std::size_t>(sent);
          if (c.outSent == c.out.size()) {
            c.out.clear();
            c.outSent = 0;
          }
        } else if (sent < 0 && errno != EAGAIN && errno != EINTR) {
          if (c.kind == Kind::Good)
            fail("connection " + std::to_string(c.number) + ": " + std::strerror(errno));
          finish(c);
          continue;
        }
      }
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, 0);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got <= 0) {
        if (c.kind == Kind::Good)
          fail("connection " + std::to_string(c.number) + ": " +
               (got < 0 ? std::string("connection error (") + std::strerror(errno) + ")"
                        : "closed by the server") +
               " after " + std::to_string(c.next) + " commands, " + std::to_string(c.pending.size()) +
               " unanswered");
        finish(c);
        continue;
      }
      c.in.append(buffer, static_cast<std::size_t>(got));
      if (c.kind == Kind::Vanishing) {
        // Gone after the first bytes past the banner: mid-answer, with the
        // rest of its commands still to be answered. Every other one
        // resets the connection rather than closing it.
        const std::size_t banner = AnswerLength(c.in);
        if (banner != 0 && c.in.size() > banner) {
          if (c.number % 2 == 0) {
            const linger reset{1, 0};
            ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
          }
          finish(c);
        }
        continue;
      }
      for (std::size_t length; !c.done && (length = AnswerLength(c.in)) != 0;) {
        const std::string answer = c.in.substr(0, length);
        c.in.erase(0, length);
        if (!c.banner) {
          c.banner = true;
          if (answer.compare(0, 4, "220 ") != 0) {
            fail("connection " + std::to_string(c.number) + ": banner " + answer);
            finish(c);
          }
          continue;
        }
        if (c.pending.empty()) {
          fail("connection " + std::to_string(c.number) + ": an answer to no command: " + answer);
          finish(c);
          continue;
        }
        const int index = c.pending.front();
        c.pending.pop_front();
        ++result.answers;
        const std::string canonical = CanonicalAnswer(answer, plan.descriptions);
        if (index < 0) {
          if (canonical != "221") {
            ++result.wrong;
            if (result.firstWrong.empty()) result.firstWrong = "QUIT: " + answer;
          }
          finish(c);
          break;
        }
        const std::size_t k = static_cast<std::size_t>(index);
        if (c.number == 0) result.seen[k] = canonical;
        if (k < plan.expected.size() && !plan.expected[k].empty() && canonical != plan.expected[k]) {
          if (result.wrong == 0)
            result.firstWrong = plan.commands[k] + "\n" + FirstDifference(canonical, plan.expected[k]);
          ++result.wrong;
        }
      }
      if (!c.done) queue(c);
    }
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (Connection& c : connections) {
    if (c.done) continue;
    if (c.kind == Kind::Good) fail("connection " + std::to_string(c.number) + ": unfinished");
    finish(c);
  }
  return result;
}

std::vector<std::string> Converse(const std::string& host, int port, const std::vector<std::string>& lines,
                                  std::chrono::seconds deadline) {
  IgnoreSigpipe();
  std::vector<std::string> answers(lines.size() + 1);
  const int fd = Connect(host, port);
  if (fd < 0) return answers;
  const auto until = Clock::now() + deadline;
  std::string in;
  auto readAnswer = [&](std::string& answer) {
    for (;;) {
      if (const std::size_t length = AnswerLength(in); length != 0) {
        answer = in.substr(0, length);
        in.erase(0, length);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char buffer[65536];
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got <= 0) return false;
      in.append(buffer, static_cast<std::size_t>(got));
    }
  };
  if (readAnswer(answers[0])) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string line = lines[i] + "\r\n";
      std::size_t sent = 0;
      while (sent < line.size()) {
        const ssize_t s = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (s > 0) {
          sent += static_cast<std::size_t>(s);
          continue;
        }
        if (s < 0 && errno == EAGAIN) {
          pollfd p{fd, POLLOUT, 0};
          if (::poll(&p, 1, 1000) >= 0) continue;
        }
        break;
      }
      if (sent < line.size() || !readAnswer(answers[i + 1])) break;
    }
  }
  ::close(fd);
  return answers;
}
