#include "settings/profile_names.h"

#include <algorithm>

namespace {

bool IsPlain(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// QSettings writes a group that spells "general" in any letter case as its
// "[%General]" and reads it back as "General", so such a name would lose its
// case and meet the others.
bool SpellsGeneral(std::u16string_view name) {
  static const char16_t kGeneral[] = u"general";
  if (name.size() != 7) return false;
  for (std::size_t i = 0; i < 7; ++i) {
    char16_t c = name[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != kGeneral[i]) return false;
  }
  return true;
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;  // lower case is not what EncodeProfileName writes
}

}  // namespace

std::string EncodeProfileName(std::u16string_view name) {
  if (name.empty()) return "-";
  static const char kHex[] = "0123456789ABCDEF";
  const bool general = SpellsGeneral(name);
  std::string key;
  key.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    if (IsPlain(c) && !(general && i == 0)) {
      key += static_cast<char>(c);
    } else {
      key += '-';
      for (int shift = 12; shift >= 0; shift -= 4) key += kHex[(c >> shift) & 0xF];
    }
  }
  return key;
}

std::optional<std::u16string> DecodeProfileName(std::u16string_view key) {
  if (key == u"-") return std::u16string();
  if (key.empty()) return std::nullopt;
  std::u16string name;
  name.reserve(key.size());
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char16_t c = key[i];
    if (IsPlain(c)) {
      name += c;
      continue;
    }
    if (c != u'-' || key.size() - i < 5) return std::nullopt;
    int unit = 0;
    for (std::size_t k = 1; k <= 4; ++k) {
      const int digit = HexValue(key[i + k]);
      if (digit < 0) return std::nullopt;
      unit = unit * 16 + digit;
    }
    name += static_cast<char16_t>(unit);
    i += 4;
  }
  // Only the one key EncodeProfileName gives for the name ("-0041" is not "A").
  const std::string again = EncodeProfileName(name);
  if (again.size() != key.size() || !std::equal(again.begin(), again.end(), key.begin())) return std::nullopt;
  return name;
}
