// The application profile read without Qt: a read-only reader of the INI
// file the window's store writes through QSettings
// (framework/qt_profile_store.h), for vocari-dict, which takes the code page
// the window remembers for each dictionary from it.
//
// The file is untrusted: it may be missing, unreadable, garbled, edited by
// hand or huge. None of that is an error; what cannot be read simply is not
// there. Reading is bounded: a file of more than kMaxIniProfileBytes is not
// read at all (the window's own profile stays far below that).
//
// The reading follows QSettings' INI rules, so that an entry reads here as
// the window reads it:
//   - lines end at LF, CR or CR LF; a UTF-8 byte order mark at the start is
//     passed over; a line that begins with ';' is a comment, and a ';'
//     outside double quotes ends a line; a backslash at the end of a line
//     goes on with the next; a double-quoted part may span lines;
//   - "[name]" begins a section (text after the ']' is ignored, a line
//     without one takes all of it), "key=value" is an entry of the section
//     above it, split at the first '=' outside quotes; other lines, and
//     entries before the first section or in "[General]", are left out (the
//     window writes none);
//   - section names and keys are trimmed and have QSettings' escapes undone
//     ("%XX", "%UXXXX", '\' for '/'), so a hand-written "%55" is 'U';
//   - a section may come back any number of times, and the last value given
//     for a key is the one that counts;
//   - QSettings reads a section when an entry of it is first asked for, and
//     then only the section whose name sorts last at or before the entry's
//     full name ("SECTION/KEY"): a hand-made section "[Encoding\-002E]"
//     ("Encoding/-002E") keeps the entries of "[Encoding]" that sort after
//     it from being read. So it is here;
//   - a value is trimmed, double quotes are taken out and the C escapes
//     undone ("\x31", "\061", "\n"); a value with a ',' outside quotes is a
//     list, "@String(...)" stands for its text, "@@" for one '@', and any
//     other value beginning with '@' (QSettings' notation for other types)
//     is no text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// Far more than the window writes (view settings, twenty history words for
// each dictionary, a code page for each), small enough to hold in memory.
inline constexpr std::size_t kMaxIniProfileBytes = std::size_t{16} << 20;

class IniProfile {
 public:
  // An empty profile: every read finds nothing.
  IniProfile() = default;

  // The file at `path`, read at once and closed. A file that is missing,
  // cannot be read, is no regular file (a FIFO is never waited on) or is
  // longer than kMaxIniProfileBytes gives an empty profile.
  static IniProfile Read(const std::string& path);
  // The same for the text of a file.
  static IniProfile Parse(std::string_view text);

  // Where QSettings keeps the profile of `application` by `organization` for
  // the user: $XDG_CONFIG_HOME/ORGANIZATION/APPLICATION.conf when that
  // variable is set and not empty (a relative one counts from the current
  // folder, as it does for Qt), otherwise under $HOME/.config, or /.config
  // when HOME is not set either.
  static std::string UserProfilePath(std::string_view organization, std::string_view application);

  // An entry's text, none when it is absent or no text (a list, a byte
  // array, another type in QSettings' notation). Names are the store's names,
  // encoded by EncodeProfileName (settings/profile_names.h) to find them.
  std::optional<std::u16string> ReadString(std::u16string_view section, std::u16string_view entry) const;
  // An entry's text as a number by ParseProfileInt (settings/profile_store.h),
  // the rule of every store; none when absent or no such number.
  std::optional<std::int32_t> ReadInt(std::u16string_view section, std::u16string_view entry) const;

  // How many entries the file gave (each key once), for the tests.
  std::size_t Size() const { return m_values.size(); }

 private:
  // "SECTION/KEY", both with their escapes undone, to the value as written
  // after its '='.
  std::map<std::string, std::string, std::less<>> m_values;
  // Every section's name with its escapes undone and a '/' after it.
  std::set<std::string, std::less<>> m_sections;
};
