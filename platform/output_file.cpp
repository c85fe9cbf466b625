#include "platform/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/cleanup.h"
#include "platform/file_system.h"

namespace {

// Writes gather up to this many bytes; larger ones go straight through.
constexpr std::size_t kBufferSize = 1 << 16;
// The longest part of the output's name carried into the temporary name:
// with the dot, the marker, a process id and six characters it stays within
// the 255 bytes a name may have.
constexpr std::size_t kMaxNameInTemporary = 200;
// Links followed before giving up, as the system does (ELOOP).
constexpr int kMaxLinks = 40;

// The mode a file created with open(..., 0666) gets: what the umask allows.
mode_t CreationMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// `path` with its symbolic links followed to the end: the file they lead
// to, which need not exist. Only the last part of each name is followed;
// folders on the way stay as they are, the rename works through them.
bool FollowLinks(const std::string& path, std::string& target, int& error) {
  target = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0) {
      if (errno == ENOENT) return true;  // the end: a name not taken yet
      error = errno;
      return false;
    }
    if (!S_ISLNK(st.st_mode)) return true;
    if (hops == kMaxLinks) {
      error = ELOOP;
      return false;
    }
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(target.c_str(), buffer, sizeof buffer);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) {
      error = n < 0 ? errno : ENAMETOOLONG;
      return false;
    }
    const std::string link(buffer, static_cast<std::size_t>(n));
    target = link[0] == '/' ? link : FolderOf(target) + link;
  }
}

}  // namespace

bool OutputFile::Fail(const char* what, int error) {
  m_error = m_path + ": " + what + ": " + std::strerror(error);
  Discard();
  return false;
}

bool OutputFile::Open(const std::string& path) {
  Discard();
  m_path = path;
  m_error.clear();
  m_buffer.clear();
  m_size = 0;
  m_inPlace = m_replaces = false;
  if (path.empty()) return Fail("cannot create", ENOENT);
  const std::string name = NameOf(path);
  if (name.empty() || name == "." || name == "..") {
    m_error = path + ": names a folder, not a file";
    return false;
  }

  // What the name holds, links followed.
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) return Fail("cannot create", EISDIR);
    if (!S_ISREG(st.st_mode)) {
      // A device or FIFO: written in place, through the name as given (a
      // /proc/self/fd link to a pipe leads nowhere a path could name).
      const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) return Fail("cannot open", errno);
      m_fd = fd;
      m_inPlace = true;
      return true;
    }
  } else if (errno != ENOENT) {
    return Fail("cannot create", errno);
  }

  int error = 0;
  if (!FollowLinks(path, m_target, error)) return Fail("cannot create", error);
  struct stat target;
  if (::lstat(m_target.c_str(), &target) == 0) {
    // The links must have led to the file stat saw (a link through
    // /proc/self/fd to a deleted file does not; nor does a name that
    // changed meanwhile).
    if (!exists || !S_ISREG(target.st_mode) || target.st_dev != st.st_dev || target.st_ino != st.st_ino)
      return Fail("cannot create", ENOENT);
    m_replaces = true;
    m_mode = target.st_mode & 07777;
    m_owner = target.st_uid;
    m_group = target.st_gid;
  } else if (errno != ENOENT) {
    return Fail("cannot create", errno);
  }

  const std::string folder = FolderOf(m_target);
  RemoveStaleTemporaries(folder, kTemporaryMarker, false);
  std::string lead = ".";
  lead += NameOf(m_target).substr(0, kMaxNameInTemporary);
  lead += kTemporaryMarker;
  std::string pattern = folder + TemporaryPattern(lead);
  {
    InterruptionBlock block;
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return Fail("cannot create", errno);
    m_fd = fd;
    m_temp = pattern;
    m_slot = RegisterTemporary(m_temp, false);
  }
  return true;
}

bool OutputFile::Flush() {
  std::size_t done = 0;
  while (done < m_buffer.size()) {
    const ssize_t n = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("cannot write", errno);
    }
    done += static_cast<std::size_t>(n);
  }
  m_buffer.clear();
  return true;
}

bool OutputFile::Write(const void* data, std::size_t size) {
  if (m_fd < 0) return false;
  const char* bytes = static_cast<const char*>(data);
  m_size += size;
  if (m_buffer.size() + size <= kBufferSize) {
    m_buffer.append(bytes, size);
    return true;
  }
  if (!Flush()) return false;
  if (size <= kBufferSize) {
    m_buffer.append(bytes, size);
    return true;
  }
  // A large piece goes straight to the file.
  while (size > 0) {
    const ssize_t n = ::write(m_fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("cannot write", errno);
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool OutputFile::Commit() {
  if (m_fd < 0) return false;
  if (!Flush()) return false;
  if (m_inPlace) {
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) return Fail("cannot write", errno);
    return true;
  }
  // mkstemp made the file private. A replaced file's owner first: a change
  // of owner clears the set-user-id bits the mode may then set again.
  if (m_replaces && (m_owner != ::geteuid() || m_group != ::getegid())) {
    [[maybe_unused]] const int ignored = ::fchown(m_fd, m_owner, m_group);
  }
  if (::fchmod(m_fd, m_replaces ? m_mode : CreationMode()) != 0) return Fail("cannot write", errno);
  if (::fsync(m_fd) != 0) return Fail("cannot write", errno);
  const int fd = m_fd;
  m_fd = -1;
  if (::close(fd) != 0) return Fail("cannot write", errno);
  if (::rename(m_temp.c_str(), m_target.c_str()) != 0) return Fail("cannot put in place", errno);
  UnregisterTemporary(m_slot);
  m_slot = -1;
  m_temp.clear();
  return true;
}

void OutputFile::Discard() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  if (!m_temp.empty()) {
    ::unlink(m_temp.c_str());
    m_temp.clear();
  }
  UnregisterTemporary(m_slot);
  m_slot = -1;
  m_buffer.clear();
}

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool NamesFolder(const std::string& path) {
  const std::string name = NameOf(path);
  if (name.empty() || name == "." || name == "..") return true;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CopyFileTo(const std::string& source, const std::string& target, std::string* error) {
  OpenFailure failure;
  const FileHandle input = OpenFileForReading(source, &failure);
  if (!input.IsValid()) {
    *error = source + ": cannot open: " + OpenFailureText(failure);
    return false;
  }
  OutputFile output;
  if (!output.Open(target)) {
    *error = output.Error();
    return false;
  }
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    std::size_t got = 0;
    if (!ReadFile(input, buffer.data(), buffer.size(), &got)) {
      *error = source + ": cannot read: " + std::strerror(errno);
      return false;
    }
    if (got == 0) break;
    if (!output.Write(buffer.data(), got)) {
      *error = output.Error();
      return false;
    }
  }
  if (!output.Commit()) {
    *error = output.Error();
    return false;
  }
  return true;
}
