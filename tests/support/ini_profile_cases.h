// Profile files written by hand, with the code page each one gives an
// Encoding entry: the table the profile reader is tested against
// (settings_test.cpp), and QSettings itself through the window's store
// (qt_profile_store_test.cpp), so that the expectations are QSettings' own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/code_page.h"
#include "settings/profile_names.h"

// A dictionary path with a space and letters past ASCII, as the viewer names
// files in its profile.
inline const std::u16string kIniCasePath = u"/home/ann/My Dictionaries/Русский словарь.pdb";

struct IniProfileCase {
  const char* what;
  // The file; "{K}" stands for the entry's key (EncodeProfileName of
  // kIniCasePath).
  std::string text;
  std::optional<std::int32_t> expected;  // the Encoding entry of kIniCasePath
};

// The case's file with the key put in: "{K}" is the entry's key, "{K1}" the
// key less its first character, "{k}" the key with its hex digits in lower
// case.
inline std::string IniCaseText(const IniProfileCase& c) {
  const std::string key = EncodeProfileName(kIniCasePath);
  std::string lower = key;
  for (char& ch : lower)
    if (ch >= 'A' && ch <= 'F') ch = static_cast<char>(ch - 'A' + 'a');
  std::string text = c.text;
  for (const auto& [mark, by] :
       {std::pair<std::string, std::string>{"{K}", key}, {"{K1}", key.substr(1)}, {"{k}", lower}}) {
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
      text.replace(at, mark.size(), by);
  }
  return text;
}

inline std::vector<IniProfileCase> IniProfileCases() {
  const std::string huge(1 << 20, 'a');
  return {
      {"as the store writes it", "[Encoding]\n{K}=1251\n", 1251},
      {"among other sections", "[View]\nSideBySide=1\n[Encoding]\n{K}=1250\n[History_Fruit]\n0=apple\n",
       1250},
      {"no such entry", "[Encoding]\nother=1251\n", std::nullopt},
      {"an empty file", "", std::nullopt},
      {"spaces around key and value", "[Encoding]\n  {K} \t=  1251 \t\n", 1251},
      {"a quoted value", "[Encoding]\n{K}=\"1251\"\n", 1251},
      {"spaces inside the quotes", "[Encoding]\n{K}=\" 1251\"\n", std::nullopt},
      {"the later of two values", "[Encoding]\n{K}=1250\n{K}=1251\n", 1251},
      {"a section given twice", "[Encoding]\n{K}=1250\n[View]\nA=1\n[Encoding]\n{K}=1251\n[View]\nB=2\n",
       1251},
      {"the section in another case", "[encoding]\n{K}=1251\n", std::nullopt},
      {"a line without '='", "[Encoding]\n{K}\n{K} 1251\n", std::nullopt},
      {"lines without '=' before it", "[Encoding]\nnoequals\n{K}\n{K}=1251\n", 1251},
      {"comments", "[Encoding]\n;{K}=1250\n{K}=1251 ; the reader's choice\n", 1251},
      {"CR LF and a byte order mark", "\xEF\xBB\xBF[Encoding]\r\n{K}=1251\r\n", 1251},
      {"CR alone", "[Encoding]\r{K}=1251\r", 1251},
      {"no line break at the end", "[Encoding]\n{K}=1251", 1251},
      {"a list", "[Encoding]\n{K}=1251,1252\n", std::nullopt},
      {"QSettings' notation for a string", "[Encoding]\n{K}=@String(1251)\n", 1251},
      {"an escaped '@'", "[Encoding]\n{K}=@@1251\n", std::nullopt},
      {"a byte array", "[Encoding]\n{K}=@ByteArray(1251)\n", std::nullopt},
      {"escapes in the value", "[Encoding]\n{K}=1\\x32\\065\\x31\n", 1251},
      {"a value that goes on in the next line", "[Encoding]\n{K}=12\\\n51\n", 1251},
      {"the key's first '-' written as %2D", "[Encoding]\n%2D{K1}=1251\n", 1251},
      {"the key's first '-' written as %U002D", "[Encoding]\n%U002D{K1}=1251\n", 1251},
      {"lower case hex digits in the key", "[Encoding]\n{k}=1251\n", std::nullopt},
      {"a number past 32 bits", "[Encoding]\n{K}=4294968547\n", std::nullopt},
      {"a sign", "[Encoding]\n{K}=+1251\n", 1251},
      {"no number", "[Encoding]\n{K}=windows-1251\n", std::nullopt},
      {"a quoted value over lines before it", "[Encoding]\nA=\"x\n{K}=1250\n\"\n{K}=1251\n", 1251},
      {"a quote that never closes", "[Encoding]\nA=\"x\n{K}=1251\n", std::nullopt},
      {"text after the section's ']'", "[Encoding] x\n{K}=1251\n", 1251},
      {"a section without ']'", "[Encoding\n{K}=1251\n", 1251},
      {"spaces in the brackets", "[ Encoding ]\n{K}=1251\n", 1251},
      // QSettings reads only the section that sorts last at or before the key.
      {"a section that sorts just before the key", "[Encoding]\n{K}=1251\n[Encoding\\-002E]\nX=1\n",
       std::nullopt},
      {"a section that sorts after the key", "[Encoding]\n{K}=1251\n[Encoding\\z]\nX=1\n", 1251},
      {"entries before any section", "{K}=1251\n", std::nullopt},
      {"a key through [General]", "[General]\nEncoding\\{K}=1251\n", std::nullopt},
      {"a huge line before it", "[Encoding]\nX=" + huge + "\n{K}=1251\n", 1251},
      {"a huge line without '=' before it", "[Encoding]\n" + huge + "\n{K}=1251\n", 1251},
      {"a huge value", "[Encoding]\n{K}=" + huge + "\n", std::nullopt},
      {"NUL bytes", std::string("[Encoding]\n\0\0=5\n", 16) + "{K}=1251\n", 1251},
      {"bytes that are not UTF-8", "[Encoding]\n\xFF\xFE=\xC3\n{K}=1251\n", 1251},
  };
}
