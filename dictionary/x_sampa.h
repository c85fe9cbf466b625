// X-SAMPA, the ASCII rendering of the International Phonetic Alphabet
// (J. C. Wells, "Computer-coding the IPA: a proposed extension of SAMPA",
// 1995): the symbol of an IPA letter, modifier letter or diacritic.
#pragma once

#include <span>
#include <string_view>

// The X-SAMPA of `c`; empty when the chart gives it none. Ordinary letters
// a to z are their own symbols and are not listed. Letters that decompose
// into a letter and marks (ç, for which the chart gives C) are left out:
// they are letters of languages first, and lose their marks instead.
std::string_view XSampaFor(char32_t c);

struct XSampaSymbol {
  char32_t ipa;
  const char* xSampa;
};
// The whole chart, in code point order.
std::span<const XSampaSymbol> XSampaChart();
