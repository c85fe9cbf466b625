// The view settings that outlive a run: the arrangement of the panes, the two
// splitter positions with the window size they were taken at, and the
// dictionary that was open. Section "View" holds the first five, section
// "Dictionary" the path (under the entry "Name", although it is a path).
#pragma once

#include <cstdint>
#include <string>

class ProfileStore;

struct ViewSettings {
  // The file's path as FileNameToUtf16 gives it, so that a name that is not
  // UTF-8 comes back byte for byte.
  std::u16string dictionaryPath;
  // 0 stacked, 1 side by side; LoadSettings makes any other stored value 1.
  std::int32_t sideBySide = 1;
  std::int32_t split0Num = 0;
  std::int32_t split1Num = 0;
  std::int32_t split0Denom = 0;
  std::int32_t split1Denom = 0;
  // Set by LoadSettings: the record holds something to apply.
  bool loaded = false;

  void LoadSettings(ProfileStore& profile);
  void SaveSettings(ProfileStore& profile) const;
};

// A stored splitter position scaled to the current window: extent * num /
// denom in 64 bits, truncated toward zero, cut to 32 bits. The caller makes
// sure denom is not 0.
std::int32_t ScaleSplit(std::int32_t extent, std::int32_t num, std::int32_t denom);
