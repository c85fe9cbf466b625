// The application profile: named integer and string entries in named
// sections, with a default for whatever is absent. The window stores it in
// an INI file through QSettings; the tests, and the application until it
// selects its profile, use the in-memory store below.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// How a text entry reads as an integer, in every store (an INI file keeps
// every value as text, so a hand-edited file is where this matters): an
// optional sign and decimal digits, nothing else (no spaces, no "0x", no
// exponent), within 32 bits. None for any other text, which ReadInt answers
// with the caller's default. Stricter than QVariant::toInt, which also takes
// spaces around the digits and wraps 2147483648 to -2147483648.
std::optional<std::int32_t> ParseProfileInt(std::u16string_view text);

class ProfileStore {
 public:
  virtual ~ProfileStore() = default;

  virtual std::int32_t ReadInt(const std::u16string& section, const std::u16string& entry,
                               std::int32_t defaultValue) = 0;
  virtual std::u16string ReadString(const std::u16string& section, const std::u16string& entry,
                                    const std::u16string& defaultValue) = 0;
  virtual void WriteInt(const std::u16string& section, const std::u16string& entry, std::int32_t value) = 0;
  virtual void WriteString(const std::u16string& section, const std::u16string& entry,
                           const std::u16string& value) = 0;

  // The names of the entries the section holds (none when it is absent), so
  // that a read can go by what is there rather than by what a damaged count
  // entry claims.
  virtual std::vector<std::u16string> EntryNames(const std::u16string& section) = 0;

  // Writes between the two may reach storage together, once, at the end
  // (a store that writes each change through to a file saves the rewrites).
  // Pairs nest.
  virtual void BeginWrites() {}
  virtual void EndWrites() {}
};

// BeginWrites and EndWrites for a scope.
class ProfileWrites {
 public:
  explicit ProfileWrites(ProfileStore& profile) : m_profile(profile) { m_profile.BeginWrites(); }
  ~ProfileWrites() { m_profile.EndWrites(); }
  ProfileWrites(const ProfileWrites&) = delete;
  ProfileWrites& operator=(const ProfileWrites&) = delete;

 private:
  ProfileStore& m_profile;
};

class MemoryProfileStore : public ProfileStore {
 public:
  using Value = std::variant<std::int32_t, std::u16string>;
  using Section = std::map<std::u16string, Value>;

  std::int32_t ReadInt(const std::u16string& section, const std::u16string& entry,
                       std::int32_t defaultValue) override;
  std::u16string ReadString(const std::u16string& section, const std::u16string& entry,
                            const std::u16string& defaultValue) override;
  void WriteInt(const std::u16string& section, const std::u16string& entry, std::int32_t value) override;
  void WriteString(const std::u16string& section, const std::u16string& entry,
                   const std::u16string& value) override;
  std::vector<std::u16string> EntryNames(const std::u16string& section) override;

  // For tests: every section as stored, and how many writes were made.
  const std::map<std::u16string, Section>& Sections() const { return m_sections; }
  std::size_t WriteCount() const { return m_writes; }

 private:
  const Value* Find(const std::u16string& section, const std::u16string& entry) const;

  std::map<std::u16string, Section> m_sections;
  std::size_t m_writes = 0;
};
