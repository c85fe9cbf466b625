// vocari-dict serve: the dictionaries to DICT clients (RFC 2229) over TCP.
//
// One thread runs every connection through Asio's event loop: the
// dictionaries' page caches are not shared between threads, and a search
// already spreads its pages over every core inside one call. Each
// connection's protocol is a DictSession (cli/dict_session.h); this file
// moves its bytes. A client that stops reading costs at most kMaxUnsent
// octets of answers (no further command of its is answered meanwhile) and
// kMaxUnanswered of commands (it is not read meanwhile), and holds up
// no other client.
#define ASIO_STANDALONE
#define ASIO_NO_DEPRECATED
#include <unistd.h>

#include <asio.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/dict_session.h"
#include "dictionary/dictionary.h"

namespace {

constexpr std::size_t kMaxUnsent = 64 * 1024;
constexpr std::size_t kMaxUnanswered = 64 * 1024;
constexpr std::size_t kReadChunk = 16 * 1024;

std::string Endpoint(const asio::ip::tcp::endpoint& endpoint) {
  const asio::ip::address address = endpoint.address();
  const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return host + ":" + std::to_string(endpoint.port());
}

void Log(const std::string& text) {
  std::fprintf(stderr, "vocari-dict serve: %s\n", text.c_str());
  std::fflush(stderr);
}

// The host name as a banner atom: characters a msg-atom may not hold become
// '-'.
std::string HostAtom() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  std::string host = name;
  for (char& c : host) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || c == '<' || c == '>' || c == '\\' || c == '@') c = '-';
  }
  return host;
}

class Server;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Server& server, asio::ip::tcp::socket socket, std::string peer, DictServerInfo info);
  void Start();
  void Close();

 private:
  void Pump();
  void Read();
  void Write();
  void ArmTimer();

  Server& m_server;
  asio::ip::tcp::socket m_socket;
  asio::steady_timer m_timer;
  std::string m_peer;
  DictSession m_session;
  std::string m_unsent;   // answers not handed to a write yet
  std::string m_sending;  // what the write in flight sends: untouched until it ends
  std::size_t m_writing = 0;
  bool m_reading = false;
  bool m_closed = false;
  bool m_peerDone = false;  // the client closed its side
  char m_buffer[kReadChunk];
};

class Server {
 public:
  Server(asio::io_context& io, std::vector<DictDatabase>& databases, std::size_t maxConnections,
         std::chrono::seconds idleTimeout)
      : m_io(io),
        m_acceptor(io),
        m_retry(io),
        m_signals(io, SIGINT, SIGTERM),
        m_databases(databases),
        m_maxConnections(maxConnections),
        m_idleTimeout(idleTimeout),
        m_host(HostAtom()) {}

  bool Listen(const asio::ip::tcp::endpoint& endpoint, std::string& error) {
    asio::error_code ec;
    m_acceptor.open(endpoint.protocol(), ec);
    if (!ec) m_acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
    if (!ec) m_acceptor.bind(endpoint, ec);
    if (!ec) m_acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      error = ec.message();
      return false;
    }
    m_signals.async_wait([this](const asio::error_code& e, int signal) {
      if (e) return;
      Log(std::string("stopping on ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT"));
      Stop();
    });
    Accept();
    return true;
  }

  std::string LocalEndpoint() const {
    asio::error_code ec;
    return Endpoint(m_acceptor.local_endpoint(ec));
  }

  std::vector<DictDatabase>& Databases() { return m_databases; }
  std::chrono::seconds IdleTimeout() const { return m_idleTimeout; }
  asio::io_context& Io() { return m_io; }

  void Forget(Connection* connection) {
    m_connections.remove_if([connection](const std::weak_ptr<Connection>& c) {
      const auto locked = c.lock();
      return !locked || locked.get() == connection;
    });
  }

 private:
  void Accept() {
    m_acceptor.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
      if (ec) {
        if (ec == asio::error::operation_aborted || !m_acceptor.is_open()) return;
        // Out of descriptors, say: the waiting connection stays queued, so
        // accepting again at once would spin. Try again shortly.
        Log("cannot accept a connection: " + ec.message());
        m_retry.expires_after(std::chrono::milliseconds(100));
        m_retry.async_wait([this](const asio::error_code& e) {
          if (!e && m_acceptor.is_open()) Accept();
        });
        return;
      }
      asio::error_code peerError;
      const std::string peer = Endpoint(socket.remote_endpoint(peerError));
      if (m_connections.size() >= m_maxConnections) {
        Log("connection from " + peer + " refused: " + std::to_string(m_maxConnections) +
            " connections already open");
        auto refused = std::make_shared<asio::ip::tcp::socket>(std::move(socket));
        static const std::string kBusy = "420 server temporarily unavailable\r\n";
        asio::async_write(*refused, asio::buffer(kBusy), [refused](const asio::error_code&, std::size_t) {
          asio::error_code ignored;
          refused->shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
          refused->close(ignored);
        });
      } else {
        DictServerInfo info;
        info.host = m_host;
        info.text = "vocari-dict DICT server";
        info.msgId =
            "<" + std::to_string(::getpid()) + "." + std::to_string(++m_accepted) + "@" + m_host + ">";
        auto connection = std::make_shared<Connection>(*this, std::move(socket), peer, std::move(info));
        m_connections.push_back(connection);
        Log("connection from " + peer + " opened");
        connection->Start();
      }
      Accept();
    });
  }

  void Stop() {
    asio::error_code ignored;
    m_acceptor.close(ignored);
    m_retry.cancel();
    std::vector<std::shared_ptr<Connection>> open;
    for (const auto& c : m_connections)
      if (auto locked = c.lock()) open.push_back(locked);
    for (const auto& connection : open) connection->Close();
    m_io.stop();
  }

  asio::io_context& m_io;
  asio::ip::tcp::acceptor m_acceptor;
  asio::steady_timer m_retry;
  asio::signal_set m_signals;
  std::vector<DictDatabase>& m_databases;
  std::size_t m_maxConnections;
  std::chrono::seconds m_idleTimeout;
  std::string m_host;
  std::size_t m_accepted = 0;
  std::list<std::weak_ptr<Connection>> m_connections;
};

Connection::Connection(Server& server, asio::ip::tcp::socket socket, std::string peer, DictServerInfo info)
    : m_server(server),
      m_socket(std::move(socket)),
      m_timer(server.Io()),
      m_peer(std::move(peer)),
      m_session(server.Databases(), std::move(info)) {}

void Connection::Start() {
  asio::error_code ignored;
  m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  m_unsent = m_session.Banner();
  ArmTimer();
  Pump();
}

void Connection::Close() {
  if (m_closed) return;
  m_closed = true;
  asio::error_code ignored;
  m_timer.cancel();
  m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  m_socket.close(ignored);
  Log("connection from " + m_peer + " closed");
  m_server.Forget(this);
}

void Connection::ArmTimer() {
  if (m_closed) return;
  m_timer.expires_after(m_server.IdleTimeout());
  m_timer.async_wait([self = shared_from_this()](const asio::error_code& ec) {
    if (ec || self->m_closed) return;
    Log("connection from " + self->m_peer + " idle for " +
        std::to_string(self->m_server.IdleTimeout().count()) + " s");
    self->Close();
  });
}

void Connection::Pump() {
  if (m_closed) return;
  while (m_unsent.size() + m_sending.size() < kMaxUnsent && m_session.AnswerNext(m_unsent)) {
  }
  Write();
  if (m_session.Ended() || m_peerDone) {
    if (m_unsent.empty() && m_writing == 0) Close();
    return;
  }
  Read();
}

void Connection::Read() {
  if (m_reading || m_closed || m_session.PendingInput() >= kMaxUnanswered) return;
  m_reading = true;
  m_socket.async_read_some(asio::buffer(m_buffer),
                           [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
                             self->m_reading = false;
                             if (self->m_closed) return;
                             if (ec) {
                               if (ec != asio::error::eof)
                                 Log("connection from " + self->m_peer + ": " + ec.message());
                               // What the client sent before it closed its side is still answered.
                               self->m_peerDone = true;
                               if (ec != asio::error::eof) {
                                 self->Close();
                                 return;
                               }
                             } else {
                               self->m_session.Receive(std::string_view(self->m_buffer, n));
                               self->ArmTimer();
                             }
                             self->Pump();
                           });
}

void Connection::Write() {
  if (m_writing != 0 || m_unsent.empty() || m_closed) return;
  // The write sends a buffer of its own: answers added to m_unsent while it
  // is in flight may move that string's bytes.
  m_writing = std::min<std::size_t>(m_unsent.size(), 256 * 1024);
  m_sending.assign(m_unsent, 0, m_writing);
  m_unsent.erase(0, m_writing);
  asio::async_write(m_socket, asio::buffer(m_sending.data(), m_sending.size()),
                    [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                      self->m_writing = 0;
                      self->m_sending.clear();
                      if (self->m_closed) return;
                      if (ec) {
                        Log("connection from " + self->m_peer + ": " + ec.message());
                        self->Close();
                        return;
                      }
                      self->ArmTimer();
                      self->Pump();
                    });
}

// "ADDRESS:PORT", "[v6]:PORT"; none when it is neither.
std::optional<asio::ip::tcp::endpoint> ParseListen(const std::string& text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string host = text.substr(0, colon);
  const auto port = ParseNumber(text.substr(colon + 1), 0, 65535);
  if (!port) return std::nullopt;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host == "localhost") host = "127.0.0.1";
  asio::error_code ec;
  const asio::ip::address address = asio::ip::make_address(host, ec);
  if (ec) return std::nullopt;
  return asio::ip::tcp::endpoint(address, static_cast<unsigned short>(*port));
}

int Serve(Context& c) {
  const std::string listen = c.args.Option("--listen").value_or("127.0.0.1:2628");
  const auto endpoint = ParseListen(listen);
  if (!endpoint) {
    std::fprintf(stderr,
                 "vocari-dict serve: --listen takes ADDRESS:PORT (an IPv4 or [IPv6] address, a port from "
                 "0 to 65535), not '%s'\n",
                 listen.c_str());
    return kExitFailed;
  }
  std::string error;
  const auto maxConnections = NumberOption(c.args, "--max-connections", 64, 1, 100000, error);
  const auto idleTimeout = NumberOption(c.args, "--idle-timeout", 600, 1, 86400 * 7, error);
  if (!maxConnections || !idleTimeout) {
    std::fprintf(stderr, "vocari-dict serve: %s\n", error.c_str());
    return kExitFailed;
  }
  // A dictionary that does not open is reported and left out; the others
  // are served.
  std::vector<std::unique_ptr<CDictionary>> dictionaries;
  for (const std::string& path : DictionaryPaths(c.args.positionals, c.codePage, "serve")) {
    auto dictionary = std::make_unique<CDictionary>(c.codePage);
    if (OpenForCommand(*dictionary, path, "serve")) dictionaries.push_back(std::move(dictionary));
  }
  if (dictionaries.empty()) {
    std::fprintf(stderr, "vocari-dict serve: no dictionary to serve\n");
    return kExitFailed;
  }
  std::vector<DictDatabase> databases = MakeDictDatabases(std::move(dictionaries));

  asio::io_context io(1);
  Server server(io, databases, static_cast<std::size_t>(*maxConnections), std::chrono::seconds(*idleTimeout));
  if (!server.Listen(*endpoint, error)) {
    std::fprintf(stderr, "vocari-dict serve: cannot listen on %s: %s\n", listen.c_str(), error.c_str());
    return kExitFailed;
  }
  Log("listening on " + server.LocalEndpoint());
  io.run();
  return kExitOk;
}

}  // namespace

Command ServeCommand() {
  return {
      {.name = "serve",
       .arguments = {"DICT|FOLDER..."},
       .options = {{.name = "--listen",
                    .value = "ADDRESS:PORT",
                    .help = "the address and port to listen on (default 127.0.0.1:2628;\n"
                            "port 0 takes a free one, which the \"listening on\" line names)"},
                   {.name = "--max-connections",
                    .value = "N",
                    .help = "connections served at once (default 64); a further one is answered\n"
                            "420 and closed"},
                   {.name = "--idle-timeout",
                    .value = "SECONDS",
                    .help = "close a connection that sent and took nothing so long (default 600)"}},
       .summary = "Serves the dictionaries to DICT protocol clients (RFC 2229): dict, GoldenDict ...\n"
                  "Each is a database named by its file name without .pdb; SIGTERM or SIGINT ends it.",
       .notes = "MATCH strategies: exact prefix substring suffix re regexp wildcard lev word first last;\n"
                "'.' is lev. stderr logs each connection and each error."},
      Serve};
}
