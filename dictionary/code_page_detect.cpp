/*
 * Takes a bounded sample of a dictionary's undecoded bytes, lets uchardet name their character set
 * and looks that name up in a fixed table to get a Windows code page number. DetectCodePage joins
 * the two halves: SampleDictionaryText decodes pages and gathers text through AppendEntries, and
 * DetectCodePageOfText classifies the bytes. The result travels as a CodePageGuess, whose outcome
 * says which of its other fields count, and GuessText words it for display. No state is kept
 * between calls.
 */
#include "dictionary/code_page_detect.h"

#include <uchardet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dictionary/dictionary.h"
#include "dictionary/page_walk.h"
#include "platform/code_page.h"

namespace {

// The view does not own its characters; the table below fills it from string literals, which live
// as long as the program.
struct CharsetCodePage {
  std::string_view charset;
  int number;
};

// uchardet's character sets and the Windows code page of each one's script.
constexpr std::array kCharsetCodePages = {
    // Western
    CharsetCodePage{"WINDOWS-1252", 1252},
    CharsetCodePage{"ISO-8859-1", 1252},
    CharsetCodePage{"ISO-8859-15", 1252},
    CharsetCodePage{"ISO-8859-10", 1252},
    // Central European
    CharsetCodePage{"WINDOWS-1250", 1250},
    CharsetCodePage{"ISO-8859-2", 1250},
    CharsetCodePage{"ISO-8859-16", 1250},
    CharsetCodePage{"IBM852", 1250},
    CharsetCodePage{"MAC-CENTRALEUROPE", 1250},
    // Cyrillic
    CharsetCodePage{"WINDOWS-1251", 1251},
    CharsetCodePage{"ISO-8859-5", 1251},
    CharsetCodePage{"KOI8-R", 1251},
    CharsetCodePage{"IBM866", 1251},
    CharsetCodePage{"IBM855", 1251},
    CharsetCodePage{"MAC-CYRILLIC", 1251},
    // Greek
    CharsetCodePage{"WINDOWS-1253", 1253},
    CharsetCodePage{"ISO-8859-7", 1253},
    // Turkish
    CharsetCodePage{"WINDOWS-1254", 1254},
    CharsetCodePage{"ISO-8859-9", 1254},
    // Hebrew
    CharsetCodePage{"WINDOWS-1255", 1255},
    CharsetCodePage{"ISO-8859-8", 1255},
    // Arabic
    CharsetCodePage{"WINDOWS-1256", 1256},
    CharsetCodePage{"ISO-8859-6", 1256},
    // Baltic
    CharsetCodePage{"WINDOWS-1257", 1257},
    CharsetCodePage{"ISO-8859-4", 1257},
    CharsetCodePage{"ISO-8859-13", 1257},
    // Vietnamese
    CharsetCodePage{"WINDOWS-1258", 1258},
    CharsetCodePage{"VISCII", 1258},
    // Thai
    CharsetCodePage{"TIS-620", 874},
    CharsetCodePage{"ISO-8859-11", 874},
    // Japanese
    CharsetCodePage{"SHIFT_JIS", 932},
    CharsetCodePage{"EUC-JP", 932},
    CharsetCodePage{"ISO-2022-JP", 932},
    // Simplified Chinese
    CharsetCodePage{"GB18030", 936},
    CharsetCodePage{"GBK", 936},
    CharsetCodePage{"GB2312", 936},
    CharsetCodePage{"HZ-GB-2312", 936},
    CharsetCodePage{"ISO-2022-CN", 936},
    // Korean
    CharsetCodePage{"EUC-KR", 949},
    CharsetCodePage{"UHC", 949},
    CharsetCodePage{"ISO-2022-KR", 949},
    // Traditional Chinese
    CharsetCodePage{"BIG5", 950},
    CharsetCodePage{"EUC-TW", 950},
};

// Folds only a to z, whatever the locale, and passes bytes of 0x80 and above through, which
// std::toupper does not accept as negative chars.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The sizes must be compared first: std::equal is given no end for `b` and would read past it if
// `b` were shorter.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Upper(x) == Upper(y); });
}

// The cast matters where char is signed: 0xC0 would be negative there and pass as less than 0x80.
// Empty text counts as ASCII, so the caller tests for it beforehand.
bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Appends a page's entries, article first, each on a line, while `budget`
// lasts; an entry that does not fit whole is cut.
void AppendEntries(const std::vector<std::uint8_t>& content, std::size_t budget, std::string& out) {
  // The string views built in the loop look for a NUL without any bound of their own, so the loop
  // relies on this count to stay inside `content`.
  const std::int32_t entries = CompleteEntries(content.data(), content.size());
  const char* entry = reinterpret_cast<const char*>(content.data());
  // An absolute size, since `out` already holds the text of earlier pages.
  const std::size_t end = out.size() + budget;
  for (std::int32_t i = 0; i < entries && out.size() < end; ++i) {
    const std::string_view headword = entry;
    // The article starts just past the headword's NUL: with the headword "cat" at offset 0, at
    // offset 4.
    const std::string_view article = entry + headword.size() + 1;
    for (const std::string_view text : {article, headword}) {
      // Once `out` has reached `end` the length is 0 and nothing is added, so a long article can
      // use up the budget and leave its headword out.
      out.append(text.substr(0, end - std::min(end, out.size())));
      // The line break counts against the budget too, so `out` never grows past `end`.
      if (out.size() < end) out += '\n';
    }
    entry = NextEntry(entry);
  }
}

}  // namespace

std::optional<int> CodePageForCharset(std::string_view charset) {
  for (const CharsetCodePage& entry : kCharsetCodePages) {
    if (SameName(entry.charset, charset)) return entry.number;
  }
  return std::nullopt;
}

std::string SampleDictionaryText(const CDictionary& dictionary) {
  std::string sample;
  if (!dictionary.IsOpen()) return sample;
  const std::size_t pages = dictionary.Pages().size();
  const std::size_t taken = std::min(pages, kDetectSamplePages);
  if (taken == 0) return sample;
  std::vector<std::uint8_t> content;
  std::vector<std::uint8_t> record;
  // The size test also keeps the subtraction for `share` from wrapping below zero, and `taken - i`
  // is at least 1, so the division is defined.
  for (std::size_t i = 0; i < taken && sample.size() < kDetectSampleBytes; ++i) {
    // Page i of `taken` evenly spaced ones; the bytes left are shared out
    // over the pages left, so that a page that fails leaves its share to
    // the others and the last pages are sampled as the first.
    const std::size_t k = i * pages / taken;
    if (!dictionary.DecodePage(static_cast<std::int32_t>(k), content, record)) continue;
    // With 64 pages taken the first share is 262144 / 64 = 4096 bytes. If that page yields only
    // 100, the next may give 262044 / 63 = 4159.
    const std::size_t share = (kDetectSampleBytes - sample.size()) / (taken - i);
    AppendEntries(content, share, sample);
  }
  return sample;
}

CodePageGuess DetectCodePageOfText(std::string_view text) {
  CodePageGuess guess;
  // The default outcome, NoText, stands for empty input.
  if (text.empty()) return guess;
  if (IsAscii(text)) {
    guess.outcome = CodePageGuess::Outcome::Ascii;
    return guess;
  }
  // uchardet_t is itself a pointer, hence remove_pointer_t; the deleter frees the detector on
  // every return below.
  const std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(uchardet_new(),
                                                                                          uchardet_delete);
  if (!detector) {
    guess.outcome = CodePageGuess::Outcome::Unknown;
    return guess;
  }
  uchardet_handle_data(detector.get(), text.data(), text.size());
  // Tells uchardet that the input is complete, so that it settles on an answer; it has to come
  // before the character set is asked for.
  uchardet_data_end(detector.get());
  const char* charset = uchardet_get_charset(detector.get());
  // Copied into the guess because the name belongs to the detector, which is gone after the
  // return. A std::string must not be built from a null pointer.
  guess.charset = charset != nullptr ? charset : "";
  if (guess.charset.empty()) {
    guess.outcome = CodePageGuess::Outcome::Unknown;
  } else if (SameName(guess.charset, "UTF-8")) {
    guess.outcome = CodePageGuess::Outcome::Utf8;
  } else if (SameName(guess.charset, "ASCII")) {
    guess.outcome = CodePageGuess::Outcome::Ascii;
  } else if (const std::optional<int> number = CodePageForCharset(guess.charset)) {
    guess.outcome = CodePageGuess::Outcome::Found;
    guess.number = *number;
  } else {
    guess.outcome = CodePageGuess::Outcome::Unmapped;
  }
  return guess;
}

// A dictionary that is not open, or of which no page decodes, gives an empty sample and so NoText.
CodePageGuess DetectCodePage(const CDictionary& dictionary) {
  return DetectCodePageOfText(SampleDictionaryText(dictionary));
}

std::string GuessText(const CodePageGuess& guess) {
  switch (guess.outcome) {
    case CodePageGuess::Outcome::Found:
      return "windows-" + std::to_string(guess.number) + " (" +
             std::string(CodePage::Description(guess.number)) + ")";
    case CodePageGuess::Outcome::NoText:
      return "no text could be read";
    case CodePageGuess::Outcome::Ascii:
      return "the text is ASCII";
    case CodePageGuess::Outcome::Utf8:
      return "the text is UTF-8, which is none of the code pages";
    case CodePageGuess::Outcome::Unknown:
      return "the character set was not recognised";
    case CodePageGuess::Outcome::Unmapped:
      return guess.charset + " is none of the code pages";
  }
  return {};
}
