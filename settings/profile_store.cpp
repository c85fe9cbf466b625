#include "settings/profile_store.h"

#include <climits>
#include <string>

namespace {

// An INI-style store keeps everything as text: an integer entry read as a
// string gives its digits, a string read as an integer gives its leading
// number (0 when it has none), as QSettings does.
std::int32_t ParseInt(const std::u16string& text, std::int32_t defaultValue) {
  std::string digits;
  for (char16_t c : text) {
    if (c > 0x7F) return defaultValue;
    digits += static_cast<char>(c);
  }
  try {
    std::size_t used = 0;
    const long long value = std::stoll(digits, &used);
    if (used != digits.size() || value < INT32_MIN || value > INT32_MAX) return defaultValue;
    return static_cast<std::int32_t>(value);
  } catch (...) {
    return defaultValue;
  }
}

}  // namespace

const MemoryProfileStore::Value* MemoryProfileStore::Find(const std::u16string& section,
                                                          const std::u16string& entry) const {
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
  return ParseInt(std::get<std::u16string>(*value), defaultValue);
}

std::u16string MemoryProfileStore::ReadString(const std::u16string& section, const std::u16string& entry,
                                              const std::u16string& defaultValue) {
  const Value* value = Find(section, entry);
  if (value == nullptr) return defaultValue;
  if (const auto* s = std::get_if<std::u16string>(value)) return *s;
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
