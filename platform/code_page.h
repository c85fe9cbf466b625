// The ANSI code page of dictionary text, and conversions between it and
// UTF-16 through iconv.
//
// The results follow what the dictionary store relies on:
//   ToUtf16    the units written; 0 when the destination is too small.
//              A byte sequence the code page does not define becomes U+FFFD.
//   FromUtf16  the bytes written; 0 when the destination is too small.
//              A character the code page lacks becomes the default
//              character '?'.
// Both work for single- and multi-byte code pages alike.
//
// A CodePage is a small value: copies share one pair of iconv descriptors.
// Not for use from two threads at once; ForAnotherThread gives a copy with
// descriptors of its own.
//
// iconv may lack a code page (a system without glibc's gconv modules). Such
// a CodePage is not valid: every conversion gives 0 (nothing), so text
// reads as empty and a search key as the empty key, and Problem() says
// what failed. Nothing that converts text may rely on more than that.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class CodePage {
 public:
  // The code page a locale name ("ru_RU.UTF-8", "de_DE", "C") stands for, the
  // way Windows maps a language to its ANSI code page: Cyrillic languages
  // 1251, Central European 1250, Greek 1253, Turkish 1254, Hebrew 1255, Arabic
  // 1256, Baltic 1257, Vietnamese 1258, Thai 874, Japanese 932, Simplified
  // Chinese 936, Korean 949, Traditional Chinese 950, everything else 1252.
  static int NumberForLocale(std::string_view locale);

  // The locale's code page: the first of LC_ALL, LC_CTYPE and LANG that is
  // set and not empty decides. When iconv lacks that code page, windows-1252;
  // when it lacks that too, a CodePage that is not valid.
  static CodePage FromEnvironment();

  // The Windows code pages there are names for: the one list of them, in
  // the order they are offered to a user (windows-1252 first, then 1250,
  // 1251, 1253 to 1258, then 874, 932, 936, 949 and 950).
  static std::span<const int> Numbers();
  // What code page `number` is for, as users know it: "Western" for 1252,
  // "Cyrillic" for 1251, and so on; empty when it is none of Numbers().
  static std::string_view Description(int number);
  // "windows-1251", "cp1251" and "1251" (any letter case) all name code page
  // 1251. None when the name is none of Numbers().
  static std::optional<int> NumberForName(std::string_view name);
  // The code page `number`, valid when it is one of Numbers() and iconv
  // converts it both ways; otherwise Problem() says why it is not.
  static CodePage ForNumber(int number);
  // The same, but none for a code page that is not valid.
  static std::optional<CodePage> FromName(std::string_view name);
  static std::optional<CodePage> FromNumber(int number);
  // A code page that is not valid, with `problem` as its reason: what
  // ForNumber gives when iconv fails.
  static CodePage Unavailable(int number, std::string problem);
  // The same code page with iconv descriptors of its own, for another thread
  // to convert with while this one is in use. A code page that is not valid
  // comes back as it is (it converts nothing, so it touches no descriptor);
  // a valid one whose descriptors cannot be opened again comes back not
  // valid, with the reason.
  CodePage ForAnotherThread() const;

  int Number() const { return m_number; }
  // "windows-1251", the name users know it by.
  std::string Name() const;
  // "Cyrillic (windows-1251)": the script a code page serves and its name,
  // as a list of code pages shows it; the name alone for a number that is
  // none of Numbers().
  static std::string Label(int number);
  bool IsValid() const;
  // Why the code page is not valid, e.g. "iconv cannot convert windows-1251:
  // Invalid argument"; empty when it is.
  const std::string& Problem() const;

  // `replaced`, when given, counts the characters that became U+FFFD or the
  // default character.
  int ToUtf16(const char* src, std::size_t srcLength, char16_t* dst, std::size_t capacity,
              std::size_t* replaced = nullptr) const;
  int FromUtf16(const char16_t* src, std::size_t srcLength, char* dst, std::size_t capacity,
                std::size_t* replaced = nullptr) const;

  // Whole-string forms, never short of room.
  std::u16string Decode(std::string_view bytes, std::size_t* replaced = nullptr) const;
  std::string Encode(std::u16string_view text, std::size_t* replaced = nullptr) const;

  // Every byte's unit, when ToUtf16 decodes this code page one byte at a
  // time through them (the single-byte code pages but windows-1258, when
  // valid): then any text decodes to the units of its bytes in turn. Empty
  // otherwise.
  std::u16string_view ByteUnits() const;

  static constexpr char kDefaultChar = '?';
  static constexpr char16_t kReplacement = u'\uFFFD';

 private:
  struct Converters;
  CodePage(int number, std::shared_ptr<Converters> converters)
      : m_number(number), m_converters(std::move(converters)) {}

  int m_number = 1252;
  std::shared_ptr<Converters> m_converters;
};

// ---- UTF-8 ----
// The one UTF-8 codec of the program: the terminal, file names, the sources
// `vocari-dict build` reads and the files export writes all go through it.
// Valid UTF-8 is what Unicode calls well-formed: no overlong forms, no
// surrogates, nothing past U+10FFFF.

// UTF-8 and UTF-16, for the terminal and for file names. Invalid input
// becomes U+FFFD: each byte that does not begin a valid sequence, and each
// lone surrogate.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// The code point whose sequence begins at text[i], with i moved past it. A
// byte that begins no valid sequence comes back alone as its own value,
// with `valid` false, and i moves on by that one byte. Assumes, but does not
// check, that i < text.size().
char32_t NextUtf8CodePoint(std::string_view text, std::size_t& i, bool& valid);
// Appends the UTF-8 of a code point, assumed to be one (below U+110000 and
// no surrogate).
void AppendUtf8(std::string& out, char32_t codePoint);
bool IsValidUtf8(std::string_view text);
// ISO-8859-1 bytes as UTF-8: every byte is the code point of its value.
std::string Latin1ToUtf8(std::string_view text);
// The longest start of `text` of at most `maxBytes` bytes that does not end
// inside a UTF-8 sequence.
std::string_view CutUtf8(std::string_view text, std::size_t maxBytes);

// File names are bytes, and not every name is UTF-8 (names from old memory
// cards are often Latin-1); the window and the profile hold them as UTF-16.
// A name converts as UTF-8, except that each byte that is not part of valid
// UTF-8 becomes the lone surrogate U+DC80 to U+DCFF, which no UTF-8 gives:
// every byte string converts and comes back whole, and a valid UTF-8 name
// gives what Utf8ToUtf16 gives. Back, any other lone surrogate (which no
// name gives) becomes U+FFFD.
std::u16string FileNameToUtf16(std::string_view name);
std::string Utf16ToFileName(std::u16string_view text);
