// A dictionary's lookup history in the profile: section "History_" + the
// display name, entry "Count" and the lines "Line0", "Line1", ..., newest
// first.
#pragma once

#include <string>
#include <vector>

class ProfileStore;

std::u16string HistorySection(const std::u16string& displayName);

// Empty and missing lines are skipped. A damaged "Count" larger than what the
// section holds reads no further than the entries that are there.
std::vector<std::u16string> ReadHistory(ProfileStore& profile, const std::u16string& displayName);

// Writes "Count" and one line per string; lines a longer earlier history left
// behind stay, "Count" bounds every read.
void WriteHistory(ProfileStore& profile, const std::u16string& displayName,
                  const std::vector<std::u16string>& history);
