#include "app/dictionary_app.h"

#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "app/dictionary_dlg.h"
#include "framework/instance.h"
#include "platform/code_page.h"

CDictionaryApp::~CDictionaryApp() = default;

bool CDictionaryApp::StartApplication() {
  const ViewerCommandLine line = ParseViewerCommandLine(Arguments());
  if (!line.error.empty()) {
    std::fprintf(stderr, "vocari: %s\n%s", line.error.c_str(), kViewerUsage);
    SetExitCode(2);
    return false;
  }
  if (line.help) {
    std::fputs(kViewerUsage, stdout);
    return false;
  }

  // One window a user: a viewer that runs takes the word (or, with none,
  // only comes to the front), so that two windows never save over each
  // other's history. Only when no viewer of this user's listens does this
  // start open its window and listen in its turn.
  CDictionaryDlg* window = nullptr;
  CInstanceServer server;
  const std::string socket = InstanceSocketPath(ProgramName());
  if (!socket.empty()) {
    std::string why;
    // Twice: another start may begin to listen between the two steps.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const HandOff handOff = HandToRunningViewer(socket, line.word, &why);
      if (handOff == HandOff::Taken) return false;
      if (handOff == HandOff::NoViewer && server.Listen(
                                              socket,
                                              [&window](const std::u16string& word) {
                                                if (window == nullptr || !window->IsRunning()) return;
                                                BringToFront(*window);
                                                if (!word.empty()) window->LookUpTyped(word);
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
  window = &dialog;
  SetMainWindow(&dialog);
  dialog.DoModal();
  SetMainWindow(nullptr);
  window = nullptr;
  // The dialog is gone, its dictionary closed and its history stored: the
  // application ends.
  return false;
}
