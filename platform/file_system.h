// Files as the dictionary store uses them: opened for reading, read in
// pieces, sized, and mapped read-only as a whole; folders listed by pattern;
// the program's own path; the read-only attribute; deletion.
//
// Paths are native byte strings with '/' separators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// An open file, closed when the object goes. Invalid when the open failed.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : m_fd(fd) {}
  ~FileHandle() { Close(); }
  FileHandle(FileHandle&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool IsValid() const { return m_fd >= 0; }
  int Descriptor() const { return m_fd; }
  void Close();

 private:
  int m_fd = -1;
};

// Why an open for reading failed: the system's error number, or a file
// that opened but is no regular file (a folder, a FIFO, a device).
struct OpenFailure {
  int systemError = 0;      // errno of the failed call, 0 when none
  bool notRegular = false;  // opened, but not a regular file
};

// Opens an existing regular file for reading; others may go on reading and
// writing it. The open never blocks (a FIFO is opened without waiting for a
// writer, then refused). Invalid on failure (missing file, no permission,
// not a regular file), with the reason in `failure` when given.
FileHandle OpenFileForReading(const std::string& path, OpenFailure* failure = nullptr);

// "not a regular file", or the system's text for the error.
std::string OpenFailureText(const OpenFailure& failure);

// Reads up to n bytes at the current position. True unless the system
// reports an error; *got is the count read, short at the end of the file.
bool ReadFile(const FileHandle& file, void* buffer, std::size_t n, std::size_t* got);

// Reads up to n bytes at `offset`, leaving the file position alone. True
// unless the system reports an error; *got is the count read, short where the
// file now ends (it may have shrunk since it was opened).
bool ReadFileAt(const FileHandle& file, std::uint64_t offset, void* buffer, std::size_t n, std::size_t* got);

// Every byte of the file at `path`, read from its start to its end; any
// file that reads to an end will do (a pipe too), not only a regular one.
// False when it cannot be opened or read, with the system's error number in
// `systemError` when given; `bytes` is then left as it was.
bool ReadWholeFile(const std::string& path, std::string& bytes, int* systemError = nullptr);
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, int* systemError = nullptr);

// The file's size in bytes, or none when it cannot be asked.
std::optional<std::uint64_t> FileSize(const FileHandle& file);

// A read-only view of a whole file that stays at one address until it goes.
class ReadOnlyMapping {
 public:
  ReadOnlyMapping() = default;
  ~ReadOnlyMapping() { Unmap(); }
  ReadOnlyMapping(ReadOnlyMapping&& other) noexcept;
  ReadOnlyMapping& operator=(ReadOnlyMapping&& other) noexcept;
  ReadOnlyMapping(const ReadOnlyMapping&) = delete;
  ReadOnlyMapping& operator=(const ReadOnlyMapping&) = delete;

  // Maps `size` bytes from offset 0. An empty file maps as an empty view.
  // `prefault` fills in every page at once instead of one fault per page,
  // for a caller that reads the whole file straight away.
  bool Map(const FileHandle& file, std::uint64_t size, bool prefault = false);
  void Unmap();

  bool IsMapped() const { return m_mapped; }
  const std::uint8_t* Data() const { return m_data; }
  std::size_t Size() const { return m_size; }

 private:
  const std::uint8_t* m_data = nullptr;
  std::size_t m_size = 0;
  bool m_mapped = false;
};

// The names in `folder` that match "*" + `suffix` without regard to letter
// case (files copied from memory cards are often upper case), in byte order
// of their names, so that "the first one found" is the same on every run.
// Entries are not filtered by type: a matching folder is listed too. Empty
// when the folder cannot be read.
std::vector<std::string> ListMatchingFiles(const std::string& folder, const std::string& suffix);

// The full path of the running executable, links resolved; empty when the
// system cannot tell.
std::string ExecutablePath();
// The folder of the program's executable with its trailing '/', where its
// dictionaries and help page lie; empty when the path cannot be had.
std::string ProgramFolder();
// A path's folder with its trailing '/' (empty when the path has no '/'),
// and its last name (the whole path when it has none).
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);
// The user's own folder of dictionaries, with its trailing '/':
// $XDG_DATA_HOME/vocari/ when XDG_DATA_HOME is an absolute path, else
// $HOME/.local/share/vocari/ when HOME is one; empty when neither is. The
// folder may not exist yet (it is made by the first copy into it).
std::string UserDictionaryFolder();
// Makes the folder and every missing folder above it, each new one with
// mode 0700 (less the umask); true when it is a folder afterwards. On
// failure `systemError`, when given, receives the system's error number.
bool MakeFolders(const std::string& path, int* systemError = nullptr);
// The folder with links, "." and ".." resolved and a trailing '/'; empty
// when it cannot be reached.
std::string ResolvedFolder(const std::string& folder);
// `path` when it is absolute, else the current folder's path and it joined;
// empty when the current folder cannot be had.
std::string AbsolutePath(const std::string& path);
// Whether the path, links followed, names an existing regular file.
bool IsRegularFile(const std::string& path);
// Whether anything (a dangling link too) has this name.
bool NameExists(const std::string& path);

// Read-only: nobody may write the file. Clearing gives the owner write
// permission back. Both false when the file cannot be reached.
bool IsReadOnly(const std::string& path);
bool ClearReadOnly(const std::string& path);

// Removes a file; true when it is gone. On failure `systemError`, when
// given, receives the system's error number (errno).
bool DeleteFile(const std::string& path, int* systemError = nullptr);
