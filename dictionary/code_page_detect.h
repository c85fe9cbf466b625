// Finding the code page a dictionary's text is in. The file does not say:
// its text is in the ANSI code page of the device it was made for. A sample
// of its raw bytes, headwords and articles from pages spread over the file,
// goes to uchardet, and uchardet's answer is taken to the Windows code page
// of the same script (a dictionary made for a Windows device holds its
// language's Windows code page, whatever name uchardet gives the bytes).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class CDictionary;

// What a detection found.
struct CodePageGuess {
  enum class Outcome {
    Found,     // `number` is the code page
    NoText,    // no page could be read, or the pages hold no text
    Ascii,     // only 7-bit bytes: every code page reads them alike
    Utf8,      // the text is UTF-8, which is none of the code pages
    Unknown,   // uchardet gave no answer
    Unmapped,  // uchardet named a character set of no script there is a code page for
  };
  Outcome outcome = Outcome::NoText;
  int number = 0;       // with Found, one of CodePage::Numbers()
  std::string charset;  // uchardet's answer as it gave it ("KOI8-R"); empty when none
};

// The Windows code page for the script of a character set uchardet names
// ("ISO-8859-5", "KOI8-R" and "WINDOWS-1251" all give 1251), any letter
// case; none for ASCII, UTF-8 and the names of no such script.
std::optional<int> CodePageForCharset(std::string_view charset);

// The bounds of the sample: at most this many pages, evenly spaced over the
// file, and at most this many bytes of their text in all, so that a
// detection costs the same on the largest dictionary as on a hostile one.
inline constexpr std::size_t kDetectSamplePages = 64;
inline constexpr std::size_t kDetectSampleBytes = std::size_t{256} << 10;

// The raw text of an open dictionary's sampled pages, each entry's article
// and headword on lines of their own, in no code page. Pages are decoded
// through CDictionary::DecodePage, with its checks; a page that fails is
// left out.
std::string SampleDictionaryText(const CDictionary& dictionary);

// Detection on bytes, and on an open dictionary's sample.
CodePageGuess DetectCodePageOfText(std::string_view text);
CodePageGuess DetectCodePage(const CDictionary& dictionary);

// What was found, for a user: "windows-1251 (Cyrillic)" with Found; else
// why nothing was: "no text could be read", "the text is ASCII", "the text
// is UTF-8, which is none of the code pages", "the character set was not
// recognised", "ISO-8859-3 is none of the code pages".
std::string GuessText(const CodePageGuess& guess);
