#include "settings/history.h"

#include <algorithm>
#include <string>

#include "settings/profile_store.h"

namespace {

std::u16string LineEntry(std::size_t i) {
  const std::string name = "Line" + std::to_string(i);
  return std::u16string(name.begin(), name.end());
}

// The line number an entry name "Line<n>" stands for, written the way
// WriteHistory writes it (decimal, no leading zeros); -1 for any other name.
long long LineNumber(const std::u16string& name) {
  const std::u16string prefix = u"Line";
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
  const std::u16string digits = name.substr(prefix.size());
  if (digits.size() > 10 || (digits.size() > 1 && digits[0] == u'0')) return -1;
  long long n = 0;
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') return -1;
    n = n * 10 + (c - u'0');
  }
  return n;
}

}  // namespace

std::u16string HistorySection(const std::u16string& displayName) { return u"History_" + displayName; }

std::vector<std::u16string> ReadHistory(ProfileStore& profile, const std::u16string& displayName) {
  std::vector<std::u16string> history;
  const std::u16string section = HistorySection(displayName);
  const std::int32_t count = profile.ReadInt(section, u"Count", 0);
  if (count <= 0) return history;
  // Only lines below "Count" count, in line order. Going by the entries the
  // section holds, not by counting up to "Count", keeps a damaged count of
  // two billion from stalling the start.
  std::vector<long long> lines;
  for (const std::u16string& name : profile.EntryNames(section)) {
    const long long n = LineNumber(name);
    if (n >= 0 && n < count) lines.push_back(n);
  }
  std::sort(lines.begin(), lines.end());
  for (long long n : lines) {
    std::u16string line = profile.ReadString(section, LineEntry(static_cast<std::size_t>(n)), u"");
    if (!line.empty()) history.push_back(std::move(line));
  }
  return history;
}

void WriteHistory(ProfileStore& profile, const std::u16string& displayName,
                  const std::vector<std::u16string>& history) {
  const std::u16string section = HistorySection(displayName);
  profile.WriteInt(section, u"Count", static_cast<std::int32_t>(history.size()));
  for (std::size_t i = 0; i < history.size(); ++i) profile.WriteString(section, LineEntry(i), history[i]);
}
