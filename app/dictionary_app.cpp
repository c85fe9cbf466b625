#include "app/dictionary_app.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "app/dictionary_dlg.h"
#include "framework/instance.h"
#include "platform/code_page.h"
#include "platform/file_system.h"

CDictionaryApp::~CDictionaryApp() = default;

bool CDictionaryApp::StartApplication() {
  const ViewerCommandLine line = ParseViewerCommandLine(Arguments(), IsRegularFile);
  if (!line.error.empty()) {
    std::fprintf(stderr, "vocari: %s\n%s", line.error.c_str(), kViewerUsage);
    SetExitCode(2);
    return false;
  }
  if (line.help) {
    std::fputs(kViewerUsage, stdout);
    return false;
  }

  // A file goes as an absolute path, so that a viewer running in another
  // folder finds it.
  const std::string file = line.file.empty() ? std::string() : AbsolutePath(line.file);
  if (!line.file.empty() && file.empty()) {
    std::fprintf(stderr, "vocari: %s: the current folder cannot be found: %s\n", line.file.c_str(),
                 std::strerror(errno));
    SetExitCode(1);
    return false;
  }
  std::string message = line.word;
  if (!file.empty()) message = InstanceFileLine(file);

  // One window a user: a viewer that runs takes the word or the file (or,
  // with neither, only comes to the front), so that two windows never save
  // over each other's history. Only when no viewer of this user's listens
  // does this start open its window and listen in its turn. A path too long
  // for the message is opened by this start's own window.
  CDictionaryDlg* window = nullptr;
  CInstanceServer server;
  const std::string socket = InstanceSocketPath(ProgramName());
  if (!socket.empty() && (file.empty() || !message.empty())) {
    std::string why;
    // Twice: another start may begin to listen between the two steps.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const HandOff handOff = HandToRunningViewer(socket, message, &why);
      if (handOff == HandOff::Taken) return false;
      if (handOff == HandOff::NoViewer && server.Listen(
                                              socket,
                                              [&window](const InstanceMessage& handed) {
                                                if (window == nullptr || !window->IsRunning()) return;
                                                BringToFront(*window);
                                                // The path is checked again as
                                                // any given file is.
                                                if (handed.isFile) {
                                                  window->OpenGivenFile(handed.file);
                                                } else if (!handed.word.empty()) {
                                                  window->LookUpTyped(handed.word);
                                                }
                                              },
                                              &why)) {
        break;
      }
      if (handOff == HandOff::Refused || attempt == 1) {
        std::fprintf(stderr, "vocari: %s; this window runs on its own\n", why.c_str());
        break;
      }
    }
  }

  SetRegistryKey(u"Kelvo");
  CDictionaryDlg dialog;
  dialog.SetStartWord(Utf8ToUtf16(line.word));
  dialog.SetStartFile(file);
  window = &dialog;
  SetMainWindow(&dialog);
  dialog.DoModal();
  SetMainWindow(nullptr);
  window = nullptr;
  // The dialog is gone, its dictionary closed and its history stored: the
  // application ends.
  return false;
}
