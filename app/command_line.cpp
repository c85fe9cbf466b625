#include "app/command_line.h"

#include "platform/code_page.h"

const char kViewerUsage[] =
    "usage: vocari [--] [WORD...]\n"
    "       vocari [--] FILE.pdb\n"
    "Starts the viewer with WORD looked up, as if typed into the entry field.\n"
    "When a viewer of yours is already running, it comes to the front and looks\n"
    "WORD up, and this start ends at once. Put -- before a word beginning with '-'.\n"
    "A lone FILE.pdb that exists is opened as a dictionary instead; from outside\n"
    "the dictionary folders, the viewer offers to copy it into yours first.\n";

namespace {

bool IsSpaceOrControl(char32_t c) {
  return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// The words as one line: white space and control characters between them
// become one space, and none is left at either end.
std::string Normalise(const std::string& text) {
  std::string out;
  bool space = false;
  std::size_t i = 0;
  while (i < text.size()) {
    bool valid = true;
    const char32_t c = NextUtf8CodePoint(text, i, valid);
    if (IsSpaceOrControl(c)) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    AppendUtf8(out, c);
  }
  return out;
}

// At most the entry field's limit in UTF-16 units, never half a pair.
std::string CutToEntryField(const std::string& word) {
  std::u16string text = Utf8ToUtf16(word);
  if (text.size() <= static_cast<std::size_t>(kEntryFieldLimit)) return word;
  std::size_t size = kEntryFieldLimit;
  if (text[size - 1] >= 0xD800 && text[size - 1] <= 0xDBFF) --size;
  text.resize(size);
  return Utf16ToUtf8(text);
}

}  // namespace

bool HasDictionarySuffix(const std::string& name) {
  static constexpr char kSuffix[] = ".pdb";
  constexpr std::size_t kSuffixSize = sizeof kSuffix - 1;
  if (name.size() < kSuffixSize) return false;
  for (std::size_t i = 0; i < kSuffixSize; ++i) {
    char c = name[name.size() - kSuffixSize + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSuffix[i]) return false;
  }
  return true;
}

bool AsksOnlyForUsage(const std::vector<std::string>& arguments) {
  bool help = false;
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    if (argument == "--help" || argument == "-h") {
      help = true;
    } else if (argument.size() > 1 && argument[0] == '-') {
      return false;
    }
  }
  return help;
}

ViewerCommandLine ParseViewerCommandLine(const std::vector<std::string>& arguments,
                                         const std::function<bool(const std::string&)>& isFile) {
  ViewerCommandLine line;
  std::string words;
  bool options = true;
  std::vector<const std::string*> rest;
  for (const std::string& argument : arguments) {
    if (options && argument == "--") {
      options = false;
      continue;
    }
    if (options && (argument == "--help" || argument == "-h")) {
      line.help = true;
      continue;
    }
    if (options && argument.size() > 1 && argument[0] == '-') {
      line.error = "unknown option '" + argument + "' (put -- before a word that begins with '-')";
      return line;
    }
    rest.push_back(&argument);
  }
  if (rest.size() == 1 && HasDictionarySuffix(*rest[0]) && isFile(*rest[0])) {
    line.file = *rest[0];
    return line;
  }
  for (const std::string* argument : rest) {
    if (!IsValidUtf8(*argument)) {
      line.error = "the word is not UTF-8";
      return line;
    }
    if (!words.empty()) words += ' ';
    words += *argument;
  }
  line.word = CutToEntryField(Normalise(words));
  return line;
}
