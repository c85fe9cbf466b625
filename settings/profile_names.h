// The names of sections and entries as the profile's INI file holds them.
//
// Names made only of ASCII letters, digits and '_' are stored as they are
// ("View", "SideBySide"); every other UTF-16 unit is written as '-' and four
// upper case hex digits ("History_My Dict" is "History_My-0020Dict", "é" is
// "-00E9"), and the empty name as a lone "-". Each name has exactly one key
// and each key at most one name, so names never meet, and no name can put a
// '/' (QSettings' group separator) or INI syntax into the file. A name that
// spells "general" in any letter case gets its first letter escaped, because
// QSettings folds a group of that name into its own "[General]" section.
//
// The window's store over QSettings and the read-only reader of the same
// file (settings/ini_profile.h) both go through these two.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The key a name takes in the file: ASCII letters, digits, '_' and '-' only.
std::string EncodeProfileName(std::u16string_view name);
// The name back; none for a key that no name gives (a hand-edited "bad key",
// "-0041" for "A", lower case hex digits).
std::optional<std::u16string> DecodeProfileName(std::u16string_view key);
