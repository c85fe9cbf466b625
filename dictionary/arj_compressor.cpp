#include "dictionary/arj_compressor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "decompression/arj_archive.h"
#include "decompression/crc32.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace {

// Writes a page file; 0, or the system's error number.
int WriteBytes(const std::string& path, const Bytes& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return error;
    }
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 ? 0 : errno;
}

// Follows arj's log while it runs: arj prints a line "Adding    NAME ..."
// for every file it has packed, so their count is the number of pages done.
class ArjLogFollower {
 public:
  explicit ArjLogFollower(std::string path) : m_path(std::move(path)) {}
  ~ArjLogFollower() {
    if (m_fd >= 0) ::close(m_fd);
  }
  ArjLogFollower(const ArjLogFollower&) = delete;
  ArjLogFollower& operator=(const ArjLogFollower&) = delete;

  // Reads what arj wrote since the last call; the pages done so far.
  std::size_t Poll() {
    if (m_fd < 0) m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) return m_done;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        const char c = buffer[i];
        if (c == '\n') {
          if (m_line.compare(0, 7, "Adding ") == 0) ++m_done;
          m_line.clear();
        } else if (m_line.size() < 16) {
          m_line += c;  // the start of a line is all that tells
        }
      }
    }
    return m_done;
  }

  // The last line arj wrote that says something (why it failed).
  static std::string LastLine(const std::string& path) {
    std::string text;
    if (!ReadWholeFile(path, text)) return {};
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
      text.pop_back();
    const std::size_t start = text.find_last_of("\r\n");
    text = start == std::string::npos ? text : text.substr(start + 1);
    return text.size() > 200 ? text.substr(0, 200) : text;
  }

 private:
  std::string m_path;
  int m_fd = -1;
  std::string m_line;
  std::size_t m_done = 0;
};

std::string PageName(std::size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "p%06zu", i);
  return name;
}

void PutLittle(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

Bytes MakeLiteralEntry(const Bytes& content) {
  // The bit stream: for each byte a 0 bit (a length code of 0) and the byte,
  // most significant bit first.
  Bytes data;
  std::uint32_t acc = 0;
  int bits = 0;
  const auto put = [&](std::uint32_t value, int n) {
    acc = (acc << n) | value;
    bits += n;
    while (bits >= 8) {
      data.push_back(static_cast<std::uint8_t>(acc >> (bits - 8)));
      bits -= 8;
    }
    acc &= (1u << bits) - 1;
  };
  for (std::uint8_t b : content) put(b, 9);  // 0 then the 8 bits of b
  if (bits > 0) put(0, 8 - bits);

  // The basic header: the fixed fields, then the name "p" and an empty comment.
  Bytes basic;
  basic.push_back(30);     // first header size
  basic.push_back(11);     // archiver version
  basic.push_back(1);      // minimum version to extract
  basic.push_back(2);      // host OS: UNIX
  basic.push_back(0);      // flags
  basic.push_back(4);      // method 4
  basic.push_back(0);      // file type: binary
  basic.push_back(0);      // reserved
  PutLittle(basic, 0, 4);  // date and time
  PutLittle(basic, static_cast<std::uint32_t>(data.size()), 4);
  PutLittle(basic, static_cast<std::uint32_t>(content.size()), 4);
  PutLittle(basic, Crc32(content.data(), content.size()), 4);
  PutLittle(basic, 0, 2);     // entry name position
  PutLittle(basic, 0644, 2);  // file access mode
  PutLittle(basic, 0, 2);     // host data
  basic.push_back('p');
  basic.push_back(0);
  basic.push_back(0);  // empty comment

  Bytes entry;
  entry.reserve(4 + basic.size() + 6 + data.size());
  PutLittle(entry, 0xEA60, 2);  // header id
  PutLittle(entry, static_cast<std::uint32_t>(basic.size()), 2);
  for (std::uint8_t b : basic) entry.push_back(b);
  PutLittle(entry, Crc32(basic.data(), basic.size()), 4);
  PutLittle(entry, 0, 2);  // no extended header
  for (std::uint8_t b : data) entry.push_back(b);
  return entry;
}

std::string FindArjProgram() {
  if (::access("/usr/bin/arj", X_OK) == 0) return "/usr/bin/arj";
  if (const char* path = std::getenv("PATH")) {
    std::string dirs = path;
    std::size_t start = 0;
    while (start <= dirs.size()) {
      const std::size_t end = dirs.find(':', start);
      const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!dir.empty() && dir[0] == '/' && ::access((dir + "/arj").c_str(), X_OK) == 0) return dir + "/arj";
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return {};
}

bool CompressPages(const std::vector<Bytes>& pages, int method, std::vector<CompressedPage>& out,
                   std::string& error, const std::function<void(std::size_t)>& progress) {
  out.assign(pages.size(), CompressedPage{});
  if (method < 1 || method > 4) {
    error = "the ARJ method must be 1, 2, 3 or 4";
    return false;
  }
  const std::string arj = FindArjProgram();
  if (arj.empty()) {
    error = "the arj program is not installed (Debian package arj)";
    return false;
  }
  TemporaryFolder folder("vocari-build-");
  if (folder.Path().empty()) {
    error = folder.Failure();
    return false;
  }
  // HOME points at the private folder and nothing else of the caller's
  // environment is passed, so no configuration or ARJ_SW switches of the
  // user's change what arj does.
  const std::vector<std::string> environment = {"HOME=" + folder.Path(), "PATH=/usr/bin:/bin", "LANG=C"};

  // Every page into one folder, then one arj run over all of them: arj's
  // own wildcard "*" reads the folder once, where a list of names makes it
  // search the folder again for each.
  const std::string pageFolder = folder.Path() + "/pages";
  if (::mkdir(pageFolder.c_str(), 0700) != 0) {
    error = "cannot write into the temporary folder " + folder.Path() + ": " + std::strerror(errno);
    return false;
  }
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (const int failure = WriteBytes(pageFolder + "/" + PageName(i), pages[i]); failure != 0) {
      error = "cannot write into the temporary folder " + folder.Path() + ": " + std::strerror(failure);
      return false;
    }
  }
  if (pages.empty()) return true;
  // a: add; -m: method; -y: yes to every question; -i: no progress
  // indicator; -e: store names without paths.
  const std::string archive = folder.Path() + "/pages.arj";
  const std::string log = folder.Path() + "/arj.log";
  const std::vector<std::string> args = {"a", "-m" + std::to_string(method), "-y", "-i", "-e", archive, "*"};
  // arj runs once over all pages, so its log is what tells how far it is.
  ArjLogFollower follower(log);
  std::size_t reported = 0;
  const auto follow = [&] {
    const std::size_t done = std::min(follower.Poll(), pages.size());
    if (done != reported) progress(done);
    reported = done;
  };
  const int status = RunProgram(arj, args, pageFolder, environment, log, "",
                                progress ? std::function<void()>(follow) : std::function<void()>());
  Bytes bytes;
  if (status != 0 || !ReadWholeFile(archive, bytes)) {
    error =
        "arj failed (" +
        (status < 0 ? std::string("it did not run to its end") : "exit status " + std::to_string(status)) +
        ")";
    const std::string last = ArjLogFollower::LastLine(log);
    if (!last.empty()) error += ": " + last;
    return false;
  }
  const ArjArchive listing = ListArjArchive(bytes);
  if (!listing.error.empty()) {
    error = "cannot read the archive arj wrote: " + listing.error;
    return false;
  }
  std::map<std::string, const ArjArchiveEntry*> byName;
  for (const ArjArchiveEntry& entry : listing.entries) byName[entry.name] = &entry;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const auto it = byName.find(PageName(i));
    if (it == byName.end()) {
      error = "arj left page " + std::to_string(i) + " out of its archive";
      return false;
    }
    const ArjArchiveEntry& entry = *it->second;
    out[i].entry.assign(bytes.begin() + static_cast<std::ptrdiff_t>(entry.offset),
                        bytes.begin() + static_cast<std::ptrdiff_t>(entry.offset + entry.size));
    out[i].method = entry.method;
  }
  if (progress) progress(pages.size());
  return true;
}
