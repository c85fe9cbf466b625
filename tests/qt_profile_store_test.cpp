// The profile store over QSettings, through real INI files in a temporary
// folder: how names and values reach the file and come back, that names from
// display names can neither meet nor reach another section, damaged files,
// the history and view settings on top of it, the file only ever replaced as
// a whole, and two processes writing one profile at once.
#include "framework/qt_profile_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "settings/history.h"
#include "settings/ini_profile.h"
#include "settings/profile_store.h"
#include "settings/view_settings.h"
#include "tests/support/ini_profile_cases.h"

namespace {

std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Built by appending: GCC 12 warns wrongly (-Wrestrict) about "text" + std::to_string().
std::string Join(const std::string& a, const std::string& b, const std::string& c = {}) {
  std::string text = a;
  text += b;
  text += c;
  return text;
}

std::u16string Numbered(const char* prefix, int i) { return Ascii(Join(prefix, std::to_string(i))); }

std::string Utf8(const std::u16string& text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()))
      .toUtf8()
      .toStdString();
}

std::string ReadBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

void WriteBytes(const QString& path, const std::string& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The lines of one "[name]" section of an INI text, up to the next section.
std::vector<std::string> SectionLines(const std::string& text, const std::string& name) {
  std::vector<std::string> body;
  bool inside = false;
  for (const std::string& line : Lines(text)) {
    if (!line.empty() && line[0] == '[') {
      inside = line == "[" + name + "]";
    } else if (inside && !line.empty()) {
      body.push_back(line);
    }
  }
  return body;
}

// QSettings writes the keys of a section in its own order.
std::vector<std::string> SortedLines(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

bool IsKeyCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool AllKeyCharacters(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsKeyCharacter);
}

// What a profile written by the store looks like: every line a "[section]"
// or a "key=value", every section and key made of the characters the name
// encoding writes, and a line break at the end. Empty when it holds; else
// what is wrong.
std::string CheckWholeProfile(const std::string& text) {
  if (text.empty()) return "the file is empty";
  if (text.back() != '\n') return "the file does not end with a line break";
  for (const std::string& line : Lines(text)) {
    if (line.empty()) continue;
    if (line[0] == '[') {
      if (line.back() != ']' || !AllKeyCharacters(line.substr(1, line.size() - 2)))
        return "bad section line: " + line;
    } else {
      const std::size_t equals = line.find('=');
      if (equals == std::string::npos || !AllKeyCharacters(line.substr(0, equals)))
        return "bad line: " + line;
    }
  }
  return {};
}

std::vector<std::u16string> Sorted(std::vector<std::u16string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Names made from display names, with everything a display name can hold:
// the INI syntax, QSettings' group separator and escapes, the encoding's own
// escape, line breaks, NUL, unpaired surrogates, non-ASCII, letter case,
// "General" (QSettings' own section) and the empty name.
std::vector<std::u16string> NastyNames() {
  return {
      u"",
      u" ",
      u"  ",
      u"-",
      u"--",
      u"-0020",
      u"_",
      u"a b",
      u"a_b",
      u"a-b",
      u"a%20b",
      u"a/b",
      u"a\\b",
      u"a//b",
      u"/a",
      u"a/",
      u"/",
      u"\\",
      u"]",
      u"[",
      u"[x]",
      u"x]\n[y",
      u"=",
      u"a=b",
      u";",
      u";comment",
      u"#",
      u"%",
      u"%2F",
      u"%U0041",
      u"\"",
      u"\"quoted\"",
      u"'",
      u"\n",
      u"\r\n",
      u"a\nb",
      u"\t",
      std::u16string(1, u'\0'),
      std::u16string(u"x\0y", 3),
      std::u16string(u"x\0", 2),
      u"x",
      u"\xD800",
      u"\xDC00",
      u"\xDC00\xD800",
      u"\xFFFD",
      u"\xFEFF",
      u"\xFFFF",
      u"\x7F",
      u"é",
      u"e\u0301",
      u"中文",
      u"😀",
      u"General",
      u"general",
      u"GENERAL",
      u"%General",
      u"a",
      u"A",
      u"View",
      u"View/SideBySide",
      u"..",
      u"../View",
      u"@Variant(x)",
      std::u16string(600, u'\xE9'),
  };
}

class QtProfileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

  QString Path(const QString& name) const { return m_dir.filePath(name); }

  // A store over a fresh copy of the file. QSettings keeps what it read of
  // a file for the rest of the process, so opening the same path again could
  // answer from memory; a copy this process never opened is read from its
  // bytes.
  std::unique_ptr<QtProfileStore> Reopen(const QString& path) {
    const QString copy = Path(QStringLiteral("reopened%1.ini").arg(m_copies++));
    EXPECT_TRUE(QFile::copy(path, copy)) << path.toStdString();
    return std::make_unique<QtProfileStore>(copy);
  }

  QTemporaryDir m_dir;
  int m_copies = 0;
};

// ---- names ----

TEST_F(QtProfileStoreTest, PlainNamesStayReadableInTheFile) {
  const QString path = Path("profile.ini");
  {
    QtProfileStore store(path);
    store.WriteInt(u"View", u"SideBySide", 0);
    store.WriteInt(u"View", u"Split0Num", 321);
    store.WriteString(u"Dictionary", u"Name", u"/home/user/dicts/english.pdb");
  }
  const std::string text = ReadBytes(path);
  EXPECT_EQ(SectionLines(text, "View"), (std::vector<std::string>{"SideBySide=0", "Split0Num=321"})) << text;
  EXPECT_EQ(SectionLines(text, "Dictionary"), (std::vector<std::string>{"Name=/home/user/dicts/english.pdb"}))
      << text;
}

TEST_F(QtProfileStoreTest, NamesFromDisplayNamesAreEscapedInTheFile) {
  const QString path = Path("profile.ini");
  {
    QtProfileStore store(path);
    WriteHistory(store, u"My Dict", {u"word"});
    WriteHistory(store, u"Français/Deutsch", {u"mot"});
  }
  const std::string text = ReadBytes(path);
  EXPECT_EQ(SectionLines(text, "History_My-0020Dict"), (std::vector<std::string>{"Count=1", "Line0=word"}))
      << text;
  EXPECT_EQ(SectionLines(text, "History_Fran-00E7ais-002FDeutsch"),
            (std::vector<std::string>{"Count=1", "Line0=mot"}))
      << text;
  EXPECT_EQ(CheckWholeProfile(text), "");
}

TEST(QtProfileStoreNames, EncodeGivesTheKeyWrittenToTheFile) {
  const struct {
    std::u16string name;
    const char* key;
  } cases[] = {
      {u"View", "View"},
      {u"History_abc_123", "History_abc_123"},
      {u"", "-"},
      {u"-", "-002D"},
      {u"a b", "a-0020b"},
      {u"a/b", "a-002Fb"},
      {u"a\\b", "a-005Cb"},
      {u"=", "-003D"},
      {std::u16string(1, u'\0'), "-0000"},
      {u"é", "-00E9"},
      {u"😀", "-D83D-DE00"},
      {u"\xD800", "-D800"},
      {u"general", "-0067eneral"},
      {u"GeNeRaL", "-0047eNeRaL"},
      {u"generals", "generals"},
      {u"genera", "genera"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QtProfileStore::EncodeName(c.name).toStdString(), c.key) << Utf8(c.name);
    EXPECT_EQ(QtProfileStore::DecodeName(QString::fromLatin1(c.key)), c.name) << c.key;
  }
}

TEST(QtProfileStoreNames, DecodeTakesOnlyKeysThatEncodeGives) {
  // Each would stand for a name that encodes to another key, or for none.
  const char* const keys[] = {
      "",      "a b",   "a/b",     "a\\b",    "-00e9",   "-00E", "-00E9-", "-",   "x-",    "-0041",
      "-005F", "-0030", "general", "General", "GENERAL", "%41",  "a%20b",  "a.b", "-G000", "--0041",
  };
  for (const char* key : keys) {
    const std::optional<std::u16string> name = QtProfileStore::DecodeName(QString::fromUtf8(key));
    if (std::string(key) == "-") {
      EXPECT_EQ(name, u"") << "the empty name";
    } else {
      EXPECT_FALSE(name.has_value()) << key << " decodes to " << Utf8(*name);
    }
  }
}

TEST(QtProfileStoreNames, EveryNameHasItsOwnKey) {
  std::set<QString> keys;
  for (const std::u16string& name : NastyNames()) {
    const QString key = QtProfileStore::EncodeName(name);
    EXPECT_TRUE(AllKeyCharacters(key.toStdString())) << key.toStdString();
    EXPECT_TRUE(keys.insert(key).second) << Utf8(name) << " shares " << key.toStdString();
    EXPECT_EQ(QtProfileStore::DecodeName(key), name) << key.toStdString();
  }
}

TEST_F(QtProfileStoreTest, NastySectionAndEntryNamesRoundTripThroughTheFile) {
  const QString path = Path("profile.ini");
  const std::vector<std::u16string> names = NastyNames();
  {
    QtProfileStore store(path);
    QtProfileStore::Batch batch(store);
    for (std::size_t i = 0; i < names.size(); ++i) {
      store.WriteInt(names[i], u"Index", static_cast<std::int32_t>(i));
      store.WriteString(names[i], u"Name", names[i]);
      store.WriteInt(u"Entries", names[i], static_cast<std::int32_t>(i));
      // The same name as section and entry at once.
      store.WriteString(names[i], names[i], u"self " + names[i]);
    }
  }
  const std::string text = ReadBytes(path);
  EXPECT_EQ(CheckWholeProfile(text), "");

  const std::unique_ptr<QtProfileStore> store = Reopen(path);
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(Utf8(names[i]));
    EXPECT_EQ(store->ReadInt(names[i], u"Index", -1), static_cast<std::int32_t>(i));
    EXPECT_EQ(store->ReadString(names[i], u"Name", u"missing"), names[i]);
    EXPECT_EQ(store->ReadInt(u"Entries", names[i], -1), static_cast<std::int32_t>(i));
    EXPECT_EQ(store->ReadString(names[i], names[i], u"missing"), u"self " + names[i]);
    std::vector<std::u16string> expected = {u"Index", u"Name", names[i]};
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(Sorted(store->EntryNames(names[i])), expected);
  }
  EXPECT_EQ(Sorted(store->EntryNames(u"Entries")), Sorted(names));
}

TEST_F(QtProfileStoreTest, NamesThatDifferOnlyInCaseStayApart) {
  const QString path = Path("profile.ini");
  {
    QtProfileStore store(path);
    store.WriteInt(u"Case", u"a", 1);
    store.WriteInt(u"Case", u"A", 2);
    store.WriteInt(u"case", u"a", 3);
    store.WriteInt(u"General", u"x", 4);
    store.WriteInt(u"general", u"x", 5);
  }
  const std::unique_ptr<QtProfileStore> store = Reopen(path);
  EXPECT_EQ(store->ReadInt(u"Case", u"a", 0), 1);
  EXPECT_EQ(store->ReadInt(u"Case", u"A", 0), 2);
  EXPECT_EQ(store->ReadInt(u"case", u"a", 0), 3);
  EXPECT_EQ(store->ReadInt(u"General", u"x", 0), 4);
  EXPECT_EQ(store->ReadInt(u"general", u"x", 0), 5);
  EXPECT_EQ(Sorted(store->EntryNames(u"Case")), (std::vector<std::u16string>{u"A", u"a"}));
}

TEST_F(QtProfileStoreTest, EntryNamesLeavesOutKeysNoNameGivesAndChildGroups) {
  const QString path = Path("profile.ini");
  WriteBytes(path,
             "[S]\n"
             "Line0=zero\n"
             "bad key=1\n"
             "-00e9=2\n"
             "x%41=3\n"
             "Deep\\Key=4\n"
             "[S/Child]\n"
             "Inner=5\n");
  QtProfileStore store(path);
  // QSettings reads "x%41" as "xA" and "Deep\Key" as the key "Key" of the
  // child group "Deep".
  const std::vector<std::u16string> names = Sorted(store.EntryNames(u"S"));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Line0", u"xA"}));
  for (const std::u16string& name : names) EXPECT_NE(store.ReadString(u"S", name, u"missing"), u"missing");
}

// ---- values ----

std::vector<std::u16string> NastyValues() {
  return {
      u"",
      u"plain",
      u"a\nb",
      u"a\r\nb\r",
      u"\n",
      u"x=y;z#w,q",
      u"a,b",
      u"a, b, c",
      u"  lead and trail  ",
      u" ",
      u"\"quoted\"",
      u"\"",
      u"back\\slash\\",
      u"\\n\\0\\x41",
      u"@Variant(abc)",
      u"@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)",
      u"@ByteArray(-0041)",
      u"@@x",
      u"@",
      u"@Invalid()",
      u"@Size(1 2)",
      u"[View]",
      u"x]\n[View]\nSideBySide=0",
      u";comment",
      u"#comment",
      u"%41%U0041",
      std::u16string(1, u'\0'),
      std::u16string(u"a\0b\0"
                     u"1",
                     5),
      u"\xD800",
      u"x\xDC00",
      u"\xDC00\xD800 two lone",
      u"\xFEFF"
      u"at the start",
      u"\t\xFEFF after an escape",
      u"\"\xFEFF",
      u"in \xFEFF the middle",
      u"\xFFFE\xFFFF",
      u"café 中文 😀",
      u"\t\v\f\b\a\x1B\x7F\x80\x9F",
      u"\x85\x2028\x2029",
      u"true",
      u"12",
      u"-5",
      std::u16string(100000, u'x') + u"\n" + std::u16string(1000, u'\x4E2D'),
  };
}

TEST_F(QtProfileStoreTest, StringValuesRoundTripThroughTheFile) {
  const QString path = Path("profile.ini");
  const std::vector<std::u16string> values = NastyValues();
  {
    QtProfileStore store(path);
    QtProfileStore::Batch batch(store);
    for (std::size_t i = 0; i < values.size(); ++i) {
      store.WriteString(u"Values", Numbered("V", static_cast<int>(i)), values[i]);
      // What was written reads back before it reaches the file, too.
      EXPECT_EQ(store.ReadString(u"Values", Numbered("V", static_cast<int>(i)), u"missing"), values[i])
          << "value " << i;
    }
  }
  EXPECT_EQ(CheckWholeProfile(ReadBytes(path)), "");
  const std::unique_ptr<QtProfileStore> store = Reopen(path);
  for (std::size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(store->ReadString(u"Values", Numbered("V", static_cast<int>(i)), u"missing"), values[i])
        << "value " << i;
}

TEST_F(QtProfileStoreTest, IntegerValuesRoundTripThroughTheFile) {
  const QString path = Path("profile.ini");
  const std::int32_t values[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, 42, INT32_MAX - 1, INT32_MAX};
  {
    QtProfileStore store(path);
    for (std::size_t i = 0; i < std::size(values); ++i)
      store.WriteInt(u"Ints", Numbered("N", static_cast<int>(i)), values[i]);
  }
  EXPECT_EQ(SectionLines(ReadBytes(path), "Ints")[0], "N0=-2147483648");
  const std::unique_ptr<QtProfileStore> store = Reopen(path);
  for (std::size_t i = 0; i < std::size(values); ++i)
    EXPECT_EQ(store->ReadInt(u"Ints", Numbered("N", static_cast<int>(i)), 7), values[i]) << values[i];
}

TEST_F(QtProfileStoreTest, AnEntryReadsAsTheOtherKindAsInTheMemoryStore) {
  const QString path = Path("profile.ini");
  auto write = [](ProfileStore& store) {
    store.WriteInt(u"S", u"Int", -42);
    store.WriteString(u"S", u"Digits", u"12");
    store.WriteString(u"S", u"Word", u"twelve");
  };
  auto check = [](ProfileStore& store, const char* which) {
    SCOPED_TRACE(which);
    EXPECT_EQ(store.ReadString(u"S", u"Int", u"missing"), u"-42");
    EXPECT_EQ(store.ReadInt(u"S", u"Digits", 0), 12);
    EXPECT_EQ(store.ReadInt(u"S", u"Word", 9), 9);
  };
  MemoryProfileStore memory;
  write(memory);
  check(memory, "memory store");
  QtProfileStore store(path);
  write(store);
  check(store, "as written");
  check(*Reopen(path), "read from the file");
}

// The one rule by which a stored text reads as an integer, and both stores
// keeping to it: the memory store, and the INI store with the text as
// written in this run and as read back from its file.
TEST_F(QtProfileStoreTest, BothStoresReadATextAsAnIntegerByOneRule) {
  const struct {
    std::u16string text;
    std::optional<std::int32_t> number;
  } cases[] = {
      {u"12", 12},
      {u"0", 0},
      {u"-0", 0},
      {u"+5", 5},
      {u"-12", -12},
      {u"007", 7},
      {u"2147483647", INT32_MAX},
      {u"-2147483648", INT32_MIN},
      {u"000000000000000000002147483647", INT32_MAX},  // leading zeros count for nothing
      {u"2147483648", std::nullopt},                   // QVariant::toInt wraps it to INT32_MIN
      {u"-2147483649", std::nullopt},
      {u"99999999999999999999", std::nullopt},
      {u"", std::nullopt},
      {u" 12", std::nullopt},  // QVariant::toInt takes the spaces
      {u"12 ", std::nullopt},
      {u"\t12", std::nullopt},
      {u"12abc", std::nullopt},
      {u"abc", std::nullopt},
      {u"0x10", std::nullopt},
      {u"1e3", std::nullopt},
      {u"1.5", std::nullopt},
      {u"-", std::nullopt},
      {u"+", std::nullopt},
      {u"+-1", std::nullopt},
      {u"--1", std::nullopt},
      {std::u16string(u"12\0", 3), std::nullopt},
      {u"\x661\x662", std::nullopt},    // Arabic-Indic digits
      {u"\xFF11\xFF12", std::nullopt},  // full-width digits
  };
  constexpr std::int32_t kDefault = -77;
  const QString path = Path("profile.ini");
  MemoryProfileStore memory;
  {
    QtProfileStore store(path);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(Utf8(cases[i].text));
      const std::u16string key = Numbered("K", static_cast<int>(i));
      const std::int32_t expected = cases[i].number.value_or(kDefault);
      EXPECT_EQ(ParseProfileInt(cases[i].text), cases[i].number);
      memory.WriteString(u"S", key, cases[i].text);
      EXPECT_EQ(memory.ReadInt(u"S", key, kDefault), expected) << "memory store";
      store.WriteString(u"S", key, cases[i].text);
      EXPECT_EQ(store.ReadInt(u"S", key, kDefault), expected) << "as written";
    }
  }
  const std::unique_ptr<QtProfileStore> store = Reopen(path);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(Utf8(cases[i].text));
    EXPECT_EQ(store->ReadInt(u"S", Numbered("K", static_cast<int>(i)), kDefault),
              cases[i].number.value_or(kDefault))
        << "read from the file";
  }
}

TEST_F(QtProfileStoreTest, WhatIsMissingGivesTheDefault) {
  const QString path = Path("profile.ini");
  QtProfileStore store(path);
  EXPECT_EQ(store.ReadInt(u"Nowhere", u"Nothing", 17), 17);
  EXPECT_EQ(store.ReadString(u"Nowhere", u"Nothing", u"fallback"), u"fallback");
  EXPECT_TRUE(store.EntryNames(u"Nowhere").empty());
  EXPECT_FALSE(QFile::exists(path)) << "reading made the file";

  store.WriteInt(u"Here", u"One", 1);
  EXPECT_EQ(store.ReadInt(u"Here", u"Two", -3), -3);
  EXPECT_EQ(store.ReadString(u"Here", u"Two", u"none"), u"none");
  EXPECT_EQ(store.ReadInt(u"Nowhere", u"One", -4), -4);
  EXPECT_TRUE(store.EntryNames(u"here").empty());
}

TEST_F(QtProfileStoreTest, TheFirstWriteMakesTheFoldersOfTheFile) {
  const QString path = Path("not/yet/there/profile.ini");
  {
    QtProfileStore store(path);
    store.WriteInt(u"View", u"SideBySide", 0);
  }
  ASSERT_TRUE(QFile::exists(path));
  EXPECT_EQ(Reopen(path)->ReadInt(u"View", u"SideBySide", 1), 0);
}

// ---- damaged files ----

// One value as a hand-edited file may hold it, read as an integer and as a
// string (none: not checked, QSettings decides).
struct DamagedValue {
  const char* text;
  std::int32_t asInt;
  std::optional<std::u16string> asString;
};

constexpr std::int32_t kIntDefault = -77;
const std::u16string kStringDefault = u"<default>";

TEST_F(QtProfileStoreTest, HandWrittenValuesReadAsNumbersOnlyWhenTheyAreOne) {
  const DamagedValue cases[] = {
      {"12", 12, u"12"},
      {"+7", 7, u"+7"},
      {"-0", 0, u"-0"},
      {"-2147483648", INT32_MIN, u"-2147483648"},
      {"2147483647", INT32_MAX, u"2147483647"},
      {"2147483648", kIntDefault, u"2147483648"},
      {"-2147483649", kIntDefault, u"-2147483649"},
      {"4294967296", kIntDefault, u"4294967296"},
      {"99999999999999999999999999999999999999", kIntDefault, u"99999999999999999999999999999999999999"},
      {"12abc", kIntDefault, u"12abc"},
      {"abc", kIntDefault, u"abc"},
      {"", kIntDefault, u""},
      {"-", kIntDefault, u"-"},
      {"+", kIntDefault, u"+"},
      {"--1", kIntDefault, u"--1"},
      {"0x10", kIntDefault, u"0x10"},
      {"1e3", kIntDefault, u"1e3"},
      {"1.5", kIntDefault, u"1.5"},
      {"true", kIntDefault, u"true"},
      {"\"12\"", 12, u"12"},
      {"\" 12\"", kIntDefault, u" 12"},
      {"\\x31\\x32", 12, u"12"},
      {"12\\0", kIntDefault, std::u16string(u"12\0", 3)},
      {"\xD9\xA1\xD9\xA2", kIntDefault, u"\x661\x662"},  // Arabic-Indic digits
      {"\xFF\xFE\x80", kIntDefault, std::nullopt},
      {"1, 2", kIntDefault, kStringDefault},
      {"@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)", 5, u"5"},
      {"@Variant(\\0\\0\\0\\x6@\\x14\\0\\0\\0\\0\\0\\0)", kIntDefault, kStringDefault},
      {"@Variant(\\0\\0\\x10\\x1\\0\\0\\0\\0)", kIntDefault, kStringDefault},
      {"@Variant(\\xff\\xff\\xff\\xff\\0\\0\\0\\0)", kIntDefault, kStringDefault},
      {"@Variant(\\0\\0\\0\\n\\0\\xff\\xff\\xff\\xf0)", kIntDefault, std::nullopt},
      {"@Variant(garbage", kIntDefault, std::nullopt},
      {"@ByteArray(12)", kIntDefault, u"12"},
      {"@ByteArray(-D800x)", kIntDefault, u"\xD800x"},
      {"@ByteArray(a b)", kIntDefault, kStringDefault},
      {"@ByteArray(-00e9)", kIntDefault, kStringDefault},
      {"@ByteArray(\\0\\xff)", kIntDefault, kStringDefault},
      {"@Invalid()", kIntDefault, kStringDefault},
      {"@Size(1 2)", kIntDefault, kStringDefault},
      {"@Rect(1 2 3 4)", kIntDefault, kStringDefault},
      {"@Point(1 2", kIntDefault, std::nullopt},
  };
  // QSettings warns about the values of unknown types; they are meant here.
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  int n = 0;
  for (const DamagedValue& c : cases) {
    SCOPED_TRACE(c.text);
    const QString path = Path(QStringLiteral("value%1.ini").arg(n++));
    WriteBytes(path, std::string("[S]\nk=") + c.text + "\n");
    QtProfileStore store(path);
    EXPECT_EQ(store.ReadInt(u"S", u"k", kIntDefault), c.asInt);
    if (c.asString) {
      EXPECT_EQ(store.ReadString(u"S", u"k", kStringDefault), *c.asString);
    }
    EXPECT_EQ(store.EntryNames(u"S"), (std::vector<std::u16string>{u"k"}));
  }
  qInstallMessageHandler(previous);
}

TEST_F(QtProfileStoreTest, ADamagedFileKeepsWhatCanBeReadAndTakesNewWrites) {
  const QString path = Path("profile.ini");
  WriteBytes(path,
             "\xEF\xBB\xBF[View]\n"
             "SideBySide=0\n"
             "Split0Num=12\n"
             "Split1Num=99999999999\n"
             "Split0Denom=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5\n"
             "no equals sign here\n"
             "=value without a key\n"
             "[Dictionary]\n"
             "Name=/d/x.pdb\n"
             "[History_Lost]\n"
             "Count=99999999999\n"
             "Line0=a\n"
             "[History_Many]\n"
             "Count=2000000000\n"
             "Line1=second\n"
             "Line0000000003=padded\n"
             "Line5=fifth\n"
             "[Unclosed section\n"
             "Key=1\n"
             "[]\n"
             "=\n"
             "[[[]]]\n"
             "\x01\x02\x7F\x80\xFE\xFF junk \\\n"
             ";comment\n"
             "[Last]\n"
             "Key=\"unterminated quote\n"
             "Other=1\n");
  {
    QtProfileStore store(path);
    EXPECT_EQ(store.ReadInt(u"View", u"SideBySide", 1), 0);
    EXPECT_EQ(store.ReadInt(u"View", u"Split0Num", 0), 12);
    EXPECT_EQ(store.ReadInt(u"View", u"Split1Num", -1), -1);
    EXPECT_EQ(store.ReadInt(u"View", u"Split0Denom", -1), -1);
    EXPECT_EQ(store.ReadString(u"Dictionary", u"Name", u""), u"/d/x.pdb");
    EXPECT_TRUE(ReadHistory(store, u"Lost").empty());
    EXPECT_EQ(ReadHistory(store, u"Many"), (std::vector<std::u16string>{u"second", u"fifth"}));

    ViewSettings settings;
    settings.LoadSettings(store);
    EXPECT_EQ(settings.sideBySide, 0);
    EXPECT_EQ(settings.split0Num, 12);
    EXPECT_EQ(settings.split1Num, 0);
    EXPECT_EQ(settings.dictionaryPath, u"/d/x.pdb");

    store.WriteString(u"Dictionary", u"Name", u"/d/y.pdb");
    store.WriteInt(u"New", u"Entry", 5);
  }
  const std::unique_ptr<QtProfileStore> store = Reopen(path);
  EXPECT_EQ(store->ReadInt(u"View", u"SideBySide", 1), 0);
  EXPECT_EQ(store->ReadInt(u"View", u"Split0Num", 0), 12);
  EXPECT_EQ(store->ReadString(u"Dictionary", u"Name", u""), u"/d/y.pdb");
  EXPECT_EQ(store->ReadInt(u"New", u"Entry", 0), 5);
  EXPECT_EQ(ReadHistory(*store, u"Many"), (std::vector<std::u16string>{u"second", u"fifth"}));
}

// Deterministic bytes of every value, with a bias toward what the INI reader
// reacts to.
std::string JunkBytes(std::uint32_t seed, std::size_t size) {
  static const char kSyntax[] = "[]=;\"\\\n\r%@,/ \t#(";
  std::string bytes;
  bytes.reserve(size);
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    const std::uint32_t r = state >> 8;
    bytes += (r & 3) == 0 ? kSyntax[(r >> 2) % (sizeof kSyntax - 1)] : static_cast<char>(r >> 4);
  }
  return bytes;
}

TEST_F(QtProfileStoreTest, BinaryJunkIsReadWithoutHarmAndTheFileStaysUsable) {
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    const QString path = Path(QStringLiteral("junk%1.ini").arg(seed));
    WriteBytes(path, "[View]\nSideBySide=0\n" + JunkBytes(seed, 16384));
    {
      QtProfileStore store(path);
      EXPECT_EQ(store.ReadInt(u"View", u"SideBySide", 1), 0);
      const std::u16string sections[] = {u"", u"General", u"View", u"History_x", u"\n", u"["};
      for (const std::u16string& section : sections) {
        for (const std::u16string& name : store.EntryNames(section)) {
          store.ReadInt(section, name, 0);
          store.ReadString(section, name, u"");
        }
      }
      ReadHistory(store, u"x");
      store.WriteInt(u"After", u"Junk", static_cast<std::int32_t>(seed));
    }
    const std::unique_ptr<QtProfileStore> store = Reopen(path);
    EXPECT_EQ(store->ReadInt(u"After", u"Junk", 0), static_cast<std::int32_t>(seed));
    EXPECT_EQ(store->ReadInt(u"View", u"SideBySide", 1), 0);
  }
}

TEST_F(QtProfileStoreTest, AFileOfJunkAloneReadsAsEmpty) {
  for (std::uint32_t seed = 100; seed < 106; ++seed) {
    SCOPED_TRACE(seed);
    const QString path = Path(QStringLiteral("junk%1.ini").arg(seed));
    WriteBytes(path, JunkBytes(seed, 4096));
    QtProfileStore store(path);
    EXPECT_EQ(store.ReadInt(u"View", u"SideBySide", 1), 1);
    EXPECT_EQ(store.ReadString(u"Dictionary", u"Name", u"none"), u"none");
    EXPECT_TRUE(ReadHistory(store, u"x").empty());
  }
}

// ---- the history and the view settings ----

TEST_F(QtProfileStoreTest, HistoriesOfNastyDisplayNamesRoundTripAndStayApart) {
  const QString path = Path("profile.ini");
  const std::vector<std::u16string> names = NastyNames();
  auto historyOf = [](const std::u16string& name, std::size_t i) {
    std::vector<std::u16string> lines = {Numbered("first ", static_cast<int>(i)), u"a\nb=c;#",
                                         u"\xD800 lone"};
    if (!name.empty()) lines.push_back(name);
    return lines;
  };
  {
    QtProfileStore store(path);
    QtProfileStore::Batch batch(store);
    for (std::size_t i = 0; i < names.size(); ++i) WriteHistory(store, names[i], historyOf(names[i], i));
  }
  EXPECT_EQ(CheckWholeProfile(ReadBytes(path)), "");
  const std::unique_ptr<QtProfileStore> store = Reopen(path);
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(ReadHistory(*store, names[i]), historyOf(names[i], i)) << Utf8(names[i]);
}

TEST_F(QtProfileStoreTest, AShorterHistoryReadsBackShorter) {
  const QString path = Path("profile.ini");
  {
    QtProfileStore store(path);
    WriteHistory(store, u"Dict", {u"one", u"two", u"three"});
    WriteHistory(store, u"Dict", {u"newest"});
  }
  EXPECT_EQ(ReadHistory(*Reopen(path), u"Dict"), (std::vector<std::u16string>{u"newest"}));
}

TEST_F(QtProfileStoreTest, NoNameReachesTheViewSection) {
  const QString path = Path("profile.ini");
  ViewSettings saved;
  saved.dictionaryPath = u"/dicts/a.pdb";
  saved.sideBySide = 1;
  saved.split0Num = 10;
  saved.split1Num = 20;
  saved.split0Denom = 100;
  saved.split1Denom = 200;
  const std::u16string attacks[] = {
      u"X]\n[View]\nSideBySide=0",
      u"]\n[View]\nSideBySide=0\n",
      u"\n[View]\nSideBySide=0",
      u"../View",
      u"View",
      u"/View",
      u"View/",
      u"/../View/",
      u"x/../../View",
      u"\\View",
      u"View\\SideBySide",
      u"View/SideBySide",
      u"%56iew",
      u"Dictionary",
      u"../Dictionary/Name",
  };
  // As sections these two are the sections themselves.
  auto isTarget = [](const std::u16string& name) { return name == u"View" || name == u"Dictionary"; };
  {
    QtProfileStore store(path);
    saved.SaveSettings(store);
    QtProfileStore::Batch batch(store);
    for (const std::u16string& name : attacks) {
      WriteHistory(store, name, {u"SideBySide=0", u"[View]\nSplit0Num=0"});
      // Straight at the store too, as sections and as entries.
      if (!isTarget(name)) {
        store.WriteInt(name, u"SideBySide", 0);
        store.WriteString(name, u"Name", u"/elsewhere");
      }
      store.WriteInt(u"Other", name, 0);
      store.WriteInt(u"Dictionary", name, 0);
    }
  }
  const std::string text = ReadBytes(path);
  EXPECT_EQ(CheckWholeProfile(text), "");
  EXPECT_EQ(
      SortedLines(SectionLines(text, "View")),
      SortedLines({"SideBySide=1", "Split0Num=10", "Split1Num=20", "Split0Denom=100", "Split1Denom=200"}))
      << text;
  const std::vector<std::string> lines = Lines(text);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[View]"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[Dictionary]"), 1);

  const std::unique_ptr<QtProfileStore> store = Reopen(path);
  ViewSettings loaded;
  loaded.LoadSettings(*store);
  EXPECT_EQ(loaded.sideBySide, 1);
  EXPECT_EQ(loaded.split0Num, 10);
  EXPECT_EQ(loaded.split1Num, 20);
  EXPECT_EQ(loaded.split0Denom, 100);
  EXPECT_EQ(loaded.split1Denom, 200);
  EXPECT_EQ(loaded.dictionaryPath, u"/dicts/a.pdb");
  EXPECT_EQ(Sorted(store->EntryNames(u"View")),
            Sorted({u"SideBySide", u"Split0Num", u"Split1Num", u"Split0Denom", u"Split1Denom"}));
  for (const std::u16string& name : attacks) {
    EXPECT_EQ(ReadHistory(*store, name),
              (std::vector<std::u16string>{u"SideBySide=0", u"[View]\nSplit0Num=0"}))
        << Utf8(name);
    EXPECT_EQ(store->ReadInt(u"Other", name, 1), 0) << Utf8(name);
    if (!isTarget(name)) {
      EXPECT_EQ(store->ReadInt(name, u"SideBySide", 1), 0) << Utf8(name);
    }
  }
}

TEST_F(QtProfileStoreTest, ViewSettingsRoundTripThroughTheFile) {
  const QString path = Path("profile.ini");
  ViewSettings saved;
  saved.dictionaryPath = u"/home/ü/dicts/a b=c;#[x].pdb";
  saved.sideBySide = 0;
  saved.split0Num = INT32_MIN;
  saved.split1Num = -1;
  saved.split0Denom = INT32_MAX;
  saved.split1Denom = 640;
  {
    QtProfileStore store(path);
    saved.SaveSettings(store);
  }
  ViewSettings loaded;
  loaded.LoadSettings(*Reopen(path));
  EXPECT_TRUE(loaded.loaded);
  EXPECT_EQ(loaded.dictionaryPath, saved.dictionaryPath);
  EXPECT_EQ(loaded.sideBySide, saved.sideBySide);
  EXPECT_EQ(loaded.split0Num, saved.split0Num);
  EXPECT_EQ(loaded.split1Num, saved.split1Num);
  EXPECT_EQ(loaded.split0Denom, saved.split0Denom);
  EXPECT_EQ(loaded.split1Denom, saved.split1Denom);

  ViewSettings fresh;
  QtProfileStore empty(Path("empty.ini"));
  fresh.LoadSettings(empty);
  EXPECT_TRUE(fresh.loaded);
  EXPECT_EQ(fresh.sideBySide, 1);
  EXPECT_EQ(fresh.split0Num, 0);
  EXPECT_EQ(fresh.split1Denom, 0);
  EXPECT_EQ(fresh.dictionaryPath, u"");
}

// ---- durability ----

struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> IdOf(const QString& path) {
  struct stat st;
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

TEST_F(QtProfileStoreTest, EveryWriteReplacesTheFileAndLeavesTheOldOneWhole) {
  const QString path = Path("profile.ini");
  QtProfileStore store(path);
  store.WriteInt(u"View", u"SideBySide", 0);
  store.WriteString(u"Dictionary", u"Name", u"/d/a.pdb");
  const std::string before = ReadBytes(path);
  const std::optional<FileId> first = IdOf(path);
  ASSERT_TRUE(first.has_value());
  // A reader that opened the profile before the write goes on reading the
  // profile as it was.
  const int oldFile = ::open(QFile::encodeName(path).constData(), O_RDONLY);
  ASSERT_GE(oldFile, 0);

  for (int i = 0; i < 5; ++i) {
    store.WriteInt(u"View", u"Split0Num", i);
    const std::optional<FileId> now = IdOf(path);
    ASSERT_TRUE(now.has_value());
    EXPECT_FALSE(*now == *first) << "the file was written in place";
    EXPECT_NE(ReadBytes(path).find("Split0Num=" + std::to_string(i) + "\n"), std::string::npos)
        << "the write did not reach the file";
  }
  std::string old(before.size() + 64, '\0');
  const ssize_t got = ::pread(oldFile, old.data(), old.size(), 0);
  ::close(oldFile);
  ASSERT_GE(got, 0);
  old.resize(static_cast<std::size_t>(got));
  EXPECT_EQ(old, before);
  EXPECT_FALSE(QFile::exists(path + ".lock"));
}

TEST_F(QtProfileStoreTest, ABatchReachesTheFileInOneReplacementWhenItEnds) {
  const QString path = Path("profile.ini");
  QtProfileStore store(path);
  store.WriteInt(u"View", u"SideBySide", 0);
  const std::string before = ReadBytes(path);
  const std::optional<FileId> id = IdOf(path);
  {
    QtProfileStore::Batch batch(store);
    store.WriteInt(u"View", u"Split0Num", 5);
    {
      // The same through the store's interface, nested.
      ProfileWrites inner(store);
      store.WriteString(u"Dictionary", u"Name", u"/d/b.pdb");
    }
    // The inner batch has ended, the outer one has not: nothing written yet,
    // and reads see the writes all the same.
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_TRUE(IdOf(path) == id);
    EXPECT_EQ(store.ReadInt(u"View", u"Split0Num", 0), 5);
    EXPECT_EQ(store.ReadString(u"Dictionary", u"Name", u""), u"/d/b.pdb");
  }
  EXPECT_FALSE(IdOf(path) == id);
  const std::unique_ptr<QtProfileStore> copy = Reopen(path);
  EXPECT_EQ(copy->ReadInt(u"View", u"SideBySide", 1), 0);
  EXPECT_EQ(copy->ReadInt(u"View", u"Split0Num", 0), 5);
  EXPECT_EQ(copy->ReadString(u"Dictionary", u"Name", u""), u"/d/b.pdb");
}

// Forks a child process that runs `work` and exits, with status 0 when the
// work returned true. The child leaves by _exit, so nothing of the test
// framework runs twice.
pid_t StartChild(const std::function<bool()>& work) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::_exit(work() ? 0 : 1);
}

int ExitStatus(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A one-way signal between processes. A process keeps only the end it uses,
// so a wait ends (false) when the other side is gone instead of hanging.
struct Pipe {
  int readEnd = -1;
  int writeEnd = -1;

  bool Open() {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    readEnd = fds[0];
    writeEnd = fds[1];
    return true;
  }
  void KeepReadEnd() { ::close(writeEnd); }
  void KeepWriteEnd() { ::close(readEnd); }
  void CloseBoth() {
    ::close(readEnd);
    ::close(writeEnd);
  }
  bool Send() const { return ::write(writeEnd, "x", 1) == 1; }
  // One byte; false at the end of the pipe.
  bool Wait() const {
    char byte;
    for (;;) {
      const ssize_t n = ::read(readEnd, &byte, 1);
      if (n == 1) return true;
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
  }
  // Until every writer has closed its end.
  void WaitForClose() const {
    while (Wait()) {
    }
  }
};

TEST_F(QtProfileStoreTest, TwoProcessesWritingOneProfileKeepEveryEntryOfBoth) {
  const QString path = Path("shared.ini");
  // First in turns, each write made while the other process's last write is
  // not in this one's copy of the profile, so that every write has to take
  // the other's in; then both at once, as fast as they can.
  constexpr int kInTurns = 20;
  constexpr int kAtOnce = 20;
  Pipe start, aToB, bToA;
  ASSERT_TRUE(start.Open());
  ASSERT_TRUE(aToB.Open());
  ASSERT_TRUE(bToA.Open());

  auto freeRun = [](QtProfileStore& store, const char* who) {
    const std::u16string own = Ascii(Join("Only", who));
    for (int i = kInTurns; i < kInTurns + kAtOnce; ++i) {
      // One section both write to, and one of each process's own.
      store.WriteInt(u"Shared", Numbered(who, i), i);
      store.WriteString(own, Numbered("Line", i), Ascii(Join(who, " line ", std::to_string(i))));
    }
    return true;
  };
  const pid_t a = StartChild([&] {
    start.KeepReadEnd();
    aToB.KeepWriteEnd();
    bToA.KeepReadEnd();
    start.WaitForClose();
    QtProfileStore store(path);
    for (int i = 0; i < kInTurns; ++i) {
      store.WriteInt(u"Shared", Numbered("A", i), i);
      if (!aToB.Send() || !bToA.Wait()) return false;
    }
    return freeRun(store, "A");
  });
  const pid_t b = StartChild([&] {
    start.KeepReadEnd();
    aToB.KeepReadEnd();
    bToA.KeepWriteEnd();
    start.WaitForClose();
    QtProfileStore store(path);
    for (int i = 0; i < kInTurns; ++i) {
      if (!aToB.Wait()) return false;
      store.WriteInt(u"Shared", Numbered("B", i), i);
      if (!bToA.Send()) return false;
    }
    return freeRun(store, "B");
  });
  aToB.CloseBoth();
  bToA.CloseBoth();
  start.CloseBoth();  // both start now
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_EQ(ExitStatus(a), 0);
  EXPECT_EQ(ExitStatus(b), 0);

  EXPECT_EQ(CheckWholeProfile(ReadBytes(path)), "");
  EXPECT_FALSE(QFile::exists(path + ".lock"));
  const std::unique_ptr<QtProfileStore> store = Reopen(path);
  EXPECT_EQ(store->EntryNames(u"Shared").size(), 2u * (kInTurns + kAtOnce));
  for (const char* who : {"A", "B"}) {
    const std::u16string own = Ascii(Join("Only", who));
    EXPECT_EQ(store->EntryNames(own).size(), static_cast<std::size_t>(kAtOnce)) << who;
    for (int i = 0; i < kInTurns + kAtOnce; ++i) {
      EXPECT_EQ(store->ReadInt(u"Shared", Numbered(who, i), -1), i) << who << i;
      if (i >= kInTurns) {
        EXPECT_EQ(store->ReadString(own, Numbered("Line", i), u""),
                  Ascii(Join(who, " line ", std::to_string(i))))
            << who << i;
      }
    }
  }
}

TEST_F(QtProfileStoreTest, AReaderNeverSeesAHalfWrittenProfile) {
  const QString path = Path("profile.ini");
  constexpr int kKept = 150;
  constexpr int kRewrites = 30;
  auto keptValue = [](int i) {
    return std::string(200, static_cast<char>('a' + i % 26)) + std::to_string(i);
  };
  {
    QtProfileStore store(path);
    QtProfileStore::Batch batch(store);
    for (int i = 0; i < kKept; ++i) store.WriteString(u"Keep", Numbered("K", i), Ascii(keptValue(i)));
    store.WriteInt(u"Churn", u"N", 0);
  }
  std::vector<std::string> keptLines;
  for (int i = 0; i < kKept; ++i) keptLines.push_back(Join(Join("K", std::to_string(i)), "=", keptValue(i)));
  keptLines = SortedLines(keptLines);

  Pipe start;
  ASSERT_TRUE(start.Open());
  const pid_t writer = StartChild([&] {
    start.KeepReadEnd();
    start.WaitForClose();
    QtProfileStore store(path);
    for (int i = 1; i <= kRewrites; ++i) {
      store.WriteInt(u"Churn", u"N", i);
      // The file grows and shrinks, so a torn read would show.
      store.WriteString(u"Churn", u"Pad", std::u16string(static_cast<std::size_t>(i * 397 % 3000), u'p'));
    }
    return true;
  });
  start.CloseBoth();
  ASSERT_GT(writer, 0);

  // Reads the profile until the writer is done, and once more after it.
  std::string failure;
  long lastN = 0;
  int snapshots = 0;
  for (bool done = false; failure.empty();) {
    int status = 0;
    const pid_t ended = ::waitpid(writer, &status, WNOHANG);
    if (ended == writer) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      done = true;
    }
    const std::string text = ReadBytes(path);
    ++snapshots;
    failure = CheckWholeProfile(text);
    if (failure.empty()) {
      const std::vector<std::string> kept = SectionLines(text, "Keep");
      if (SortedLines(kept) != keptLines) failure = "the kept entries are not all there";
    }
    if (failure.empty()) {
      const std::vector<std::string> churn = SectionLines(text, "Churn");
      const auto n = std::find_if(churn.begin(), churn.end(),
                                  [](const std::string& l) { return l.rfind("N=", 0) == 0; });
      if (n == churn.end()) {
        failure = "Churn/N is missing";
      } else {
        const long value = std::strtol(n->c_str() + 2, nullptr, 10);
        if (value < lastN)
          failure = "Churn/N went back from " + std::to_string(lastN) + " to " + n->substr(2);
        lastN = value;
      }
    }
    if (done) break;
  }
  if (!failure.empty()) ::waitpid(writer, nullptr, 0);
  EXPECT_EQ(failure, "") << "after " << snapshots << " reads";
  EXPECT_EQ(lastN, kRewrites);
}

// ---- the same file read without Qt (settings/ini_profile.h) ----

// What the window writes, vocari-dict reads: the code page of each file by
// its full path, whatever bytes the path holds, among the other sections.
TEST_F(QtProfileStoreTest, ThePlainReaderReadsWhatTheStoreWrites) {
  const std::vector<std::u16string> paths = {
      u"/usr/lib/vocari/fruit.pdb",
      u"/home/ann/My Dictionaries/Русский словарь.pdb",
      FileNameToUtf16("/media/card/\xE9t\xE9.PDB"),  // Latin-1 bytes: lone surrogates
      u"/a=b;c\"d[e]f\\g%41h,i@j\tk\nl.pdb",
      u"General",
      u"",
  };
  const QString path = Path(QStringLiteral("profile.ini"));
  {
    QtProfileStore store(path);
    QtProfileStore::Batch batch(store);
    store.WriteInt(u"View", u"SideBySide", 0);
    store.WriteString(u"History_Encoding", u"0", u"[Encoding]\n=1250\"");
    for (std::size_t i = 0; i < paths.size(); ++i) {
      store.WriteInt(u"Encoding", paths[i], 1250 + static_cast<std::int32_t>(i));
      store.WriteString(u"Other", paths[i], u"9999");
    }
    store.WriteString(u"Encoding", u"Text", u"1257");
    store.WriteString(u"Encoding", u"Spaced", u" 1257");
    store.WriteString(u"Encoding", u"Listed", u"1257,1258");
    store.WriteString(u"Encoding", u"At", u"@1257");
  }
  const IniProfile profile = IniProfile::Read(path.toStdString());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(Utf8(paths[i]));
    EXPECT_EQ(profile.ReadInt(u"Encoding", paths[i]), 1250 + static_cast<std::int32_t>(i));
  }
  EXPECT_EQ(profile.ReadInt(u"View", u"SideBySide"), 0);
  EXPECT_EQ(profile.ReadInt(u"Encoding", u"/usr/lib/vocari/other.pdb"), std::nullopt);
  // Texts the store wrote read as the store reads them.
  QtProfileStore store(path);
  for (const std::u16string entry : {u"Text", u"Spaced", u"Listed", u"At"}) {
    SCOPED_TRACE(Utf8(entry));
    const std::int32_t qt = store.ReadInt(u"Encoding", entry, INT32_MIN);
    EXPECT_EQ(profile.ReadInt(u"Encoding", entry).value_or(INT32_MIN), qt);
  }
  EXPECT_EQ(profile.ReadInt(u"Encoding", u"Text"), 1257);
}

// The reader's table of hand-written files (settings_test.cpp tests the
// reader against it) holds what QSettings gives.
TEST_F(QtProfileStoreTest, HandWrittenFilesReadAsTheTableOfThePlainReaderSays) {
  int n = 0;
  for (const IniProfileCase& c : IniProfileCases()) {
    SCOPED_TRACE(c.what);
    const QString path = Path(QStringLiteral("case%1.ini").arg(n++));
    WriteBytes(path, IniCaseText(c));
    QtProfileStore store(path);
    const std::int32_t qt = store.ReadInt(u"Encoding", kIniCasePath, INT32_MIN);
    EXPECT_EQ(qt, c.expected.value_or(INT32_MIN));
  }
}

// Files of lines made of INI syntax in any order read alike through
// QSettings and through the plain reader. Lines mostly look like entries, so
// that most files give a value to compare.
TEST_F(QtProfileStoreTest, FilesOfAnySyntaxReadAlikeWithoutQt) {
  const char* const kPieces[] = {"[S]", "[S",    "]",     "[General]", "[s]", "A",      "B",       "=",
                                 "1",   "2",     "-",     "+",         ",",   "\"",     ";",       "\\",
                                 "\n",  "\r",    " ",     "\t",        "%41", "%U0042", "@@",      "@String(",
                                 ")",   "\\x31", "\\061", "\\\n",      "\\q", "x",      "\xC3\xA9"};
  const char* const kKeys[] = {"A", "B", " A", "A ", "%41", "A\t", "\"A\"", "a"};
  std::uint32_t state = 2024;
  const auto next = [&]() {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  const auto piece = [&]() { return std::string(kPieces[next() % (sizeof kPieces / sizeof *kPieces)]); };
  int values = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text = "[S]\n";
    for (std::uint32_t line = next() % 6; line > 0; --line) {
      switch (next() % 4) {
        case 0:  // junk
          for (std::uint32_t k = next() % 6; k > 0; --k) text += piece();
          break;
        case 1:  // a section
          text += next() % 3 == 0 ? "[T]" : "[S]";
          break;
        default:  // an entry
          text += std::string(kKeys[next() % (sizeof kKeys / sizeof *kKeys)]) + "=";
          for (std::uint32_t k = next() % 4; k > 0; --k) text += next() % 2 == 0 ? std::string("1") : piece();
      }
      text += next() % 5 == 0 ? "\r\n" : "\n";
    }
    SCOPED_TRACE(text);
    const QString path = Path(QStringLiteral("random%1.ini").arg(round));
    WriteBytes(path, text);
    QtProfileStore store(path);
    const IniProfile profile = IniProfile::Read(path.toStdString());
    for (const std::u16string entry : {u"A", u"B"}) {
      const std::int32_t qt = store.ReadInt(u"S", entry, INT32_MIN);
      EXPECT_EQ(profile.ReadInt(u"S", entry).value_or(INT32_MIN), qt) << Utf8(entry);
      if (qt != INT32_MIN) ++values;
    }
  }
  // Enough files gave a value that the comparison means something.
  EXPECT_GT(values, 700);
}

// ---- where the profile lives ----

TEST(QtProfileStoreLocation, OrganisationAndApplicationNameTheFileUnderTheConfigFolder) {
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
  const bool hadPrevious = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
  ASSERT_TRUE(qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path())));
  {
    QtProfileStore store(QStringLiteral("VocariTestOrg"), QStringLiteral("profile-app"));
    const QString expected = config.filePath(QStringLiteral("VocariTestOrg/profile-app.conf"));
    // Checked before any write, so that a wrong folder is never written to.
    ASSERT_EQ(store.FileName().toStdString(), expected.toStdString());
    store.WriteInt(u"View", u"SideBySide", 0);
    EXPECT_NE(ReadBytes(expected).find("[View]\nSideBySide=0\n"), std::string::npos);
  }
  if (hadPrevious)
    qputenv("XDG_CONFIG_HOME", previous);
  else
    qunsetenv("XDG_CONFIG_HOME");
}

TEST(QtProfileStoreLocation, TheApplicationNameIsTheProgramFileNameWithoutItsExtension) {
  EXPECT_EQ(QtProfileStore::ApplicationNameFromExecutable().toStdString(), "qt_profile_store_tests");
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"/usr/bin/vocari", "vocari"},
      {"/usr/bin/vocari (deleted)", "vocari"},
      // The name without its extension, the last '.' and what follows.
      {"/opt/My Apps/viewer-2.1", "viewer-2"},
      {"/opt/vocari.AppImage", "vocari"},
      {"/opt/vocari.bin.exe", "vocari.bin"},
      {"/opt/vocari.", "vocari"},
      {"/opt/.vocari", ".vocari"},
      {"/opt/.vocari.sh", ".vocari"},
      {"/opt/v1.2/vocari", "vocari"},
      {"/usr/bin/vocari.old (deleted)", "vocari"},
      {"vocari-dev", "vocari-dev"},
      {"", "vocari"},
      {"/", "vocari"},
      {"/usr/bin/", "vocari"},
      {" (deleted)", "vocari"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QtProfileStore::ApplicationNameFromPath(QString::fromUtf8(c.path)).toStdString(), c.name)
        << c.path;
}

}  // namespace
