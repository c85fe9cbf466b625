// The X-SAMPA chart as a table, in code point order (the lookup is a
// binary search, and a static_assert keeps the order).
#include "dictionary/x_sampa.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

// clang-format off
constexpr XSampaSymbol kChart[] = {
    // Latin-1 letters that are IPA symbols and have no decomposition.
    {U'æ', "{"},   // near-open front unrounded vowel
    {U'ð', "D"},   // voiced dental fricative
    {U'ø', "2"},   // close-mid front rounded vowel
    // Latin Extended-A.
    {U'ħ', "X\\"},  // voiceless pharyngeal fricative
    {U'ŋ', "N"},    // velar nasal
    {U'œ', "9"},    // open-mid front rounded vowel
    // Latin Extended-B: clicks.
    {U'ǀ', "|\\"},     // dental click
    {U'ǁ', "|\\|\\"},  // lateral alveolar click
    {U'ǂ', "=\\"},     // palatal click
    {U'ǃ', "!\\"},     // alveolar click
    // IPA Extensions.
    {U'ɐ', "6"},      // near-open central vowel
    {U'ɑ', "A"},      // open back unrounded vowel
    {U'ɒ', "Q"},      // open back rounded vowel
    {U'ɓ', "b_<"},    // voiced bilabial implosive
    {U'ɔ', "O"},      // open-mid back rounded vowel
    {U'ɕ', "s\\"},    // voiceless alveolo-palatal fricative
    {U'ɖ', "d`"},     // voiced retroflex plosive
    {U'ɗ', "d_<"},    // voiced alveolar implosive
    {U'ɘ', "@\\"},    // close-mid central unrounded vowel
    {U'ə', "@"},      // schwa
    {U'ɚ', "@`"},     // rhotacised schwa
    {U'ɛ', "E"},      // open-mid front unrounded vowel
    {U'ɜ', "3"},      // open-mid central unrounded vowel
    {U'ɝ', "3`"},     // rhotacised open-mid central vowel
    {U'ɞ', "3\\"},    // open-mid central rounded vowel
    {U'ɟ', "J\\"},    // voiced palatal plosive
    {U'ɠ', "g_<"},    // voiced velar implosive
    {U'ɡ', "g"},      // voiced velar plosive (the IPA letter)
    {U'ɢ', "G\\"},    // voiced uvular plosive
    {U'ɣ', "G"},      // voiced velar fricative
    {U'ɤ', "7"},      // close-mid back unrounded vowel
    {U'ɥ', "H"},      // labial-palatal approximant
    {U'ɦ', "h\\"},    // voiced glottal fricative
    {U'ɧ', "x\\"},    // voiceless palatal-velar fricative
    {U'ɨ', "1"},      // close central unrounded vowel
    {U'ɪ', "I"},      // near-close front unrounded vowel
    {U'ɫ', "5"},      // velarised alveolar lateral
    {U'ɬ', "K"},      // voiceless alveolar lateral fricative
    {U'ɭ', "l`"},     // retroflex lateral approximant
    {U'ɮ', "K\\"},    // voiced alveolar lateral fricative
    {U'ɯ', "M"},      // close back unrounded vowel
    {U'ɰ', "M\\"},    // velar approximant
    {U'ɱ', "F"},      // labiodental nasal
    {U'ɲ', "J"},      // palatal nasal
    {U'ɳ', "n`"},     // retroflex nasal
    {U'ɴ', "N\\"},    // uvular nasal
    {U'ɵ', "8"},      // close-mid central rounded vowel
    {U'ɶ', "&"},      // open front rounded vowel
    {U'ɸ', "p\\"},    // voiceless bilabial fricative
    {U'ɹ', "r\\"},    // alveolar approximant
    {U'ɺ', "l\\"},    // alveolar lateral flap
    {U'ɻ', "r\\`"},   // retroflex approximant
    {U'ɽ', "r`"},     // retroflex flap
    {U'ɾ', "4"},      // alveolar tap
    {U'ʀ', "R\\"},    // uvular trill
    {U'ʁ', "R"},      // voiced uvular fricative
    {U'ʂ', "s`"},     // voiceless retroflex fricative
    {U'ʃ', "S"},      // voiceless postalveolar fricative
    {U'ʄ', "J\\_<"},  // voiced palatal implosive
    {U'ʈ', "t`"},     // voiceless retroflex plosive
    {U'ʉ', "}"},      // close central rounded vowel
    {U'ʊ', "U"},      // near-close back rounded vowel
    {U'ʋ', "P"},      // labiodental approximant
    {U'ʌ', "V"},      // open-mid back unrounded vowel
    {U'ʍ', "W"},      // voiceless labial-velar approximant
    {U'ʎ', "L"},      // palatal lateral approximant
    {U'ʏ', "Y"},      // near-close front rounded vowel
    {U'ʐ', "z`"},     // voiced retroflex fricative
    {U'ʑ', "z\\"},    // voiced alveolo-palatal fricative
    {U'ʒ', "Z"},      // voiced postalveolar fricative
    {U'ʔ', "?"},      // glottal stop
    {U'ʕ', "?\\"},    // voiced pharyngeal fricative
    {U'ʘ', "O\\"},    // bilabial click
    {U'ʙ', "B\\"},    // bilabial trill
    {U'ʛ', "G\\_<"},  // voiced uvular implosive
    {U'ʜ', "H\\"},    // voiceless epiglottal fricative
    {U'ʝ', "j\\"},    // voiced palatal fricative
    {U'ʟ', "L\\"},    // velar lateral approximant
    {U'ʡ', ">\\"},    // epiglottal plosive
    {U'ʢ', "<\\"},    // voiced epiglottal fricative
    {U'ʣ', "dz"},     // ligatures of affricates
    {U'ʤ', "dZ"},
    {U'ʥ', "dz\\"},
    {U'ʦ', "ts"},
    {U'ʧ', "tS"},
    {U'ʨ', "ts\\"},
    // Spacing modifier letters.
    {U'ʰ', "_h"},    // aspirated
    {U'ʲ', "'"},     // palatalised
    {U'ʷ', "_w"},    // labialised
    {U'ʼ', "_>"},    // ejective
    {U'ˈ', "\""},    // primary stress
    {U'ˌ', "%"},     // secondary stress
    {U'ː', ":"},     // long
    {U'ˑ', ":\\"},   // half-long
    {U'˞', "`"},     // rhoticity
    {U'ˠ', "_G"},    // velarised
    {U'ˡ', "_l"},    // lateral release
    {U'ˤ', "_?\\"},  // pharyngealised
    {U'˥', "_T"},    // tone letters: extra high to extra low
    {U'˦', "_H"},
    {U'˧', "_M"},
    {U'˨', "_L"},
    {U'˩', "_B"},
    // Combining diacritics, written after the letter they mark.
    {U'\u0300', "_L"},   // low tone
    {U'\u0301', "_H"},   // high tone
    {U'\u0302', "_F"},   // falling tone
    {U'\u0303', "~"},    // nasalised
    {U'\u0304', "_M"},   // mid tone
    {U'\u0306', "_X"},   // extra short
    {U'\u0308', "_\""},  // centralised
    {U'\u030A', "_0"},   // voiceless (above a letter with a descender)
    {U'\u030B', "_T"},   // extra high tone
    {U'\u030C', "_R"},   // rising tone
    {U'\u030D', "="},    // syllabic (above)
    {U'\u030F', "_B"},   // extra low tone
    {U'\u0318', "_A"},   // advanced tongue root
    {U'\u0319', "_q"},   // retracted tongue root
    {U'\u031A', "_}"},   // no audible release
    {U'\u031C', "_c"},   // less rounded
    {U'\u031D', "_r"},   // raised
    {U'\u031E', "_o"},   // lowered
    {U'\u031F', "_+"},   // advanced
    {U'\u0320', "_-"},   // retracted
    {U'\u0324', "_t"},   // breathy voiced
    {U'\u0325', "_0"},   // voiceless
    {U'\u0329', "="},    // syllabic
    {U'\u032A', "_d"},   // dental
    {U'\u032C', "_v"},   // voiced
    {U'\u032F', "_^"},   // non-syllabic
    {U'\u0330', "_k"},   // creaky voiced
    {U'\u0334', "_e"},   // velarised or pharyngealised
    {U'\u0339', "_O"},   // more rounded
    {U'\u033A', "_a"},   // apical
    {U'\u033B', "_m"},   // laminal
    {U'\u033C', "_N"},   // linguolabial
    {U'\u033D', "_x"},   // mid-centralised
    {U'\u035C', "_"},    // tie bar below
    {U'\u0361', "_"},    // tie bar
    // Greek letters the IPA takes.
    {U'β', "B"},  // voiced bilabial fricative
    {U'θ', "T"},  // voiceless dental fricative
    {U'χ', "X"},  // voiceless uvular fricative
    // Other suprasegmentals.
    {U'‖', "||"},   // major group
    {U'‿', "-\\"},  // linking
    {U'ⁿ', "_n"},   // nasal release
    {U'↗', "<R>"},  // global rise
    {U'↘', "<F>"},  // global fall
    {U'ꜛ', "^"},    // upstep
    {U'ꜜ', "!"},    // downstep
};
// clang-format on

constexpr bool InOrder() {
  for (std::size_t i = 1; i < std::size(kChart); ++i)
    if (kChart[i - 1].ipa >= kChart[i].ipa) return false;
  return true;
}
static_assert(InOrder(), "the chart is searched by code point");

}  // namespace

std::string_view XSampaFor(char32_t c) {
  const auto* it = std::lower_bound(std::begin(kChart), std::end(kChart), c,
                                    [](const XSampaSymbol& s, char32_t key) { return s.ipa < key; });
  return it != std::end(kChart) && it->ipa == c ? std::string_view(it->xSampa) : std::string_view();
}

std::span<const XSampaSymbol> XSampaChart() { return kChart; }
