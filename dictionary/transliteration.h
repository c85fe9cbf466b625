// Text a code page cannot hold, rendered with what it can: the build's
// --transliterate.
//
// Only the characters the code page lacks change, one character and the
// combining marks that follow it at a time:
//   - a character and its marks that the code page holds composed (e and
//     U+0301 as é in windows-1252) are written composed;
//   - a letter with marks the code page lacks loses the marks (NFD, marks
//     dropped): é stays in windows-1252 and becomes e in windows-1251;
//   - IPA becomes X-SAMPA, its ASCII rendering (x_sampa.h): /bʊk/ becomes
//     /bUk/, the diacritics after a letter written so follow it in X-SAMPA
//     (ɔ̃ becomes O~), and so do the diacritics only IPA uses after any
//     letter (n̩ becomes n=);
//   - what has none of these (CJK in windows-1252) stays as it is, for the
//     code page's conversion to make '?' of it and count it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/code_page.h"

class Transliterator {
 public:
  explicit Transliterator(CodePage codePage);

  // `text` with what the code page cannot hold rendered as above. `changed`,
  // when given, is raised by the number of characters the code page lacks
  // that were rendered or dropped (not those left for '?').
  std::u16string Apply(std::u16string_view text, std::size_t* changed = nullptr);

 private:
  bool Holds(char32_t c);
  bool HoldsAll(std::u16string_view text);
  // The marks after a rendered letter: kept where the code page holds them;
  // otherwise in X-SAMPA after an X-SAMPA letter, and after any other only
  // the diacritics no orthography uses (n̩ as n=); the rest are dropped.
  void AppendMarks(std::u32string_view marks, bool afterXSampa, std::u16string& out, std::size_t& changed);

  CodePage m_codePage;
  // What the code page holds, learned one character at a time: 0 not yet
  // asked, 1 held, 2 not held (the Basic Multilingual Plane; the other
  // planes are asked each time, and no Windows code page holds them).
  std::vector<std::uint8_t> m_held;
};
