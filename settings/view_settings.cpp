#include "settings/view_settings.h"

#include "settings/profile_store.h"

namespace {
const std::u16string kView = u"View";
const std::u16string kDictionary = u"Dictionary";
}  // namespace

void ViewSettings::LoadSettings(ProfileStore& profile) {
  // The layout knows two arrangements; a damaged value is taken as side by
  // side and so written back at the next save.
  sideBySide = profile.ReadInt(kView, u"SideBySide", 1) != 0 ? 1 : 0;
  split0Num = profile.ReadInt(kView, u"Split0Num", 0);
  split1Num = profile.ReadInt(kView, u"Split1Num", 0);
  split0Denom = profile.ReadInt(kView, u"Split0Denom", 0);
  split1Denom = profile.ReadInt(kView, u"Split1Denom", 0);
  dictionaryPath = profile.ReadString(kDictionary, u"Name", u"");
  loaded = true;
}

void ViewSettings::SaveSettings(ProfileStore& profile) const {
  profile.WriteInt(kView, u"SideBySide", sideBySide);
  profile.WriteInt(kView, u"Split0Num", split0Num);
  profile.WriteInt(kView, u"Split1Num", split1Num);
  profile.WriteInt(kView, u"Split0Denom", split0Denom);
  profile.WriteInt(kView, u"Split1Denom", split1Denom);
  profile.WriteString(kDictionary, u"Name", dictionaryPath);
}

std::int32_t ScaleSplit(std::int32_t extent, std::int32_t num, std::int32_t denom) {
  if (denom == 0) return 0;
  const std::int64_t product = std::int64_t{extent} * std::int64_t{num};
  // INT64_MIN / -1 cannot arise: |product| is below 2^62.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(product / denom)));
}
