// The desktop services the dialog calls: the application object, message
// boxes, the clipboard, opening a file with the desktop's program, the wait
// cursor, focus, system colours and metrics.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/window_types.h"

class CDialog;
class ProfileStore;
class QObject;
class QThreadPool;

// The application: one object per program. Run makes the desktop
// application, calls StartApplication and ends when it returns.
class CWinApp {
 public:
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // The start-up hook: the application ends when it returns.
  virtual bool StartApplication() = 0;

  int Run(int argc, char** argv);

  // Selects the profile: organisation `company`, application the program
  // file's base name.
  void SetRegistryKey(const std::u16string& company);
  // The profile selected (an in-memory one until SetRegistryKey).
  ProfileStore& GetProfile();
  // The dialog that signals and the session's end close.
  void SetMainWindow(CDialog* dialog) { m_mainWindow = dialog; }
  CDialog* MainWindow() const { return m_mainWindow; }

  static CWinApp* Current();

  // The command line's arguments after the program's name, without those
  // the toolkit took (-platform, -display, -style ...); set by Run.
  const std::vector<std::string>& Arguments() const { return m_arguments; }
  // The base name of the program file, which names the profile too.
  static std::string ProgramName();
  // What Run returns; 0 unless set.
  void SetExitCode(int code) { m_exitCode = code; }

 private:
  std::vector<std::string> m_arguments;
  int m_exitCode = 0;
  std::unique_ptr<ProfileStore> m_profile;
  CDialog* m_mainWindow = nullptr;
};

// A modal box with the text, the caption and MB_ flags: Yes and No with the
// question icon for a question, OK with the warning icon for a failure. The
// button pressed (IDYES, IDNO, IDOK).
int MessageBox(CDialog& owner, const std::u16string& text, const std::u16string& caption,
               std::uint32_t flags);

// The clipboard as Unicode text.
bool SetClipboardUnicodeText(const std::u16string& text);
bool ClipboardHasUnicodeText();
std::u16string GetClipboardUnicodeText();

// Opens a file with the desktop's program for it. False when the file is
// not there or nothing could open it.
bool OpenWithDesktop(const std::string& path);

// The font dialog, modal over the dialog, starting at `font`; true with the
// font chosen in `font` when the user confirms it.
bool ChooseFont(CDialog& owner, FontSpec& font);

// The wait cursor while it lives.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// The window with the keyboard focus, and a window's parent.
WindowId GetFocusWindow();
WindowId GetParentWindow(WindowId window);

int GetSystemMetric(SystemMetric metric);

// The part of each screen that windows may take (the desktop's panels left
// out), in screen pixels, the primary screen first.
std::vector<Rect> GetScreenWorkAreas();

// Work off the user-interface thread. Each job posted runs on the queue's
// own worker thread, one after another in the order posted; once it is done
// its completion runs on the user-interface thread, from the event loop.
// The work must not touch what the user-interface thread uses: it gets its
// own objects and hands its result to the completion. Destroying the queue
// drops the jobs not yet begun, waits for the one that runs (tell it to stop
// first) and drops every completion not yet run.
class CWorkQueue {
 public:
  CWorkQueue();
  ~CWorkQueue();
  CWorkQueue(const CWorkQueue&) = delete;
  CWorkQueue& operator=(const CWorkQueue&) = delete;

  void Post(std::function<void()> work, std::function<void()> done);
  // Waits, at most `milliseconds`, until no job runs or waits to run; true
  // when none does. The completions stay queued for the event loop. For
  // the tests, which order a job's end before the next keystroke so.
  bool WaitForWork(int milliseconds);

 private:
  std::unique_ptr<QThreadPool> m_pool;
  // Completions are delivered to it, and go with it.
  std::unique_ptr<QObject> m_context;
};
