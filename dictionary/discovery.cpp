// Finding the dictionaries in a folder and naming them.
#include "dictionary/dictionary.h"

void CDictionary::ListDictionaryFiles(const std::string* folder, std::vector<std::string>& list) {
  list.clear();
  std::string dir;
  if (folder != nullptr) {
    dir = *folder;
    if (dir.empty() || dir.back() != '/') dir += '/';
  } else {
    dir = ProgramFolder();
    if (dir.empty()) return;
  }
  for (const std::string& name : ListMatchingFiles(dir, ".pdb")) list.push_back(dir + name);
}

void CDictionary::BuildDictionaryCatalog(DictionaryCatalog& catalog, const std::string* folder,
                                         const CodePage& codePage) {
  BuildDictionaryCatalog(catalog, folder, [&codePage](const std::string&) { return codePage; });
}

void CDictionary::BuildDictionaryCatalog(
    DictionaryCatalog& catalog, const std::string* folder,
    const std::function<CodePage(const std::string& path)>& codePageFor) {
  std::vector<std::string> paths;
  ListDictionaryFiles(folder, paths);
  catalog.clear();
  for (const std::string& path : paths) {
    // One open, one short read, one close: only the header is looked at.
    const FileHandle file = OpenFileForReading(path);
    if (!file.IsValid()) continue;
    std::uint8_t bytes[kPdbHeaderSize];
    std::size_t got = 0;
    if (!ReadFile(file, bytes, sizeof bytes, &got) || got != sizeof bytes) continue;
    const PdbHeader header = ParsePdbHeader(bytes);
    if (!HasDictionaryCreator(header)) continue;
    catalog[path] = DisplayName(header, codePageFor(path));
  }
}

bool CDictionary::DeleteDictionaryFile(const std::string& path, int* systemError) {
  if (IsReadOnly(path)) ClearReadOnly(path);
  // On Linux the file's own mode never keeps it from being deleted; what
  // can is the folder (no write permission, a sticky folder of another
  // user), a file that is gone, or a folder in its place.
  return DeleteFile(path, systemError);
}
