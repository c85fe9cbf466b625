#include "framework/qt_profile_store.h"

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <cstdint>

#include "platform/file_system.h"
#include "settings/profile_names.h"

namespace {

QString ToQString(const std::u16string& text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

std::u16string ToU16(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                        static_cast<std::size_t>(text.size()));
}

// What QSettings stores and reads back unchanged: every high surrogate
// followed by a low one and every low one preceded by a high one (its file is
// UTF-8), and no U+FEFF, which it drops when the character starts a value or
// follows an escape such as "\t" (it reads it as a byte order mark).
bool SurvivesQSettings(const std::u16string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == 0xFEFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

// QSettings names the user's INI file <application>.ini; the profile is
// <application>.conf, the file its native format uses on Linux, which has the
// same syntax and the same reader and writer.
QString UserProfilePath(const QString& organization, const QString& application) {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, organization, application).fileName();
}

}  // namespace

QtProfileStore::QtProfileStore(const QString& organization, const QString& application)
    : QtProfileStore(UserProfilePath(organization, application)) {}

QtProfileStore::QtProfileStore(const QString& iniFilePath)
    : m_settings(std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat)) {
  // Never fall back to writing the file in place.
  m_settings->setAtomicSyncRequired(true);
}

QtProfileStore::~QtProfileStore() = default;

QString QtProfileStore::FileName() const { return m_settings->fileName(); }

QString QtProfileStore::EncodeName(const std::u16string& name) {
  return QString::fromLatin1(EncodeProfileName(name));
}

std::optional<std::u16string> QtProfileStore::DecodeName(const QString& key) {
  return DecodeProfileName(std::u16string_view(reinterpret_cast<const char16_t*>(key.utf16()),
                                               static_cast<std::size_t>(key.size())));
}

QString QtProfileStore::Key(const std::u16string& section, const std::u16string& entry) const {
  return EncodeName(section) + QChar(u'/') + EncodeName(entry);
}

void QtProfileStore::Store(const QString& key, const QVariant& value) {
  m_settings->setValue(key, value);
  if (m_batchDepth == 0) m_settings->sync();
}

std::int32_t QtProfileStore::ReadInt(const std::u16string& section, const std::u16string& entry,
                                     std::int32_t defaultValue) {
  const QVariant value = m_settings->value(Key(section, entry));
  // Written in this run it is still the number; read from the file it is
  // text. Anything else (a list, a byte array, a value of another type in
  // QSettings' own notation) is not an integer of this store.
  switch (value.typeId()) {
    case QMetaType::Int:
      return value.toInt();
    case QMetaType::QString:
      return ParseProfileInt(ToU16(value.toString())).value_or(defaultValue);
    default:
      return defaultValue;
  }
}

std::u16string QtProfileStore::ReadString(const std::u16string& section, const std::u16string& entry,
                                          const std::u16string& defaultValue) {
  const QVariant value = m_settings->value(Key(section, entry));
  switch (value.typeId()) {
    case QMetaType::QString:
      return ToU16(value.toString());
    case QMetaType::Int:
      return ToU16(QString::number(value.toInt()));
    case QMetaType::QByteArray:
      return DecodeName(QString::fromLatin1(value.toByteArray())).value_or(defaultValue);
    default:
      return defaultValue;
  }
}

void QtProfileStore::WriteInt(const std::u16string& section, const std::u16string& entry,
                              std::int32_t value) {
  Store(Key(section, entry), QVariant(static_cast<int>(value)));
}

void QtProfileStore::WriteString(const std::u16string& section, const std::u16string& entry,
                                 const std::u16string& value) {
  if (SurvivesQSettings(value))
    Store(Key(section, entry), QVariant(ToQString(value)));
  else
    Store(Key(section, entry), QVariant(EncodeName(value).toLatin1()));
}

std::vector<std::u16string> QtProfileStore::EntryNames(const std::u16string& section) {
  m_settings->beginGroup(EncodeName(section));
  const QStringList keys = m_settings->childKeys();
  m_settings->endGroup();
  std::vector<std::u16string> names;
  names.reserve(static_cast<std::size_t>(keys.size()));
  // A key that no name gives (a hand-edited "bad key") is left out: it could
  // not be read by its name.
  for (const QString& key : keys)
    if (std::optional<std::u16string> name = DecodeName(key)) names.push_back(std::move(*name));
  return names;
}

void QtProfileStore::BeginWrites() { ++m_batchDepth; }

void QtProfileStore::EndWrites() {
  if (m_batchDepth > 0 && --m_batchDepth == 0) m_settings->sync();
}

QtProfileStore::Batch::Batch(QtProfileStore& store) : m_store(store) { ++m_store.m_batchDepth; }

QtProfileStore::Batch::~Batch() {
  if (--m_store.m_batchDepth == 0) m_store.m_settings->sync();
}

QString QtProfileStore::ApplicationNameFromPath(const QString& executablePath) {
  QString path = executablePath;
  const QString deleted = QStringLiteral(" (deleted)");
  if (path.endsWith(deleted)) path.chop(deleted.size());
  QString name = path.mid(path.lastIndexOf(QChar(u'/')) + 1);
  // Without its extension: "viewer-2.1" is "viewer-2". A leading dot marks a
  // hidden file, not an extension.
  const qsizetype dot = name.lastIndexOf(QChar(u'.'));
  if (dot > 0) name.truncate(dot);
  return name.isEmpty() ? QStringLiteral("vocari") : name;
}

QString QtProfileStore::ApplicationNameFromExecutable() {
  return ApplicationNameFromPath(QFile::decodeName(QByteArray::fromStdString(ExecutablePath())));
}
