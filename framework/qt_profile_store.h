// The application profile in an INI file through QSettings: on Linux
// ~/.config/<organisation>/<application>.conf ($XDG_CONFIG_HOME when it is
// set, instead of ~/.config).
//
// Names. A section is an INI group, an entry a key in it, stored under the
// key EncodeProfileName gives (settings/profile_names.h): ASCII letters,
// digits and '_' as they are, every other UTF-16 unit as '-' and four hex
// digits, so that names never meet and none can put a '/' (QSettings' group
// separator) or INI syntax into the file.
//
// Values. Strings are stored as QSettings writes them (it escapes line
// breaks, quotes, '=' and the rest), except the few it would not give back:
// a string holding an unpaired surrogate (the file is UTF-8) or U+FEFF
// (QSettings drops it in places, taking it for a byte order mark) is stored
// as a byte array of the name encoding above, "@ByteArray(-D800x)" in the
// file. Integers are stored as decimal text, and a text reads as one by the
// rule of every store, ParseProfileInt (settings/profile_store.h).
//
// Durability. Every write goes to the file at once through QSettings::sync(),
// which takes the profile's lock file, reads the file again when another
// process changed it (QSettings tells by its size and time of change),
// merges, and replaces the file by a temporary one
// (flushed to disk, then renamed over it), so the file always holds a whole
// profile, the old or the new one. A Batch holds the syncs back while it
// lives and writes everything in one replacement when the outermost one goes.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/profile_store.h"

class QSettings;
class QVariant;

class QtProfileStore : public ProfileStore {
 public:
  // The user's profile of `application` by `organization`.
  QtProfileStore(const QString& organization, const QString& application);
  // The profile in this file (made, with its folders, on the first write).
  explicit QtProfileStore(const QString& iniFilePath);
  ~QtProfileStore() override;
  QtProfileStore(const QtProfileStore&) = delete;
  QtProfileStore& operator=(const QtProfileStore&) = delete;

  std::int32_t ReadInt(const std::u16string& section, const std::u16string& entry,
                       std::int32_t defaultValue) override;
  std::u16string ReadString(const std::u16string& section, const std::u16string& entry,
                            const std::u16string& defaultValue) override;
  void WriteInt(const std::u16string& section, const std::u16string& entry, std::int32_t value) override;
  void WriteString(const std::u16string& section, const std::u16string& entry,
                   const std::u16string& value) override;
  std::vector<std::u16string> EntryNames(const std::u16string& section) override;
  // As a Batch does.
  void BeginWrites() override;
  void EndWrites() override;

  // The profile's file.
  QString FileName() const;

  // While a Batch lives, writes are kept in memory (reads see them) and reach
  // the file together when the outermost Batch of the store ends. A Batch
  // ends before its store.
  class Batch {
   public:
    explicit Batch(QtProfileStore& store);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    QtProfileStore& m_store;
  };

  // The running program's file name without its folder and its extension;
  // "vocari" when the system cannot tell.
  static QString ApplicationNameFromExecutable();
  // The same for a given path: the name after the last '/', without the
  // " (deleted)" the system adds to the path of a program file replaced while
  // it runs, and without its extension (from the last '.' on, unless that
  // '.' begins the name); "vocari" when nothing is left.
  static QString ApplicationNameFromPath(const QString& executablePath);

  // The key a section or entry name takes in the file, and back: none for a
  // key that no name gives.
  static QString EncodeName(const std::u16string& name);
  static std::optional<std::u16string> DecodeName(const QString& key);

 private:
  QString Key(const std::u16string& section, const std::u16string& entry) const;
  void Store(const QString& key, const QVariant& value);

  std::unique_ptr<QSettings> m_settings;
  int m_batchDepth = 0;
};
