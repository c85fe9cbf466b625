#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = other.m_fd;
    other.m_fd = -1;
  }
  return *this;
}

void FileHandle::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

FileHandle OpenFileForReading(const std::string& path, OpenFailure* failure) {
  OpenFailure none;
  OpenFailure& why = failure != nullptr ? *failure : none;
  why = OpenFailure{};
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer forever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    why.systemError = errno;
    return FileHandle();
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    why.systemError = errno;
    ::close(fd);
    return FileHandle();
  }
  // A folder, FIFO or device opens on Linux but is no file to read whole.
  if (!S_ISREG(st.st_mode)) {
    why.notRegular = true;
    ::close(fd);
    return FileHandle();
  }
  // Reads of a regular file never block; clear the flag all the same so the
  // descriptor behaves as an ordinary one.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return FileHandle(fd);
}

std::string OpenFailureText(const OpenFailure& failure) {
  if (failure.notRegular) return "not a regular file";
  if (failure.systemError != 0) return std::strerror(failure.systemError);
  return "unknown error";
}

bool ReadFile(const FileHandle& file, void* buffer, std::size_t n, std::size_t* got) {
  *got = 0;
  if (!file.IsValid()) return false;
  auto* out = static_cast<char*>(buffer);
  while (*got < n) {
    const ssize_t r = ::read(file.Descriptor(), out + *got, n - *got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) break;
    *got += static_cast<std::size_t>(r);
  }
  return true;
}

bool ReadFileAt(const FileHandle& file, std::uint64_t offset, void* buffer, std::size_t n, std::size_t* got) {
  *got = 0;
  if (!file.IsValid()) return false;
  auto* out = static_cast<char*>(buffer);
  while (*got < n) {
    if (offset + *got > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
    const ssize_t r = ::pread(file.Descriptor(), out + *got, n - *got, static_cast<off_t>(offset + *got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) break;
    *got += static_cast<std::size_t>(r);
  }
  return true;
}

namespace {

template <typename Buffer>
bool ReadWhole(const std::string& path, Buffer& bytes, int* systemError) {
  const auto fail = [&]() {
    if (systemError != nullptr) *systemError = errno;
    return false;
  };
  const FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!file.IsValid()) return fail();
  Buffer read;
  // A regular file's size saves growing the buffer; others grow as they read.
  struct stat st;
  if (::fstat(file.Descriptor(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    read.reserve(static_cast<std::size_t>(st.st_size) + 1);
  constexpr std::size_t kChunk = 1 << 16;
  for (;;) {
    const std::size_t have = read.size();
    read.resize(have + kChunk);
    std::size_t got = 0;
    if (!ReadFile(file, read.data() + have, kChunk, &got)) return fail();
    read.resize(have + got);
    if (got < kChunk) break;
  }
  bytes = std::move(read);
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& bytes, int* systemError) {
  return ReadWhole(path, bytes, systemError);
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, int* systemError) {
  return ReadWhole(path, bytes, systemError);
}

std::optional<std::uint64_t> FileSize(const FileHandle& file) {
  struct stat st;
  if (!file.IsValid() || ::fstat(file.Descriptor(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

ReadOnlyMapping::ReadOnlyMapping(ReadOnlyMapping&& other) noexcept
    : m_data(other.m_data), m_size(other.m_size), m_mapped(other.m_mapped) {
  other.m_data = nullptr;
  other.m_size = 0;
  other.m_mapped = false;
}

ReadOnlyMapping& ReadOnlyMapping::operator=(ReadOnlyMapping&& other) noexcept {
  if (this != &other) {
    Unmap();
    m_data = other.m_data;
    m_size = other.m_size;
    m_mapped = other.m_mapped;
    other.m_data = nullptr;
    other.m_size = 0;
    other.m_mapped = false;
  }
  return *this;
}

bool ReadOnlyMapping::Map(const FileHandle& file, std::uint64_t size, bool prefault) {
  Unmap();
  if (!file.IsValid() || size > SIZE_MAX) return false;
  if (size == 0) {
    // mmap refuses an empty length; an empty file is an empty view.
    static const std::uint8_t kEmpty = 0;
    m_data = &kEmpty;
    m_size = 0;
    m_mapped = true;
    return true;
  }
  void* view = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ,
                      MAP_PRIVATE | (prefault ? MAP_POPULATE : 0), file.Descriptor(), 0);
  if (view == MAP_FAILED) return false;
  m_data = static_cast<const std::uint8_t*>(view);
  m_size = static_cast<std::size_t>(size);
  m_mapped = true;
  return true;
}

void ReadOnlyMapping::Unmap() {
  if (m_mapped && m_size > 0) ::munmap(const_cast<std::uint8_t*>(m_data), m_size);
  m_data = nullptr;
  m_size = 0;
  m_mapped = false;
}

namespace {

bool EndsWithIgnoringCase(const std::string& name, const std::string& suffix) {
  if (name.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) {
                      const auto lower = [](char c) {
                        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                      };
                      return lower(a) == lower(b);
                    });
}

}  // namespace

std::vector<std::string> ListMatchingFiles(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (EndsWithIgnoringCase(name, suffix)) names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string ExecutablePath() {
  std::string path(PATH_MAX, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::string ProgramFolder() { return FolderOf(ExecutablePath()); }

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

std::string WithSlash(std::string folder) {
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string UserDictionaryFolder() {
  // The XDG base directory rules: a relative XDG_DATA_HOME is ignored.
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return WithSlash(data) + "vocari/";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return WithSlash(home) + ".local/share/vocari/";
  return std::string();
}

bool MakeFolders(const std::string& path, int* systemError) {
  if (systemError != nullptr) *systemError = 0;
  if (path.empty()) {
    if (systemError != nullptr) *systemError = ENOENT;
    return false;
  }
  // Each folder from the top down: one that exists is passed, whatever
  // made it; the first that cannot be made stops the walk.
  std::size_t at = path[0] == '/' ? 1 : 0;
  for (;;) {
    const std::size_t slash = path.find('/', at);
    const std::string folder = path.substr(0, slash);
    if (!folder.empty() && folder != "/" && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      if (systemError != nullptr) *systemError = errno;
      return false;
    }
    if (slash == std::string::npos || slash + 1 >= path.size()) break;
    at = slash + 1;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (systemError != nullptr) *systemError = errno;
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    if (systemError != nullptr) *systemError = ENOTDIR;
    return false;
  }
  return true;
}

std::string ResolvedFolder(const std::string& folder) {
  if (folder.empty()) return std::string();
  char* resolved = ::realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) return std::string();
  std::string result = WithSlash(resolved);
  std::free(resolved);
  return result;
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char* current = ::getcwd(nullptr, 0);
  if (current == nullptr) return std::string();
  std::string result = WithSlash(current) + path;
  std::free(current);
  return result;
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool NameExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool IsReadOnly(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool ClearReadOnly(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool DeleteFile(const std::string& path, int* systemError) {
  if (::unlink(path.c_str()) == 0) return true;
  if (systemError != nullptr) *systemError = errno;
  return false;
}
