#include "platform/code_page.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The Windows code pages this program knows: the one list of them. In the
// order they are offered to a user: Western first, the code page most
// dictionaries use, then the other European and the Middle Eastern ones,
// then Thai and the East Asian ones.
struct KnownCodePage {
  int number;
  const char* description;  // what it is for, as users know it
  // Decoded through a table of its 256 bytes, made once. The multi-byte code
  // pages, and the Vietnamese one (whose decoder joins a letter and a
  // following combining mark), go through iconv every time.
  bool byteTable;
};
constexpr KnownCodePage kKnownCodePages[] = {
    {1252, "Western", true},     {1250, "Central European", true},
    {1251, "Cyrillic", true},    {1253, "Greek", true},
    {1254, "Turkish", true},     {1255, "Hebrew", true},
    {1256, "Arabic", true},      {1257, "Baltic", true},
    {1258, "Vietnamese", false}, {874, "Thai", true},
    {932, "Japanese", false},    {936, "Simplified Chinese", false},
    {949, "Korean", false},      {950, "Traditional Chinese", false},
};

const KnownCodePage* Known(int number) {
  for (const KnownCodePage& known : kKnownCodePages)
    if (known.number == number) return &known;
  return nullptr;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

// One descriptor for each direction, opened when the code page is made and
// reset before every conversion. When either cannot be opened the code page
// is not valid and neither is used.
struct CodePage::Converters {
  std::string iconvName;
  // For the single-byte code pages, every byte's unit, so that decoding a
  // headword costs no call into iconv; empty for the others.
  std::u16string singleByte;
  iconv_t toUtf16 = reinterpret_cast<iconv_t>(-1);
  iconv_t fromUtf16 = reinterpret_cast<iconv_t>(-1);
  std::string problem;  // empty when both descriptors are open

  ~Converters() {
    if (toUtf16 != reinterpret_cast<iconv_t>(-1)) iconv_close(toUtf16);
    if (fromUtf16 != reinterpret_cast<iconv_t>(-1)) iconv_close(fromUtf16);
  }

  bool Usable() const { return problem.empty(); }
  // Opens both directions; false with `problem` set when iconv cannot.
  bool Open(const std::string& displayName) {
    toUtf16 = iconv_open("UTF-16LE", iconvName.c_str());
    int error = errno;
    if (toUtf16 != reinterpret_cast<iconv_t>(-1)) {
      fromUtf16 = iconv_open(iconvName.c_str(), "UTF-16LE");
      error = errno;
    }
    if (toUtf16 != reinterpret_cast<iconv_t>(-1) && fromUtf16 != reinterpret_cast<iconv_t>(-1)) return true;
    problem = "iconv cannot convert " + displayName + " (" + iconvName + "): " + std::strerror(error) +
              "; are glibc's gconv modules installed?";
    return false;
  }
  iconv_t Reset(iconv_t cd) {
    if (!Usable()) return reinterpret_cast<iconv_t>(-1);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return cd;
  }
  iconv_t ToUtf16() { return Reset(toUtf16); }
  iconv_t FromUtf16() { return Reset(fromUtf16); }
};

int CodePage::NumberForLocale(std::string_view locale) {
  const std::string name = Lower(locale);
  const std::string lang = name.substr(0, name.find_first_of("_.@"));
  const std::string territory = name.find('_') == std::string::npos ? "" : name.substr(name.find('_') + 1, 2);
  const bool latinScript = name.find("@latin") != std::string::npos;
  const auto in = [&](std::initializer_list<const char*> list) {
    return std::any_of(list.begin(), list.end(), [&](const char* l) { return lang == l; });
  };
  if (in({"sr", "bs"})) return latinScript || lang == "bs" ? 1250 : 1251;
  if (in({"ru", "uk", "be", "bg", "mk", "kk", "ky", "tt", "mn", "ba", "sah", "tg", "cv", "os"})) return 1251;
  if (in({"pl", "cs", "sk", "hu", "sl", "hr", "ro", "sq", "hsb", "dsb"})) return 1250;
  if (in({"el"})) return 1253;
  if (in({"tr", "az"})) return 1254;
  if (in({"he", "iw", "yi"})) return 1255;
  if (in({"ar", "fa", "ur", "ps", "ug", "sd"})) return 1256;
  if (in({"lt", "lv", "et", "ltg"})) return 1257;
  if (in({"vi"})) return 1258;
  if (in({"th"})) return 874;
  if (in({"ja"})) return 932;
  if (in({"ko"})) return 949;
  if (in({"zh"})) return territory == "tw" || territory == "hk" || territory == "mo" ? 950 : 936;
  return 1252;
}

CodePage CodePage::FromEnvironment() {
  const char* locale = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      locale = value;
      break;
    }
  }
  CodePage page = ForNumber(NumberForLocale(locale ? locale : "C"));
  return page.IsValid() ? page : ForNumber(1252);
}

std::span<const int> CodePage::Numbers() {
  static const std::vector<int> numbers = [] {
    std::vector<int> list;
    for (const KnownCodePage& known : kKnownCodePages) list.push_back(known.number);
    return list;
  }();
  return numbers;
}

std::string_view CodePage::Description(int number) {
  const KnownCodePage* known = Known(number);
  return known != nullptr ? known->description : "";
}

std::optional<int> CodePage::NumberForName(std::string_view text) {
  std::string name = Lower(text);
  for (const char* prefix : {"windows-", "windows", "cp-", "cp"}) {
    if (name.rfind(prefix, 0) == 0) {
      name = name.substr(std::strlen(prefix));
      break;
    }
  }
  if (name.empty() || name.size() > 5 ||
      !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int number = std::atoi(name.c_str());
  if (Known(number) == nullptr) return std::nullopt;
  return number;
}

std::optional<CodePage> CodePage::FromName(std::string_view text) {
  const std::optional<int> number = NumberForName(text);
  if (!number) return std::nullopt;
  return FromNumber(*number);
}

std::optional<CodePage> CodePage::FromNumber(int number) {
  CodePage page = ForNumber(number);
  if (!page.IsValid()) return std::nullopt;
  return page;
}

CodePage CodePage::Unavailable(int number, std::string problem) {
  auto converters = std::make_shared<Converters>();
  converters->iconvName = "CP" + std::to_string(number);
  converters->problem = problem.empty() ? "the code page cannot be converted" : std::move(problem);
  return CodePage(number, std::move(converters));
}

CodePage CodePage::ForNumber(int number) {
  const KnownCodePage* known = Known(number);
  if (known == nullptr)
    return Unavailable(number, std::to_string(number) + " is not a Windows code page this program knows");
  auto converters = std::make_shared<Converters>();
  converters->iconvName = "CP" + std::to_string(number);
  CodePage page(number, converters);
  // Make sure this system's iconv has it before handing it out.
  if (!converters->Open(page.Name())) return page;
  if (known->byteTable) {
    std::u16string table(256, CodePage::kReplacement);
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      char16_t unit;
      if (page.ToUtf16(&c, 1, &unit, 1) == 1) table[static_cast<std::size_t>(b)] = unit;
    }
    converters->singleByte = std::move(table);
  }
  return page;
}

CodePage CodePage::ForAnotherThread() const {
  if (!IsValid()) return *this;
  auto converters = std::make_shared<Converters>();
  converters->iconvName = m_converters->iconvName;
  if (converters->Open(Name())) converters->singleByte = m_converters->singleByte;
  return CodePage(m_number, std::move(converters));
}

std::string CodePage::Name() const { return "windows-" + std::to_string(m_number); }

std::string CodePage::Label(int number) {
  const std::string name = "windows-" + std::to_string(number);
  const KnownCodePage* known = Known(number);
  return known != nullptr ? std::string(known->description) + " (" + name + ")" : name;
}

std::u16string_view CodePage::ByteUnits() const {
  return m_converters ? std::u16string_view(m_converters->singleByte) : std::u16string_view();
}

bool CodePage::IsValid() const { return m_converters && m_converters->Usable(); }

const std::string& CodePage::Problem() const {
  static const std::string none;
  return m_converters ? m_converters->problem : none;
}

int CodePage::ToUtf16(const char* src, std::size_t srcLength, char16_t* dst, std::size_t capacity,
                      std::size_t* replaced) const {
  if (replaced) *replaced = 0;
  if (!m_converters->singleByte.empty()) {
    // One unit a byte.
    if (srcLength > capacity) return 0;
    const char16_t* table = m_converters->singleByte.data();
    for (std::size_t i = 0; i < srcLength; ++i) {
      dst[i] = table[static_cast<unsigned char>(src[i])];
      if (replaced && dst[i] == kReplacement) ++*replaced;
    }
    return static_cast<int>(srcLength);
  }
  iconv_t cd = m_converters->ToUtf16();
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char* in = const_cast<char*>(src);
  std::size_t inLeft = srcLength;
  char* out = reinterpret_cast<char*>(dst);
  std::size_t outLeft = capacity * sizeof(char16_t);
  const auto putReplacement = [&]() {
    if (outLeft < sizeof(char16_t)) return false;
    const char16_t r = kReplacement;
    std::memcpy(out, &r, sizeof r);
    out += sizeof r;
    outLeft -= sizeof r;
    return true;
  };
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) return 0;
    // An undefined byte, or a lead byte cut off at the end: one replacement
    // for it, and go on with the next byte.
    if (!putReplacement()) return 0;
    if (replaced) ++*replaced;
    // A converter may take a whole bad sequence before refusing it (glibc's
    // windows-949 does with A2 E8): then nothing is left to step over.
    if (inLeft == 0) break;
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Flush any shift state (the Vietnamese code page holds back a base letter
  // in case a combining mark follows).
  if (iconv(cd, nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1)) return 0;
  return static_cast<int>((capacity * sizeof(char16_t) - outLeft) / sizeof(char16_t));
}

int CodePage::FromUtf16(const char16_t* src, std::size_t srcLength, char* dst, std::size_t capacity,
                        std::size_t* replaced) const {
  if (replaced) *replaced = 0;
  iconv_t cd = m_converters->FromUtf16();
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(src));
  std::size_t inLeft = srcLength * sizeof(char16_t);
  char* out = dst;
  std::size_t outLeft = capacity;
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) return 0;
    // A character the code page lacks, or a lone surrogate: the default
    // character stands for the whole character.
    if (outLeft < 1) return 0;
    *out++ = kDefaultChar;
    --outLeft;
    if (replaced) ++*replaced;
    if (inLeft < sizeof(char16_t)) break;  // the converter took it all, as above
    char16_t unit, next = 0;
    std::memcpy(&unit, in, sizeof unit);
    if (inLeft >= 4) std::memcpy(&next, in + 2, sizeof next);
    const std::size_t skip = IsHighSurrogate(unit) && IsLowSurrogate(next) ? 4 : 2;
    in += std::min(skip, inLeft);
    inLeft -= std::min(skip, inLeft);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  if (iconv(cd, nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1)) return 0;
  return static_cast<int>(capacity - outLeft);
}

std::u16string CodePage::Decode(std::string_view bytes, std::size_t* replaced) const {
  // Every byte gives at most one unit in these code pages, plus one that the
  // Vietnamese code page may hold back and flush.
  std::u16string text(bytes.size() + 1, u'\0');
  const int n = ToUtf16(bytes.data(), bytes.size(), text.data(), text.size(), replaced);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

std::string CodePage::Encode(std::u16string_view text, std::size_t* replaced) const {
  // At most two bytes for every unit.
  std::string bytes(text.size() * 2 + 2, '\0');
  const int n = FromUtf16(text.data(), text.size(), bytes.data(), bytes.size(), replaced);
  bytes.resize(static_cast<std::size_t>(n));
  return bytes;
}

namespace {

// A byte that is not part of valid UTF-8 stands in a file name as the lone
// low surrogate U+DC80 + (byte - 0x80): invalid bytes are 0x80 to 0xFF, and
// no valid UTF-8 decodes to a lone surrogate, so the two never meet.
constexpr char16_t kByteEscape = 0xDC00;

bool IsByteEscape(char16_t unit) { return unit >= kByteEscape + 0x80 && unit <= kByteEscape + 0xFF; }

std::string EncodeUtf8(std::u16string_view text, bool bytesEscaped) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      c = 0x10000 + ((char32_t{text[i]} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00);
      ++i;
    } else if (bytesEscaped && IsByteEscape(text[i])) {
      out += static_cast<char>(text[i] - kByteEscape);
      continue;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      c = CodePage::kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string DecodeUtf8(std::string_view text, bool escapeBytes) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool valid = true;
    char32_t c = NextUtf8CodePoint(text, i, valid);
    if (!valid) {
      out += escapeBytes ? static_cast<char16_t>(kByteEscape + c) : CodePage::kReplacement;
    } else if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) { return EncodeUtf8(text, false); }
std::u16string Utf8ToUtf16(std::string_view text) { return DecodeUtf8(text, false); }

std::u16string FileNameToUtf16(std::string_view name) { return DecodeUtf8(name, true); }
std::string Utf16ToFileName(std::u16string_view text) { return EncodeUtf8(text, true); }

char32_t NextUtf8CodePoint(std::string_view text, std::size_t& i, bool& valid) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  valid = true;
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  std::size_t length = 0;
  char32_t c = 0;
  char32_t min = 0;  // the smallest code point of that length: below it the form is overlong
  if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, min = 0x10000;
  }
  valid = length != 0 && i + length <= text.size();
  for (std::size_t k = 1; valid && k < length; ++k) {
    valid = (byte(i + k) & 0xC0) == 0x80;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  if (valid && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
  if (!valid) {
    ++i;
    return lead;
  }
  i += length;
  return c;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    bool valid = true;
    NextUtf8CodePoint(text, i, valid);
    if (!valid) return false;
  }
  return true;
}

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

std::string_view CutUtf8(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t n = maxBytes;
  // text[n] is the first byte left out: back up while it continues the
  // sequence before it.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}
