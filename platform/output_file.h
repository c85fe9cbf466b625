// The one way vocari-dict writes a file: a dictionary it builds, the files
// of an export.
//
// A regular file (or a name not yet taken) is written under a temporary
// name beside it, ".NAME.vocari-tmp-PID-XXXXXX" (in the same folder, so
// that the rename stays on one file system; hidden, so that nothing
// half-written looks like a finished file), flushed to the disk and renamed
// over the name by Commit. Until then whatever had the name stays as it
// was, and a run that fails, is interrupted (cleanup.h) or drops the object
// leaves nothing behind. Leftovers of a run that was killed outright are
// removed by the next one that writes into the same folder.
//
//   - A new file gets the mode a new file gets from the umask (0666 less
//     the umask); a file that is replaced keeps its mode (and, where the
//     system allows it, its owner and group).
//   - A symbolic link stays as it is and keeps pointing where it did: the
//     file it leads to (links followed to the end) is the one replaced, or
//     made when it does not exist yet.
//   - What exists and is no regular file is written in place: a device or a
//     FIFO (so /dev/null, /dev/stdout on a pipe and a named pipe work, and
//     the device stays a device). A folder is refused.
//
// Errors are one line, "PATH: what failed: the system's reason", PATH as
// the caller gave it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { Discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Makes the temporary file, or opens a device or FIFO for writing (which
  // waits, as any writer of a FIFO does, until something reads it).
  bool Open(const std::string& path);
  // Buffered; false on a write error.
  bool Write(const void* data, std::size_t size);
  bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
  // Writes what is buffered, gives the file its mode, flushes it to the
  // disk and renames it into place (a device or FIFO is only flushed and
  // closed). After a failure the temporary file is gone.
  bool Commit();
  // Removes the temporary file; what the name held stays as it was.
  void Discard();

  bool IsOpen() const { return m_fd >= 0; }
  const std::string& Path() const { return m_path; }
  // The bytes written so far.
  std::uint64_t Size() const { return m_size; }
  const std::string& Error() const { return m_error; }
  // Written in place (a device or FIFO) rather than renamed into place.
  bool WritesInPlace() const { return m_inPlace; }
  // The open file: the temporary one, or the device or FIFO; -1 when none.
  int Descriptor() const { return m_fd; }

 private:
  bool Fail(const char* what, int error);
  bool Flush();

  std::string m_path;    // as given
  std::string m_target;  // the file that gets the content: m_path with links followed
  std::string m_temp;    // the temporary file, empty when none
  int m_fd = -1;
  int m_slot = -1;  // in the interruption handler's table
  bool m_inPlace = false;
  bool m_replaces = false;  // m_target exists; keep its mode
  mode_t m_mode = 0;
  uid_t m_owner = 0;
  gid_t m_group = 0;
  std::string m_buffer;
  std::uint64_t m_size = 0;
  std::string m_error;
};

// Copies the file at `source` to `target` through an OutputFile: written
// under a temporary name, flushed to the disk, renamed over `target`. False
// with the one-line reason in `error` ("PATH: what failed: the system's
// reason") when it cannot be read or written.
bool CopyFileTo(const std::string& source, const std::string& target, std::string* error);

// Whether two paths name one file, links followed (a hard link or a
// symbolic link to it included); false when either cannot be reached.
bool IsSameFile(const std::string& a, const std::string& b);

// Whether a path names a folder: ends in '/' (or is "." or "..", or ends in
// "/." or "/..") or, links followed, is one.
bool NamesFolder(const std::string& path);
