// The settings and history store: the view settings and their defaults,
// ScaleSplit's arithmetic, and the lookup history that every open loads and
// every close stores, through a dictionary and an in-memory profile; the
// names the profile file holds, and the profile read without Qt.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "settings/history.h"
#include "settings/ini_profile.h"
#include "settings/profile_names.h"
#include "settings/profile_store.h"
#include "settings/view_settings.h"
#include "tests/dictionary_test_support.h"
#include "tests/support/ini_profile_cases.h"

namespace {

// ---- view settings ----

TEST(ViewSettingsTest, ANewRecordHoldsTheDefaults) {
  const ViewSettings settings;
  EXPECT_EQ(settings.dictionaryPath, u"");
  EXPECT_EQ(settings.sideBySide, 1);
  EXPECT_EQ(settings.split0Num, 0);
  EXPECT_EQ(settings.split1Num, 0);
  EXPECT_EQ(settings.split0Denom, 0);
  EXPECT_EQ(settings.split1Denom, 0);
  EXPECT_FALSE(settings.loaded);
}

TEST(ViewSettingsTest, LoadingAnEmptyProfileGivesTheDefaults) {
  MemoryProfileStore profile;
  ViewSettings settings;
  settings.sideBySide = 0;
  settings.split0Num = 77;
  settings.split1Num = 78;
  settings.split0Denom = 79;
  settings.split1Denom = 80;
  settings.dictionaryPath = u"/old/path.pdb";
  settings.LoadSettings(profile);
  EXPECT_TRUE(settings.loaded);
  EXPECT_EQ(settings.sideBySide, 1);
  EXPECT_EQ(settings.split0Num, 0);
  EXPECT_EQ(settings.split1Num, 0);
  EXPECT_EQ(settings.split0Denom, 0);
  EXPECT_EQ(settings.split1Denom, 0);
  EXPECT_EQ(settings.dictionaryPath, u"");
  // Loading writes nothing, not even the defaults.
  EXPECT_TRUE(profile.Sections().empty());
}

TEST(ViewSettingsTest, SavedSettingsLoadBackAsTheyWere) {
  MemoryProfileStore profile;
  ViewSettings saved;
  saved.sideBySide = 0;
  saved.split0Num = 134;
  saved.split1Num = 90;
  saved.split0Denom = 268;
  saved.split1Denom = 240;
  saved.dictionaryPath = u"/home/user/Словарь.pdb";
  saved.SaveSettings(profile);
  // Under the names an earlier run's profile has them, each of its kind.
  using Section = MemoryProfileStore::Section;
  EXPECT_EQ(profile.Sections(), (std::map<std::u16string, Section>{
                                    {u"View",
                                     {{u"SideBySide", 0},
                                      {u"Split0Num", 134},
                                      {u"Split1Num", 90},
                                      {u"Split0Denom", 268},
                                      {u"Split1Denom", 240}}},
                                    {u"Dictionary", {{u"Name", u"/home/user/Словарь.pdb"}}},
                                }));
  ViewSettings loaded;
  loaded.LoadSettings(profile);
  EXPECT_TRUE(loaded.loaded);
  EXPECT_EQ(loaded.sideBySide, 0);
  EXPECT_EQ(loaded.split0Num, 134);
  EXPECT_EQ(loaded.split1Num, 90);
  EXPECT_EQ(loaded.split0Denom, 268);
  EXPECT_EQ(loaded.split1Denom, 240);
  EXPECT_EQ(loaded.dictionaryPath, saved.dictionaryPath);
}

TEST(ViewSettingsTest, StoredSplitIntegersAreTakenAsTheyAre) {
  MemoryProfileStore profile;
  profile.WriteInt(u"View", u"Split0Num", -5);
  profile.WriteInt(u"View", u"Split1Denom", INT32_MIN);
  ViewSettings settings;
  settings.LoadSettings(profile);
  EXPECT_EQ(settings.split0Num, -5);
  EXPECT_EQ(settings.split1Denom, INT32_MIN);
}

// The layout knows two arrangements: whatever else is stored reads as side
// by side, and the next save writes that back.
TEST(ViewSettingsTest, AnArrangementOtherThanZeroOrOneReadsAsSideBySide) {
  const struct {
    std::int32_t stored, loaded;
  } cases[] = {{0, 0}, {1, 1}, {7, 1}, {2, 1}, {-1, 1}, {INT32_MIN, 1}, {INT32_MAX, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    MemoryProfileStore profile;
    profile.WriteInt(u"View", u"SideBySide", c.stored);
    ViewSettings settings;
    settings.LoadSettings(profile);
    EXPECT_EQ(settings.sideBySide, c.loaded);
    settings.SaveSettings(profile);
    EXPECT_EQ(profile.ReadInt(u"View", u"SideBySide", -99), c.loaded);
  }
  // Text that is no number reads as the default, side by side.
  MemoryProfileStore profile;
  profile.WriteString(u"View", u"SideBySide", u"sideways");
  ViewSettings settings;
  settings.LoadSettings(profile);
  EXPECT_EQ(settings.sideBySide, 1);
}

TEST(ScaleSplitTest, ScalesInSixtyFourBitsAndTruncatesTowardZero) {
  const struct {
    std::int32_t extent, num, denom, expected;
  } cases[] = {
      {268, 134, 320, 112},  // 35 912 / 320 = 112.2
      {320, 134, 268, 160},
      {268, 134, 268, 134},
      {100, 3, 7, 42},
      {-268, 134, 320, -112},  // toward zero, not -113
      {268, -134, 320, -112},
      {268, 134, -320, -112},
      {-268, -134, 320, 112},
      {240, 500, 240, 500},                              // beyond the window: not clamped
      {2000000000, 2000000000, 2000000000, 2000000000},  // the product needs 64 bits
      {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
      {INT32_MAX, INT32_MAX, 1, 1},   // (2^31 - 1)^2 = 2^62 - 2^32 + 1: its low 32 bits
      {INT32_MIN, INT32_MIN, 1, 0},   // 2^62
      {INT32_MIN, 1, -1, INT32_MIN},  // 2^31 wraps to -2^31
      {INT32_MIN, INT32_MIN, -1, 0},
      {0, 1234, 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.extent << " * " << c.num << " / " << c.denom);
    EXPECT_EQ(ScaleSplit(c.extent, c.num, c.denom), c.expected);
  }
}

// ---- the history, through a dictionary ----

class HistoryTest : public DictionaryFileTest {
 protected:
  void SetUp() override {
    TestDictionary fruit = FruitDictionary();
    m_fruit = Write(fruit, "fruit.pdb");
    fruit.name = "Other";
    m_other = Write(fruit, "other.pdb");
    fruit.name = "Fruit";
    m_twin = Write(fruit, "twin.pdb");
  }

  static std::u16string Line(int i) {
    const std::string name = "Line" + std::to_string(i);
    return std::u16string(name.begin(), name.end());
  }
  // What the profile holds for a section, as "entry=value" strings.
  static std::vector<std::string> Stored(const MemoryProfileStore& profile, const std::u16string& section) {
    std::vector<std::string> out;
    const auto it = profile.Sections().find(section);
    if (it == profile.Sections().end()) return out;
    for (const auto& [entry, value] : it->second) {
      const std::string text = std::holds_alternative<std::int32_t>(value)
                                   ? std::to_string(std::get<std::int32_t>(value))
                                   : Utf16ToUtf8(std::get<std::u16string>(value));
      out.push_back(Utf16ToUtf8(entry) + "=" + text);
    }
    return out;
  }

  std::string m_fruit, m_other, m_twin;
};

TEST_F(HistoryTest, OpenLoadsTheHistoryOfItsDisplayName) {
  const struct {
    const char* name;
    std::function<void(MemoryProfileStore&)> store;
    std::vector<std::u16string> expected;
  } cases[] = {
      {"nothing stored", [](MemoryProfileStore&) {}, {}},
      {"two lines, newest first",
       [](MemoryProfileStore& p) {
         p.WriteInt(u"History_Fruit", u"Count", 2);
         p.WriteString(u"History_Fruit", u"Line0", u"fig");
         p.WriteString(u"History_Fruit", u"Line1", u"apple");
       },
       {u"fig", u"apple"}},
      {"Count 3, Line1 empty",
       [](MemoryProfileStore& p) {
         p.WriteInt(u"History_Fruit", u"Count", 3);
         p.WriteString(u"History_Fruit", u"Line0", u"date");
         p.WriteString(u"History_Fruit", u"Line1", u"");
         p.WriteString(u"History_Fruit", u"Line2", u"band");
       },
       {u"date", u"band"}},
      {"Count 5, two lines",
       [](MemoryProfileStore& p) {
         p.WriteInt(u"History_Fruit", u"Count", 5);
         p.WriteString(u"History_Fruit", u"Line0", u"date");
         p.WriteString(u"History_Fruit", u"Line1", u"band");
       },
       {u"date", u"band"}},
      {"lines beyond Count are not read",
       [](MemoryProfileStore& p) {
         p.WriteInt(u"History_Fruit", u"Count", 1);
         p.WriteString(u"History_Fruit", u"Line0", u"date");
         p.WriteString(u"History_Fruit", u"Line1", u"band");
       },
       {u"date"}},
      {"Count 0 or less reads nothing",
       [](MemoryProfileStore& p) {
         p.WriteInt(u"History_Fruit", u"Count", -3);
         p.WriteString(u"History_Fruit", u"Line0", u"date");
       },
       {}},
      {"lines without Count",
       [](MemoryProfileStore& p) { p.WriteString(u"History_Fruit", u"Line0", u"date"); },
       {}},
      {"other names are no lines",
       [](MemoryProfileStore& p) {
         p.WriteInt(u"History_Fruit", u"Count", 3);
         p.WriteString(u"History_Fruit", u"Line01", u"zero one");
         p.WriteString(u"History_Fruit", u"line1", u"lower case");
         p.WriteString(u"History_Fruit", u"Line-1", u"minus one");
         p.WriteString(u"History_Fruit", u"Line 2", u"space");
         p.WriteString(u"History_Fruit", u"Line2", u"two");
       },
       {u"two"}},
      {"another dictionary's section",
       [](MemoryProfileStore& p) {
         p.WriteInt(u"History_Other", u"Count", 1);
         p.WriteString(u"History_Other", u"Line0", u"other");
       },
       {}},
      {"Line10 comes after Line9",
       [](MemoryProfileStore& p) {
         p.WriteInt(u"History_Fruit", u"Count", 12);
         for (int i = 0; i < 12; ++i)
           p.WriteString(u"History_Fruit", Line(i), u"w" + Utf8ToUtf16(std::to_string(i)));
       },
       {u"w0", u"w1", u"w2", u"w3", u"w4", u"w5", u"w6", u"w7", u"w8", u"w9", u"w10", u"w11"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryProfileStore profile;
    c.store(profile);
    CDictionary d(Cp(1252), &profile);
    d.m_history = {u"left over"};
    ASSERT_TRUE(d.Open(m_fruit));
    EXPECT_EQ(d.m_history, c.expected);
  }
}

TEST_F(HistoryTest, CloseStoresTheHistoryOnceAndOnlyWhenOpen) {
  MemoryProfileStore profile;
  {
    CDictionary d(Cp(1252), &profile);
    d.Close();  // never opened: nothing
    EXPECT_EQ(profile.WriteCount(), 0u);
    ASSERT_TRUE(d.Open(m_fruit));
    EXPECT_EQ(profile.WriteCount(), 0u);  // opening writes nothing
    d.m_history = {u"cherry", u"band"};
    d.Close();
    EXPECT_EQ(Stored(profile, u"History_Fruit"),
              (std::vector<std::string>{"Count=2", "Line0=cherry", "Line1=band"}));
    const std::size_t writes = profile.WriteCount();
    d.Close();
    EXPECT_EQ(profile.WriteCount(), writes);
    // Closed, the history stays as it was; a later open replaces it.
    EXPECT_EQ(d.m_history, (std::vector<std::u16string>{u"cherry", u"band"}));
    ASSERT_TRUE(d.Open(m_fruit));
    EXPECT_EQ(d.m_history, (std::vector<std::u16string>{u"cherry", u"band"}));
    d.m_history = {u"fig"};
  }
  // The destructor closes, and so stores.
  EXPECT_EQ(Stored(profile, u"History_Fruit"),
            (std::vector<std::string>{"Count=1", "Line0=fig", "Line1=band"}));
}

TEST_F(HistoryTest, OpeningAnotherFileStoresTheFirstsHistoryEvenWhenTheOpenFails) {
  for (const bool secondOpens : {true, false}) {
    SCOPED_TRACE(secondOpens ? "second opens" : "second fails");
    MemoryProfileStore profile;
    profile.WriteInt(u"History_Other", u"Count", 1);
    profile.WriteString(u"History_Other", u"Line0", u"from other");
    CDictionary d(Cp(1252), &profile);
    ASSERT_TRUE(d.Open(m_fruit));
    d.m_history = {u"apple"};
    EXPECT_EQ(d.Open(secondOpens ? m_other : m_dir.File("missing.pdb")), secondOpens);
    EXPECT_EQ(Stored(profile, u"History_Fruit"), (std::vector<std::string>{"Count=1", "Line0=apple"}));
    if (secondOpens) {
      EXPECT_EQ(d.m_history, (std::vector<std::u16string>{u"from other"}));
    } else {
      // Nothing more is written by the failed open or a close after it.
      const std::size_t writes = profile.WriteCount();
      d.Close();
      EXPECT_EQ(profile.WriteCount(), writes);
    }
  }
}

TEST_F(HistoryTest, AShorterHistoryLeavesTheOldLinesBehindUnread) {
  MemoryProfileStore profile;
  profile.WriteInt(u"History_Fruit", u"Count", 5);
  for (int i = 0; i < 5; ++i)
    profile.WriteString(u"History_Fruit", Line(i), u"old" + Utf8ToUtf16(std::to_string(i)));
  CDictionary d(Cp(1252), &profile);
  ASSERT_TRUE(d.Open(m_fruit));
  ASSERT_EQ(d.m_history.size(), 5u);
  d.m_history = {u"new0", u"new1"};
  d.Close();
  EXPECT_EQ(Stored(profile, u"History_Fruit"),
            (std::vector<std::string>{"Count=2", "Line0=new0", "Line1=new1", "Line2=old2", "Line3=old3",
                                      "Line4=old4"}));
  ASSERT_TRUE(d.Open(m_fruit));
  EXPECT_EQ(d.m_history, (std::vector<std::u16string>{u"new0", u"new1"}));
}

TEST_F(HistoryTest, DictionariesWithOneDisplayNameShareOneHistory) {
  MemoryProfileStore profile;
  CDictionary first(Cp(1252), &profile), second(Cp(1252), &profile);
  ASSERT_TRUE(first.Open(m_fruit));
  ASSERT_TRUE(second.Open(m_twin));
  first.m_history = {u"first"};
  second.m_history = {u"second", u"more"};
  second.Close();
  first.Close();  // closed last: wins
  EXPECT_EQ(Stored(profile, u"History_Fruit"),
            (std::vector<std::string>{"Count=1", "Line0=first", "Line1=more"}));
  ASSERT_TRUE(second.Open(m_twin));
  EXPECT_EQ(second.m_history, (std::vector<std::u16string>{u"first"}));
}

TEST_F(HistoryTest, TheSectionIsTheDisplayNameUnchanged) {
  const struct {
    std::string field;
    int codePage;
    std::u16string section;
  } cases[] = {
      {"a\\b/c=d [e]", 1252, u"History_a\\b/c=d [e]"},
      {"", 1252, u"History_"},
      {"\xD1\xEB\xEE\xE2\xE0\xF0\xFC", 1251, u"History_Словарь"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.section));
    TestDictionary dictionary = FruitDictionary();
    dictionary.name = c.field;
    const std::string path = Write(dictionary, "named.pdb");
    MemoryProfileStore profile;
    profile.WriteInt(c.section, u"Count", 1);
    profile.WriteString(c.section, u"Line0", u"stored");
    CDictionary d(Cp(c.codePage), &profile);
    ASSERT_TRUE(d.Open(path));
    EXPECT_EQ(d.m_history, (std::vector<std::u16string>{u"stored"}));
    d.m_history = {u"again", u"more"};
    d.Close();
    EXPECT_EQ(Stored(profile, c.section), (std::vector<std::string>{"Count=2", "Line0=again", "Line1=more"}));
    EXPECT_EQ(HistorySection(
                  CDictionary::DisplayName(ParsePdbHeader(MakeBytes(dictionary).data()), Cp(c.codePage))),
              c.section);
  }
}

TEST_F(HistoryTest, AHugeCountReadsOnlyTheLinesThere) {
  // Counts the entries read, so that a load that walked the count (two
  // billion reads) shows as such whatever the machine's speed.
  class CountingStore : public MemoryProfileStore {
   public:
    std::u16string ReadString(const std::u16string& section, const std::u16string& entry,
                              const std::u16string& defaultValue) override {
      ++reads;
      return MemoryProfileStore::ReadString(section, entry, defaultValue);
    }
    long reads = 0;
  };
  CountingStore profile;
  profile.WriteInt(u"History_Fruit", u"Count", 2000000000);
  profile.WriteString(u"History_Fruit", u"Line0", u"first");
  profile.WriteString(u"History_Fruit", u"Line7", u"seventh");
  profile.WriteString(u"History_Fruit", u"Line1999999999", u"last");
  profile.WriteString(u"History_Fruit", u"Line2000000000", u"beyond");
  CDictionary d(Cp(1252), &profile);
  ASSERT_TRUE(d.Open(m_fruit));
  EXPECT_EQ(d.m_history, (std::vector<std::u16string>{u"first", u"seventh", u"last"}));
  // The lines the section holds, not every number below the count.
  EXPECT_LE(profile.reads, 4);
}

// Without a profile the history lives only while the dictionary is open:
// each open starts it empty, and a close stores it nowhere and leaves it as
// it was, as a close with a profile does.
TEST_F(HistoryTest, WithoutAProfileNothingIsReadOrWritten) {
  CDictionary d(Cp(1252));
  d.m_history = {u"kept"};
  ASSERT_TRUE(d.Open(m_fruit));
  EXPECT_TRUE(d.m_history.empty());
  d.m_history = {u"dropped"};
  d.Close();
  EXPECT_FALSE(d.IsOpen());
  EXPECT_EQ(d.m_history, (std::vector<std::u16string>{u"dropped"}));
  ASSERT_TRUE(d.Open(m_fruit));
  EXPECT_TRUE(d.m_history.empty());
}

// ---- the in-memory profile ----

TEST(MemoryProfileStoreTest, AbsentEntriesReadAsTheirDefault) {
  MemoryProfileStore profile;
  EXPECT_EQ(profile.ReadInt(u"View", u"SideBySide", 1), 1);
  EXPECT_EQ(profile.ReadString(u"Dictionary", u"Name", u"none"), u"none");
  profile.WriteInt(u"View", u"Other", 3);
  EXPECT_EQ(profile.ReadInt(u"View", u"SideBySide", -4), -4);
  EXPECT_EQ(profile.ReadInt(u"view", u"Other", 9), 9);  // names keep their case
  EXPECT_TRUE(profile.EntryNames(u"Absent").empty());
  EXPECT_EQ(profile.EntryNames(u"View"), (std::vector<std::u16string>{u"Other"}));
}

// ---- the names in the profile file ----

TEST(ProfileNamesTest, EveryNameHasOneKeyAndComesBack) {
  const struct {
    std::u16string name;
    std::string key;
  } cases[] = {
      {u"View", "View"},
      {u"Side_By_Side9", "Side_By_Side9"},
      {u"", "-"},
      {u"-", "-002D"},
      {u"My Dict", "My-0020Dict"},
      {u"/a.pdb", "-002Fa-002Epdb"},
      {u"é", "-00E9"},
      {u"\xDC80", "-DC80"},  // a lone surrogate: a file name byte that is not UTF-8
      {u"General", "-0047eneral"},
      {u"gEnErAl", "-0067EnErAl"},
      {u"generals", "generals"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(EncodeProfileName(c.name), c.key);
    EXPECT_EQ(DecodeProfileName(std::u16string(c.key.begin(), c.key.end())), c.name);
  }
  // Keys that no name gives.
  for (const std::u16string key : {u"", u"-0041", u"-00e9", u"-00E", u"a b", u"-002", u"--"}) {
    EXPECT_FALSE(DecodeProfileName(key)) << std::string(key.begin(), key.end());
  }
}

// ---- the profile read without Qt ----

class IniProfileTest : public ::testing::Test {
 protected:
  std::string WriteProfile(const std::string& text, const std::string& name = "vocari.conf") {
    const std::string path = m_dir.File(name);
    std::ofstream file(path, std::ios::binary);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    EXPECT_TRUE(file.good());
    return path;
  }
  TempDir m_dir;
};

// The table's expectations are QSettings' own (qt_profile_store_test.cpp
// reads the same files through the window's store).
TEST_F(IniProfileTest, ReadsEntriesAsQSettingsDoes) {
  for (const IniProfileCase& c : IniProfileCases()) {
    SCOPED_TRACE(c.what);
    const std::string text = IniCaseText(c);
    EXPECT_EQ(IniProfile::Parse(text).ReadInt(u"Encoding", kIniCasePath), c.expected);
    EXPECT_EQ(IniProfile::Read(WriteProfile(text)).ReadInt(u"Encoding", kIniCasePath), c.expected);
  }
}

TEST_F(IniProfileTest, WhatCannotBeReadIsAnEmptyProfile) {
  const std::string good = "[Encoding]\n" + EncodeProfileName(u"/d.pdb") + "=1251\n";
  ASSERT_EQ(IniProfile::Read(WriteProfile(good)).ReadInt(u"Encoding", u"/d.pdb"), 1251);
  // Missing, a folder, a FIFO (never waited on for a writer).
  EXPECT_EQ(IniProfile::Read(m_dir.File("missing.conf")).Size(), 0u);
  EXPECT_EQ(IniProfile::Read(m_dir.Path()).Size(), 0u);
  const std::string fifo = m_dir.File("fifo.conf");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(IniProfile::Read(fifo).Size(), 0u);
  // Not readable (unless root, whom permissions do not stop).
  const std::string locked = WriteProfile(good, "locked.conf");
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  if (::geteuid() != 0) {
    EXPECT_EQ(IniProfile::Read(locked).Size(), 0u);
  }
  // Up to the bound the file is read; past it, not at all.
  std::string big = good + "[View]\nX=";
  big += std::string(kMaxIniProfileBytes - big.size() - 1, 'x') + "\n";
  ASSERT_EQ(big.size(), kMaxIniProfileBytes);
  EXPECT_EQ(IniProfile::Read(WriteProfile(big, "big.conf")).ReadInt(u"Encoding", u"/d.pdb"), 1251);
  big.insert(big.size() - 1, "x");
  EXPECT_EQ(IniProfile::Read(WriteProfile(big, "big.conf")).Size(), 0u);
}

TEST(IniProfilePathTest, FollowsXdgConfigHomeThenHome) {
  const auto path = [](const char* config, const char* home) {
    const auto set = [](const char* name, const char* value) {
      if (value != nullptr) {
        ::setenv(name, value, 1);
      } else {
        ::unsetenv(name);
      }
    };
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    const std::string savedConfig = oldConfig ? oldConfig : "", savedHome = oldHome ? oldHome : "";
    set("XDG_CONFIG_HOME", config);
    set("HOME", home);
    std::string result = IniProfile::UserProfilePath("Kelvo", "vocari");
    set("XDG_CONFIG_HOME", oldConfig ? savedConfig.c_str() : nullptr);
    set("HOME", oldHome ? savedHome.c_str() : nullptr);
    return result;
  };
  EXPECT_EQ(path("/x/config", "/home/ann"), "/x/config/Kelvo/vocari.conf");
  EXPECT_EQ(path("/x/config/", "/home/ann"), "/x/config/Kelvo/vocari.conf");
  EXPECT_EQ(path("rel", "/home/ann"), "rel/Kelvo/vocari.conf");
  EXPECT_EQ(path("", "/home/ann"), "/home/ann/.config/Kelvo/vocari.conf");
  EXPECT_EQ(path(nullptr, "/home/ann"), "/home/ann/.config/Kelvo/vocari.conf");
  EXPECT_EQ(path(nullptr, nullptr), "/.config/Kelvo/vocari.conf");
}

}  // namespace
