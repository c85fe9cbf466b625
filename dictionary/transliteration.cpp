#include "dictionary/transliteration.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include "dictionary/x_sampa.h"

namespace {

constexpr std::size_t kBmpSize = 0x10000;

// The code point at text[i], with i moved past it; a lone surrogate comes
// back as itself.
char32_t Next(std::u16string_view text, std::size_t& i) {
  const char16_t unit = text[i++];
  if (U16_IS_LEAD(unit) && i < text.size() && U16_IS_TRAIL(text[i]))
    return U16_GET_SUPPLEMENTARY(unit, text[i++]);
  return unit;
}

void Append(std::u16string& out, char32_t c) {
  if (c < kBmpSize) {
    out += static_cast<char16_t>(c);
  } else {
    out += static_cast<char16_t>(U16_LEAD(c));
    out += static_cast<char16_t>(U16_TRAIL(c));
  }
}

void AppendAscii(std::u16string& out, std::string_view ascii) {
  for (char ch : ascii) out += static_cast<char16_t>(ch);
}

// A mark that belongs to the character before it.
bool IsMark(char32_t c) {
  const std::int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
}

// `text` in a normal form (unorm2_getNFCInstance and the like); empty when
// ICU fails.
std::u16string Normalize(const UNormalizer2* normalizer, std::u16string_view text) {
  if (normalizer == nullptr) return {};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n =
      unorm2_normalize(normalizer, text.data(), static_cast<int32_t>(text.size()), nullptr, 0, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  std::u16string out(static_cast<std::size_t>(n), u'\0');
  status = U_ZERO_ERROR;
  unorm2_normalize(normalizer, text.data(), static_cast<int32_t>(text.size()), out.data(), n, &status);
  return U_FAILURE(status) ? std::u16string() : out;
}

const UNormalizer2* Nfc() {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* n = unorm2_getNFCInstance(&status);
  return U_FAILURE(status) ? nullptr : n;
}
const UNormalizer2* Nfd() {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* n = unorm2_getNFDInstance(&status);
  return U_FAILURE(status) ? nullptr : n;
}
const UNormalizer2* Nfkd() {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* n = unorm2_getNFKDInstance(&status);
  return U_FAILURE(status) ? nullptr : n;
}

std::u32string CodePoints(std::u16string_view text) {
  std::u32string points;
  for (std::size_t i = 0; i < text.size();) points += Next(text, i);
  return points;
}

// The X-SAMPA diacritics no orthography puts on its letters (syllabic,
// voiceless, dental, the tie bar...): written in X-SAMPA after any letter,
// since a letter carrying one is IPA. The others (acute, tilde, diaeresis,
// ring...) are letters' marks too, and after a letter the code page holds
// they are dropped like any mark.
bool IsPhoneticMark(char32_t c) {
  switch (c) {
    case 0x0300:
    case 0x0301:
    case 0x0302:
    case 0x0303:
    case 0x0304:
    case 0x0306:
    case 0x0308:
    case 0x030A:
    case 0x030B:
    case 0x030C:
    case 0x030F:
      return false;
    default:
      return IsMark(c) && !XSampaFor(c).empty();
  }
}

}  // namespace

Transliterator::Transliterator(CodePage codePage) : m_codePage(std::move(codePage)), m_held(kBmpSize, 0) {}

bool Transliterator::Holds(char32_t c) {
  const auto ask = [&] {
    std::u16string text;
    Append(text, c);
    std::size_t replaced = 0;
    const std::string bytes = m_codePage.Encode(text, &replaced);
    return replaced == 0 && !bytes.empty();
  };
  if (c >= kBmpSize) return ask();
  if (m_held[c] == 0) m_held[c] = ask() ? 1 : 2;
  return m_held[c] == 1;
}

bool Transliterator::HoldsAll(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size();)
    if (!Holds(Next(text, i))) return false;
  return true;
}

void Transliterator::AppendMarks(std::u32string_view marks, bool afterXSampa, std::u16string& out,
                                 std::size_t& changed) {
  for (char32_t mark : marks) {
    if (Holds(mark)) {
      Append(out, mark);
      continue;
    }
    ++changed;
    if (afterXSampa || IsPhoneticMark(mark)) AppendAscii(out, XSampaFor(mark));
  }
}

std::u16string Transliterator::Apply(std::u16string_view text, std::size_t* changedCount) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t changed = 0;
  for (std::size_t i = 0; i < text.size();) {
    // One character and the marks that follow it.
    const std::size_t begin = i;
    const char32_t base = Next(text, i);
    const std::size_t marksBegin = i;
    while (i < text.size()) {
      std::size_t j = i;
      if (!IsMark(Next(text, j))) break;
      i = j;
    }
    const std::u16string_view cluster = text.substr(begin, i - begin);
    if (HoldsAll(cluster)) {
      out += cluster;
      continue;
    }
    // Held once composed (a letter and U+0301 as é).
    const std::u16string composed = Normalize(Nfc(), cluster);
    if (!composed.empty() && HoldsAll(composed)) {
      out += composed;
      continue;
    }
    const std::u32string marks = CodePoints(text.substr(marksBegin, i - marksBegin));
    if (IsMark(base)) {
      // Marks with no letter before them: dropped, but for the phonetic ones.
      AppendMarks(std::u32string(1, base) + marks, false, out, changed);
      continue;
    }
    if (Holds(base)) {
      Append(out, base);
      AppendMarks(marks, false, out, changed);
      continue;
    }
    if (const std::string_view symbol = XSampaFor(base); !symbol.empty()) {
      ++changed;
      AppendAscii(out, symbol);
      AppendMarks(marks, true, out, changed);
      continue;
    }
    // A letter with marks: the letter, or its X-SAMPA, without them.
    const std::u32string decomposed = CodePoints(Normalize(Nfd(), cluster.substr(0, marksBegin - begin)));
    if (decomposed.size() > 1 && !IsMark(decomposed[0])) {
      const char32_t letter = decomposed[0];
      const std::string_view symbol = XSampaFor(letter);
      if (Holds(letter) || !symbol.empty()) {
        ++changed;
        if (Holds(letter)) {
          Append(out, letter);
        } else {
          AppendAscii(out, symbol);
        }
        // The marks of the letter itself are a language's: dropped, or
        // X-SAMPA after an X-SAMPA letter.
        for (char32_t mark : std::u32string_view(decomposed).substr(1)) {
          if (Holds(letter) && Holds(mark)) {
            Append(out, mark);
          } else if (!Holds(letter)) {
            AppendAscii(out, XSampaFor(mark));
          }
        }
        AppendMarks(marks, !Holds(letter), out, changed);
        continue;
      }
    }
    // A compatibility form the code page holds once its marks are dropped
    // (the ligature ﬁ as fi).
    std::u16string compatible;
    bool held = true;
    for (char32_t c : CodePoints(Normalize(Nfkd(), cluster.substr(0, marksBegin - begin)))) {
      if (IsMark(c)) continue;
      if (!Holds(c)) held = false;
      Append(compatible, c);
    }
    if (held && !compatible.empty()) {
      ++changed;
      out += compatible;
      AppendMarks(marks, false, out, changed);
      continue;
    }
    // Nothing the code page holds: left for its conversion to make '?', and
    // the marks dropped with it.
    Append(out, base);
    AppendMarks(marks, false, out, changed);
  }
  if (changedCount) *changedCount += changed;
  return out;
}
