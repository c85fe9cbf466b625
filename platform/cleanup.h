// What a command leaves behind when it stops early, and how it is removed.
//
// Interruptions. A command that writes files (build, export) makes
// temporary files and folders and runs other programs. Each of them is
// registered here while it exists; on SIGINT, SIGTERM or SIGHUP the handler
// ends the programs, removes the files and folders and exits with status
// 128 + the signal's number, so that an interrupted run leaves nothing.
//
// The handler can run at any instruction of the program, so it reads only a
// fixed table filled beforehand and calls only async-signal-safe functions
// (kill, waitpid, unlink, openat, getdents64, unlinkat, write, _exit). The
// table is changed with the three signals blocked, so the handler never sees
// a half-written entry, and a thing is created and registered within one
// such blocked stretch (InterruptionBlock), so nothing exists unregistered.
// The process is single-threaded where this is used; the handler acts only
// in the process that installed it.
//
// Leftovers. A run that is killed outright (SIGKILL, a crash, a power cut)
// cannot clean up. Its temporary things carry its process id in their names
// (TemporaryPattern), and a later run removes those whose process is gone
// (RemoveStaleTemporaries).
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <string_view>

// Installs the handler for SIGINT, SIGTERM and SIGHUP. A signal that is
// ignored when the program starts (nohup ignores SIGHUP, a shell's
// background job SIGINT) stays ignored. Later calls do nothing.
void CleanUpOnInterruption();

// Whether the handler is installed for `signal`.
bool CleansUpOn(int signal);

// Holds SIGINT, SIGTERM and SIGHUP back while it lives; one that arrives
// meanwhile is handled when it goes.
class InterruptionBlock {
 public:
  InterruptionBlock();
  ~InterruptionBlock();
  InterruptionBlock(const InterruptionBlock&) = delete;
  InterruptionBlock& operator=(const InterruptionBlock&) = delete;
  // The signal mask from before, for a child process to restore.
  const sigset_t& SavedMask() const { return m_saved; }

 private:
  sigset_t m_saved;
};

// Registers a temporary file, or a folder that is removed with all it holds
// (to a depth of a few folders). The slot for UnregisterTemporary, or -1
// when the table is full or the path too long: such a thing is then not
// removed on an interruption, only by its owner.
int RegisterTemporary(const std::string& path, bool folder);
void UnregisterTemporary(int slot);

// Registers a child process, killed (SIGKILL) and waited for by the handler
// before it removes anything. The slot, or -1 when the table is full.
int RegisterChild(pid_t pid);
void UnregisterChild(int slot);

// Says whether a progress bar holds the terminal's current line; the
// handler then clears that line before it exits.
void SetTerminalLineInUse(bool inUse);

// The mkstemp/mkdtemp pattern of a temporary thing: `lead` + this process's
// id + "-XXXXXX". Leads end in `kTemporaryMarker` or in a prefix of a
// folder's own (such as "vocari-build-"), so that RemoveStaleTemporaries
// can tell ours from everything else.
inline constexpr std::string_view kTemporaryMarker = ".vocari-tmp-";
std::string TemporaryPattern(const std::string& lead);

// The process id in a name `marker` + PID + "-" + six letters or digits, the
// marker at the start of the name or after a first '.'; 0 when the name has
// another form.
pid_t TemporaryNameProcess(std::string_view name, std::string_view marker);

// Removes from `folder` the temporary things named by TemporaryPattern with
// `marker` (see TemporaryNameProcess) that belong to this user and whose
// process no longer runs: files, and with `folders` also folders with all
// they hold. Nothing else is touched, not even a link of such a name.
void RemoveStaleTemporaries(const std::string& folder, std::string_view marker, bool folders);
