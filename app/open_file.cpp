// A dictionary file named from outside the window (`vocari FILE.pdb`, or a
// later start handing its file over): opened from its folder when it is one
// of the viewer's two, else tried, offered for copying into the user's
// folder, and opened there or where it lies.
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "app/dictionary_dlg.h"
#include "framework/services.h"
#include "platform/file_system.h"
#include "platform/output_file.h"

namespace {

std::u16string Text(const std::string& bytes) { return Utf8ToUtf16(bytes); }

constexpr char16_t kInPlace[] = u"It opens where it lies, for this run only.";

}  // namespace

void CDictionaryDlg::OpenGivenFile(const std::string& given) {
  // A file handed over while a box about another one waits for an answer
  // (the box runs the event loop) comes after it, not into its middle.
  m_givenFiles.push_back(given);
  if (m_givenFiles.size() > 1) return;
  while (!m_givenFiles.empty()) {
    if (IsRunning()) OpenOneGivenFile(m_givenFiles.front());
    m_givenFiles.erase(m_givenFiles.begin());
  }
}

void CDictionaryDlg::OpenOneGivenFile(const std::string& given) {
  const std::string path = AbsolutePath(given);
  if (path.empty()) {
    MessageBox(*this, Text(given) + u": the current folder cannot be found", u"Vocari",
               MB_OK | MB_ICONWARNING);
    return;
  }
  const std::u16string name = Text(NameOf(path));
  // A file of one of the folders, however its path is spelled (through a
  // link, with ".."), is that folder's own, and opens as the File menu
  // opens it.
  const std::string folder = ResolvedFolder(FolderOf(path));
  if (!folder.empty()) {
    for (const std::string& own : {ProgramFolderPath(), UserFolderPath()}) {
      if (own.empty() || ResolvedFolder(own) != folder || !HasDictionarySuffix(path)) continue;
      const std::string inFolder = own + NameOf(path);
      if (!m_dictionary.IsOpen() || m_dictionary.GetPath() != inFolder) ChooseDictionary(inFolder);
      return;
    }
  }
  if (m_dictionary.IsOpen() && m_dictionary.GetPath() == path) return;

  // On trial first, without the profile: a file that is no dictionary is
  // not offered for copying.
  CDictionary trial(CodePageFor(path), nullptr);
  if (!HasDictionarySuffix(path) || !trial.Open(path)) {
    const std::string reason = HasDictionarySuffix(path) ? trial.LastOpenErrorText() : "not a .pdb file";
    MessageBox(*this, name + u" does not open as a dictionary.\n\n" + Text(path) + u": " + Text(reason),
               u"Vocari", MB_OK | MB_ICONWARNING);
    return;
  }
  trial.Close();

  std::string open = path;
  const std::string user = UserFolderPath();
  if (!user.empty() &&
      MessageBox(
          *this,
          u"Copy " + name + u" into your dictionaries folder, " + Text(user) +
              u", so that Vocari lists it from now on?\n\nNo opens it where it lies, for this run only.",
          u"Vocari", MB_YESNO | MB_ICONQUESTION) == IDYES) {
    const std::string copy = CopyIntoUserFolder(path);
    if (!copy.empty()) open = copy;
  }
  // The window may have been closed while a box was up.
  if (!IsRunning()) return;
  if (open == path) m_inPlaceFile = path;
  ChooseDictionary(open);
}

std::string CDictionaryDlg::CopyIntoUserFolder(const std::string& file) {
  const std::string user = UserFolderPath();
  const std::u16string name = Text(NameOf(file));
  const std::u16string notCopied = name + u" was not copied into your dictionaries folder.\n\n";
  int error = 0;
  // The folder is made by the first copy, 0700 as the XDG base directory
  // rules ask of the folders they make: dictionaries and their histories
  // are the user's own.
  if (!MakeFolders(user, &error)) {
    MessageBox(*this, notCopied + Text(user) + u": " + Text(std::strerror(error)) + u"\n\n" + kInPlace,
               u"Vocari", MB_OK | MB_ICONWARNING);
    return {};
  }
  const std::string target = user + NameOf(file);
  if (NameExists(target)) {
    if (MessageBox(*this,
                   u"Your dictionaries folder already holds a file named " + name +
                       u".\n\nReplace it with the one in " + Text(FolderOf(file)) +
                       u"?\n\nNo keeps it, and the new file opens where it lies, for this "
                       u"run only.",
                   u"Vocari", MB_YESNO | MB_ICONQUESTION) != IDYES) {
      return {};
    }
  }
  std::string why;
  if (!CopyFileTo(file, target, &why)) {
    MessageBox(*this, notCopied + Text(why) + u"\n\n" + kInPlace, u"Vocari", MB_OK | MB_ICONWARNING);
    return {};
  }
  return target;
}
