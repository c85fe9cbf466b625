/*
 * Keeps a profile in nested maps, from section to entry to a value that is either a 32-bit integer
 * or text, and converts between the two forms on reading. Both reads go through Find and return
 * the caller's default when it gives null; text read as an integer also passes through
 * ParseProfileInt. A write creates a missing section, replaces the old value together with its
 * type, and counts even when nothing changes.
 */
#include "settings/profile_store.h"

#include <cstdint>
#include <limits>
#include <string>

std::optional<std::int32_t> ParseProfileInt(std::u16string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  // Catches empty text and a lone sign, which would otherwise come out as 0.
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
    // The limit is one above the largest 32-bit value, so that the digits of -2147483648 get
    // through. Checked at each digit, it also keeps value * 10 + 9 within 64 bits, however long
    // the text.
    if (value > std::int64_t{1} << 31) return std::nullopt;  // no need to read further
  }
  if (negative) value = -value;
  // Settles the one magnitude the loop admits for either sign: 2147483648 is refused, -2147483648
  // kept.
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

const MemoryProfileStore::Value* MemoryProfileStore::Find(const std::u16string& section,
                                                          const std::u16string& entry) const {
  // Uses find rather than operator[], which would create the section and entry being asked about.
  const auto s = m_sections.find(section);
  if (s == m_sections.end()) return nullptr;
  const auto e = s->second.find(entry);
  return e == s->second.end() ? nullptr : &e->second;
}

std::int32_t MemoryProfileStore::ReadInt(const std::u16string& section, const std::u16string& entry,
                                         std::int32_t defaultValue) {
  const Value* value = Find(section, entry);
  if (value == nullptr) return defaultValue;
  if (const auto* i = std::get_if<std::int32_t>(value)) return *i;
  return ParseProfileInt(std::get<std::u16string>(*value)).value_or(defaultValue);
}

std::u16string MemoryProfileStore::ReadString(const std::u16string& section, const std::u16string& entry,
                                              const std::u16string& defaultValue) {
  const Value* value = Find(section, entry);
  if (value == nullptr) return defaultValue;
  if (const auto* s = std::get_if<std::u16string>(value)) return *s;
  // The result has only ASCII digits and perhaps a minus sign, so widening each char gives valid
  // UTF-16.
  const std::string digits = std::to_string(std::get<std::int32_t>(*value));
  return std::u16string(digits.begin(), digits.end());
}

void MemoryProfileStore::WriteInt(const std::u16string& section, const std::u16string& entry,
                                  std::int32_t value) {
  m_sections[section][entry] = value;
  ++m_writes;
}

void MemoryProfileStore::WriteString(const std::u16string& section, const std::u16string& entry,
                                     const std::u16string& value) {
  m_sections[section][entry] = value;
  ++m_writes;
}

std::vector<std::u16string> MemoryProfileStore::EntryNames(const std::u16string& section) {
  std::vector<std::u16string> names;
  const auto s = m_sections.find(section);
  if (s != m_sections.end())
    for (const auto& [name, value] : s->second) names.push_back(name);
  return names;
}
