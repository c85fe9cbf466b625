// vocari-dict export: the text pieces the commands share, the pieces of the
// three formats, the writers byte for byte, what they leave on disk when they
// succeed and when they do not, and the command on dictionaries written with
// arj-compressed pages, read back by our own source readers, by Debian's sdcv
// and by dictd.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/export_formats.h"
#include "cli/sources.h"
#include "cli/text.h"
#include "dictionary/dictionary.h"
#include "platform/code_page.h"
#include "tests/support/arj_tool.h"
#include "tests/support/dictionary_fixture.h"
#include "tests/support/file_helpers.h"
#include "tests/support/spawn.h"

namespace {

std::string BigEndian32(std::uint32_t v) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
  return out;
}

bool SameEntries(const std::vector<DictEntry>& got, const std::vector<DictEntry>& expected) {
  if (got.size() != expected.size()) return false;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i].headword != expected[i].headword || got[i].article != expected[i].article) return false;
  }
  return true;
}

std::string Show(const std::vector<DictEntry>& entries) {
  std::string out;
  for (const DictEntry& e : entries) out += "[" + e.headword + "] -> [" + e.article + "]\n";
  return out;
}

// ---- the pieces ----

TEST(ExportPieces, EscapesTsvFields) {
  const struct {
    const char* name;
    std::string_view text, escaped;
  } cases[] = {
      {"plain", "a round fruit", "a round fruit"},
      {"empty", "", ""},
      {"LF", "one\ntwo", "one\\ntwo"},
      {"CR LF", "one\r\ntwo", "one\\ntwo"},
      {"lone CR", "one\rtwo", "one\\ntwo"},
      {"CR CR LF", "a\r\r\nb", "a\\n\\nb"},
      {"TAB", "a\tb", "a\\tb"},
      {"backslash", "a\\b", "a\\\\b"},
      {"backslash before n", "\\n", "\\\\n"},
      {"final LF", "end\n", "end\\n"},
      {"UTF-8", "Äpfel\tÖl", "Äpfel\\tÖl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeTsvField(c.text), c.escaped);
  }
}

TEST(ExportPieces, NormalizesLineBreaks) {
  const struct {
    std::string_view text, normalized;
  } cases[] = {
      {"a\nb", "a\nb"}, {"a\r\nb", "a\nb"}, {"a\rb", "a\nb"}, {"a\r\r\nb", "a\n\nb"},
      {"\r", "\n"},     {"\n\r", "\n\n"},   {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(NormalizeLineBreaks(c.text), c.normalized);
  }
}

TEST(CliText, QuotesTextForMessages) {
  const std::string sixty(60, 'a');
  const struct {
    std::string text, quoted;
  } cases[] = {
      {"", "\"\""},
      {"apple", "\"apple\""},
      {sixty, "\"" + sixty + "\""},
      {sixty + "b", "\"" + sixty + "...\""},
      {std::string(59, 'a') + "\xC3\xA9", "\"" + std::string(59, 'a') + "...\""},  // é not cut in two
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Quoted(c.text), c.quoted);
  }
}

TEST(CliText, NamesTheBaseOfAPath) {
  const struct {
    std::string path;
    std::vector<std::string_view> extensions;
    std::string base;
  } cases[] = {
      {"words.pdb", {}, "words.pdb"},
      {"in/words.pdb", {".pdb"}, "words"},
      {"/a/b/words.index", {".index", ".ifo"}, "words"},
      {"words.ifo.index", {".index", ".ifo"}, "words.ifo"},  // the first that fits, once
      {"dir/.pdb", {".pdb"}, ".pdb"},                        // never the whole name
      {"dir/", {".pdb"}, ""},
      {"words.PDB", {".pdb"}, "words.PDB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(BaseName(c.path, c.extensions), c.base);
  }
}

TEST(ExportPieces, WritesDictdNumbers) {
  // Base 64, most significant digit first: 12345 = 3 * 4096 + 0 * 64 + 57,
  // the digits D, A and 5.
  const struct {
    std::uint64_t value;
    const char* digits;
  } cases[] = {
      {0, "A"},
      {1, "B"},
      {25, "Z"},
      {26, "a"},
      {51, "z"},
      {52, "0"},
      {61, "9"},
      {62, "+"},
      {63, "/"},
      {64, "BA"},
      {4095, "//"},
      {4096, "BAA"},
      {12345, "DA5"},
      {0xFFFFFFFF, "D/////"},
      {UINT64_MAX, "P//////////"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(DictdNumber(c.value), c.digits);
  }
}

TEST(ExportPieces, ComparesWordsAsStardict) {
  const struct {
    std::string_view a, b;
    int sign;
  } cases[] = {
      {"apple", "apple", 0},
      {"Apple", "apple", -1},  // equal folded, then 'A' < 'a'
      {"apple", "Apple", 1},
      {"apple", "Banana", -1},  // folded: a < b, although 'B' < 'a' in bytes
      {"Banana", "apple", 1},
      {"_under", "apple", -1},  // '_' < 'a' once folded, although '_' > 'A'
      {"_under", "Apple", -1},
      {"app", "apple", -1},
      {"apple", "app", 1},
      {"zebra", "\xC3\x84rger", -1},        // bytes past ASCII compare unsigned
      {"\xC3\xA4rger", "\xC3\x84rger", 1},  // not folded: 0xA4 > 0x84
      {"", "a", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + std::string(c.b));
    const int got = StardictCompare(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.sign);
  }
}

TEST(ExportPieces, FoldsDictdKeys) {
  const struct {
    const char* name;
    std::string_view word, key;
  } cases[] = {
      {"ASCII", "Apple Pie", "apple pie"},
      {"punctuation kept", "X-Ray's", "x-ray's"},
      {"Latin-1 letters", "\xC3\x84rger \xC3\x96L", "\xC3\xA4rger \xC3\xB6l"},
      {"Cyrillic", "\xD0\xAF\xD0\x91", "\xD1\x8F\xD0\xB1"},  // ЯБ -> яб
      {"Greek", "\xCE\xA9mega", "\xCF\x89mega"},             // Ω -> ω
      {"already folded", "\xD1\x8F", "\xD1\x8F"},
      {"invalid bytes kept",
       "A\xFF"
       "B",
       "a\xFF"
       "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DictdSortKey(c.word), c.key);
  }
}

TEST(ExportPieces, KeysWordsAsDictdCompares) {
  const struct {
    std::string_view word;
    bool allChars;
    std::string_view key;
  } cases[] = {
      {"X-Ray's", true, "x-ray's"},
      {"X-Ray's", false, "xrays"},
      {"\xE2\x80\xA6 and a half", false, " and a half"},  // … is punctuation
      {"M\xC3\xBCller, Hans", false, "m\xC3\xBCller hans"},
      {"\xD0\xAF-\xD0\x91", false, "\xD1\x8F\xD0\xB1"},
      {"1-2", true, "1-2"},
      {"$", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word) + (c.allChars ? " (all characters)" : ""));
    EXPECT_EQ(DictdKey(c.word, c.allChars), c.key);
  }
}

TEST(ExportPieces, CleansDictdHeadwords) {
  EXPECT_EQ(DictdHeadword("a\tb\nc\rd"), "a b c d");
  EXPECT_EQ(DictdHeadword("plain"), "plain");
}

TEST(ExportPieces, NamesOutputBases) {
  const struct {
    ExportFormat format;
    const char* output;
    const char* base;
  } cases[] = {
      {ExportFormat::Stardict, "out/words", "out/words"},
      {ExportFormat::Stardict, "out/words.ifo", "out/words"},
      {ExportFormat::Stardict, "out/.ifo", "out/.ifo"},
      {ExportFormat::Stardict, "words.index", "words.index"},
      {ExportFormat::Dictd, "words.index", "words"},
      {ExportFormat::Dictd, "words.ifo", "words.ifo"},
      {ExportFormat::Tsv, "words.ifo", "words.ifo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(OutputBase(c.format, c.output), c.base);
  }
}

TEST(ExportPieces, ParsesFormatNames) {
  EXPECT_EQ(ParseExportFormat("tsv"), ExportFormat::Tsv);
  EXPECT_EQ(ParseExportFormat("stardict"), ExportFormat::Stardict);
  EXPECT_EQ(ParseExportFormat("dictd"), ExportFormat::Dictd);
  for (const char* name : {"", "TSV", "xdxf", "stardict "}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ParseExportFormat(name));
  }
}

// ---- the writers ----

class WriterTest : public ::testing::Test {
 protected:
  std::unique_ptr<ExportWriter> Make(ExportFormat format, const std::string& name,
                                     ExportInfo info = {"Fruit", "From fruit.pdb."}) {
    std::string error;
    auto writer = MakeExportWriter(format, m_dir.File(name), info, error);
    EXPECT_TRUE(writer) << error;
    return writer;
  }

  // Writes the entries and finishes; false on the first failure.
  static bool WriteAll(ExportWriter& writer, const std::vector<DictEntry>& entries) {
    for (const DictEntry& e : entries) {
      if (!writer.Add(e)) return false;
    }
    return writer.Finish();
  }

  TempDir m_dir;
};

// In the dictionary's order, with the things the formats treat specially.
const std::vector<DictEntry> kEntries = {
    {"banana", "a long fruit\n"},  // 0: an article with a final LF
    {"Apple", "upper"},            // 1
    {"apple", "apple\npie"},       // 2: the first line repeats the headword
    {"_under", "score"},           // 3
    {"apple", "again"},            // 4: a duplicate
    {"\xC3\x84rger", "trouble"},   // 5: Ärger
    {"tab\there", "a\tb\\c"},      // 6
    {"empty", ""},                 // 7
};

TEST_F(WriterTest, WritesTsvLines) {
  auto writer = Make(ExportFormat::Tsv, "fruit.tsv");
  ASSERT_TRUE(writer);
  ASSERT_TRUE(WriteAll(*writer, kEntries)) << writer->Error();
  EXPECT_EQ(ReadAll(m_dir.File("fruit.tsv")),
            "banana\ta long fruit\\n\n"
            "Apple\tupper\n"
            "apple\tapple\\npie\n"
            "_under\tscore\n"
            "apple\tagain\n"
            "\xC3\x84rger\ttrouble\n"
            "tab\\there\ta\\tb\\\\c\n"
            "empty\t\n");
  EXPECT_TRUE(writer->Warnings().empty());
}

TEST_F(WriterTest, WritesStardictFiles) {
  auto writer = Make(ExportFormat::Stardict, "fruit");
  ASSERT_TRUE(writer);
  ASSERT_TRUE(WriteAll(*writer, kEntries)) << writer->Error();

  // The articles in the dictionary's order, nothing between them.
  std::string dict;
  std::vector<std::uint32_t> offsets;
  for (const DictEntry& e : kEntries) {
    offsets.push_back(static_cast<std::uint32_t>(dict.size()));
    dict += e.article;
  }
  EXPECT_EQ(ReadAll(m_dir.File("fruit.dict")), dict);

  // The words in StarDict's order: '_' before letters, letters folded,
  // "Apple" before "apple", the two "apple" in the dictionary's order, bytes
  // past ASCII last.
  const std::size_t order[] = {3, 1, 2, 4, 0, 7, 6, 5};
  std::string idx;
  for (std::size_t i : order) {
    idx += kEntries[i].headword;
    idx += '\0';
    idx += BigEndian32(offsets[i]);
    idx += BigEndian32(static_cast<std::uint32_t>(kEntries[i].article.size()));
  }
  EXPECT_EQ(ReadAll(m_dir.File("fruit.idx")), idx);

  EXPECT_EQ(ReadAll(m_dir.File("fruit.ifo")),
            "StarDict's dict ifo file\n"
            "version=2.4.2\n"
            "wordcount=8\n"
            "idxfilesize=" +
                std::to_string(idx.size()) +
                "\n"
                "bookname=Fruit\n"
                "sametypesequence=m\n"
                "description=From fruit.pdb.\n");
}

TEST_F(WriterTest, WritesDictdFiles) {
  const std::vector<DictEntry> entries = {
      {"banana", "a long fruit\n"}, {"Apple", "upper"},    {"apple", "apple\npie"},
      {"\xC3\x84rger", "trouble"},  {"tab\there", "a\tb"},
  };
  auto writer = Make(ExportFormat::Dictd, "fruit");
  ASSERT_TRUE(writer);
  ASSERT_TRUE(WriteAll(*writer, entries)) << writer->Error();
  // The header entries, then "headword LF article LF" for every entry.
  EXPECT_EQ(ReadAll(m_dir.File("fruit.dict")),
            "00-database-allchars\n"
            "00-database-info\nFruit\n\nFrom fruit.pdb.\n"
            "00-database-short\nFruit\n"
            "00-database-url\nunknown\n"
            "00-database-utf8\n"
            "banana\na long fruit\n\n"
            "Apple\nupper\n"
            "apple\napple\npie\n"
            "\xC3\x84rger\ntrouble\n"
            "tab here\na\tb\n");
  // Offsets and lengths of the pieces above: 00-database-allchars at 0 (A),
  // 21 bytes (V); banana at 121 (B+), 21 bytes (V); and so on. Folded keys
  // first, the headword after them when it differs.
  EXPECT_EQ(ReadAll(m_dir.File("fruit.index")),
            "00-database-allchars\tA\tV\n"
            "00-database-info\tV\to\n"
            "00-database-short\t9\tY\n"
            "00-database-url\tBV\tY\n"
            "00-database-utf8\tBt\tR\n"
            "apple\tCT\tM\tApple\n"
            "apple\tCf\tQ\n"
            "banana\tB+\tV\n"
            "tab here\tC+\tN\n"
            "\xC3\xA4rger\tCv\tP\t\xC3\x84rger\n");
}

TEST_F(WriterTest, HeaderNamesLoseTheirLineBreaks) {
  auto writer = Make(ExportFormat::Stardict, "named", {"  Two\r\nLines\n", "one\rtwo"});
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->Finish()) << writer->Error();
  const std::string ifo = ReadAll(m_dir.File("named.ifo"));
  EXPECT_NE(ifo.find("\nbookname=Two Lines\n"), std::string::npos) << ifo;
  EXPECT_NE(ifo.find("\ndescription=one two\n"), std::string::npos) << ifo;
  EXPECT_NE(ifo.find("\nwordcount=0\n"), std::string::npos) << ifo;
}

TEST_F(WriterTest, CutsLongStardictWords) {
  // 150 times "é": 300 bytes, cut to 127 of them (254 bytes) rather than
  // through the middle of the 128th.
  std::string e150;
  for (int i = 0; i < 150; ++i) e150 += "\xC3\xA9";
  std::string a300(300, 'a');
  auto writer = Make(ExportFormat::Stardict, "long");
  ASSERT_TRUE(writer);
  ASSERT_TRUE(WriteAll(*writer, {{e150, "accents"}, {a300, "letters"}, {"short", "word"}}))
      << writer->Error();
  const std::string idx = ReadAll(m_dir.File("long.idx"));
  const std::string expected = std::string(255, 'a') + '\0' + BigEndian32(7) + BigEndian32(7) + "short" +
                               '\0' + BigEndian32(14) + BigEndian32(4) + e150.substr(0, 254) + '\0' +
                               BigEndian32(0) + BigEndian32(7);
  EXPECT_EQ(idx, expected);
  ASSERT_EQ(writer->Warnings().size(), 1u);
  EXPECT_NE(writer->Warnings()[0].find("2 headwords were longer than StarDict's 255 bytes"),
            std::string::npos)
      << writer->Warnings()[0];
}

TEST_F(WriterTest, ReplacesNothingUntilFinished) {
  const struct {
    ExportFormat format;
    const char* output;
    std::vector<std::string> files;
  } cases[] = {
      {ExportFormat::Tsv, "words.tsv", {"words.tsv"}},
      {ExportFormat::Stardict, "words", {"words.dict", "words.idx", "words.ifo"}},
      {ExportFormat::Dictd, "words", {"words.dict", "words.index"}},
  };
  const mode_t saved = ::umask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    TempDir dir;
    for (const std::string& file : c.files) ASSERT_TRUE(WriteText(dir.File(file), "old " + file));
    std::string error;
    auto writer = MakeExportWriter(c.format, dir.File(c.output), {"Words", ""}, error);
    ASSERT_TRUE(writer) << error;
    for (const DictEntry& e : kEntries) ASSERT_TRUE(writer->Add(e)) << writer->Error();
    // Under way: the old files as they were, the new ones under hidden names.
    for (const std::string& file : c.files) EXPECT_EQ(ReadAll(dir.File(file)), "old " + file);
    const std::vector<std::string> during = FolderNames(dir.Path());
    EXPECT_EQ(during.size(), 2 * c.files.size());
    for (const std::string& name : during) {
      if (std::find(c.files.begin(), c.files.end(), name) == c.files.end()) {
        EXPECT_EQ(name[0], '.') << name;
      }
    }
    ASSERT_TRUE(writer->Finish()) << writer->Error();
    // Done: exactly the output files, new, readable as any file made here.
    std::vector<std::string> expected = c.files;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderNames(dir.Path()), expected);
    for (const std::string& file : c.files) {
      EXPECT_NE(ReadAll(dir.File(file)), "old " + file) << file;
      struct stat info;
      ASSERT_EQ(::stat(dir.File(file).c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0644u) << file;
    }
  }
  ::umask(saved);
}

TEST_F(WriterTest, DroppedWriterLeavesNothing) {
  for (ExportFormat format : {ExportFormat::Tsv, ExportFormat::Stardict, ExportFormat::Dictd}) {
    TempDir dir;
    std::string error;
    {
      auto writer = MakeExportWriter(format, dir.File("gone"), {"Gone", ""}, error);
      ASSERT_TRUE(writer) << error;
      for (const DictEntry& e : kEntries) ASSERT_TRUE(writer->Add(e));
    }
    EXPECT_TRUE(FolderNames(dir.Path()).empty());
  }
}

TEST_F(WriterTest, NamesTheFileItCannotCreate) {
  for (ExportFormat format : {ExportFormat::Tsv, ExportFormat::Stardict, ExportFormat::Dictd}) {
    std::string error;
    const std::string output = m_dir.File("missing/words");
    EXPECT_FALSE(MakeExportWriter(format, output, {"Words", ""}, error));
    EXPECT_NE(error.find(output), std::string::npos) << error;
    EXPECT_NE(error.find("cannot create: No such file or directory"), std::string::npos) << error;
  }
  // A folder as the output, or a name that ends as one, would have made
  // hidden files ("out/.dict") or files beside the folder: refused before
  // anything is written. So is a folder in the place of one of the files.
  ASSERT_TRUE(std::filesystem::create_directory(m_dir.File("taken")));
  ASSERT_TRUE(std::filesystem::create_directory(m_dir.File("words.idx")));
  const struct {
    ExportFormat format;
    std::string output;
    std::string error;
  } cases[] = {
      {ExportFormat::Tsv, m_dir.File("taken"), m_dir.File("taken") + ": names a folder"},
      {ExportFormat::Stardict, m_dir.File("taken"), m_dir.File("taken") + ": names a folder"},
      {ExportFormat::Dictd, m_dir.File("taken/"), m_dir.File("taken/") + ": names a folder"},
      {ExportFormat::Stardict, m_dir.File("fresh/"), m_dir.File("fresh/") + ": names a folder"},
      {ExportFormat::Tsv, m_dir.Path() + "/.", m_dir.Path() + "/.: names a folder"},
      {ExportFormat::Stardict, m_dir.File("words"),
       m_dir.File("words.idx") + ": cannot create: Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    std::string error;
    EXPECT_FALSE(MakeExportWriter(c.format, c.output, {"Words", ""}, error));
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
    EXPECT_EQ(FolderNames(m_dir.Path()), (std::vector<std::string>{"taken", "words.idx"}));
    EXPECT_TRUE(FolderNames(m_dir.File("taken")).empty());
  }
}

// A file's mode: the umask's for a new one, its own for one replaced.
TEST_F(WriterTest, GivesNewFilesTheUmasksModeAndKeepsAReplacedFilesMode) {
  const ScopedUmask mask(077);
  ASSERT_TRUE(WriteText(m_dir.File("kept.dict"), "old"));
  ASSERT_EQ(::chmod(m_dir.File("kept.dict").c_str(), 0664), 0);
  auto writer = Make(ExportFormat::Dictd, "kept");
  ASSERT_TRUE(writer);
  ASSERT_TRUE(WriteAll(*writer, kEntries)) << writer->Error();
  struct stat st {};
  ASSERT_EQ(::stat(m_dir.File("kept.dict").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  ASSERT_EQ(::stat(m_dir.File("kept.index").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(WriterTest, WarnsOfFilesThatWouldShadowTheExport) {
  ASSERT_TRUE(WriteText(m_dir.File("old.dict.dz"), "stale"));
  ASSERT_TRUE(WriteText(m_dir.File("old.syn"), "stale"));
  for (ExportFormat format : {ExportFormat::Stardict, ExportFormat::Dictd}) {
    auto writer = Make(format, "old");
    ASSERT_TRUE(writer);
    ASSERT_TRUE(WriteAll(*writer, kEntries)) << writer->Error();
    std::string all;
    for (const std::string& w : writer->Warnings()) all += w + "\n";
    EXPECT_NE(all.find(m_dir.File("old.dict.dz") + " exists"), std::string::npos) << all;
    EXPECT_EQ(all.find(".syn") != std::string::npos, format == ExportFormat::Stardict) << all;
  }
}

// What each format gives back through the source readers: TSV everything;
// StarDict the words in its index order; dictd too, with TAB in a headword
// made a space.
TEST_F(WriterTest, ReadersGiveTheEntriesBack) {
  std::vector<DictEntry> stardictOrder;
  for (std::size_t i : {3, 1, 2, 4, 0, 7, 6, 5}) stardictOrder.push_back(kEntries[i]);
  std::vector<DictEntry> dictdOrder;
  for (std::size_t i : {3, 1, 2, 4, 0, 7, 6, 5}) dictdOrder.push_back(kEntries[i]);
  dictdOrder[6].headword = "tab here";
  const struct {
    ExportFormat format;
    const char* output;
    const char* source;
    bool (*read)(const std::string&, std::vector<DictEntry>&, std::string&);
    const std::vector<DictEntry>* expected;
  } cases[] = {
      {ExportFormat::Tsv, "rt.tsv", "rt.tsv", ReadTsv, &kEntries},
      {ExportFormat::Stardict, "rt", "rt.ifo", ReadStardict, &stardictOrder},
      {ExportFormat::Dictd, "rt", "rt.index", ReadDictd, &dictdOrder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    TempDir dir;
    std::string error;
    auto writer = MakeExportWriter(c.format, dir.File(c.output), {"Round trip", ""}, error);
    ASSERT_TRUE(writer) << error;
    ASSERT_TRUE(WriteAll(*writer, kEntries)) << writer->Error();
    std::vector<DictEntry> back;
    ASSERT_TRUE(c.read(dir.File(c.source), back, error)) << error;
    EXPECT_TRUE(SameEntries(back, *c.expected)) << Show(back);
  }
}

// ---- the command ----

// Runs `vocari-dict export` in this process; its exit status, and what it
// said on stderr.
struct ExportRun {
  int status;
  std::string err;
};

ExportRun Export(const std::vector<std::string>& args) {
  testing::internal::CaptureStderr();
  const int status = RunCommand(ExportCommand(), args);
  return {status, testing::internal::GetCapturedStderr()};
}

// Runs a program with its arguments as a list and the given environment,
// stdin from a file (or /dev/null), stdout into `out`. The exit status, or
// -1 when it could not be started, did not exit normally or took longer
// than `seconds` (it is then killed).
int RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::string& input, std::string& out, int seconds = 30) {
  TempDir io;
  const std::string outPath = io.File("out");
  const pid_t pid = SpawnProgram(args, env, [&](posix_spawn_file_actions_t& actions) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.empty() ? "/dev/null" : input.c_str(),
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  });
  if (pid <= 0) return -1;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  out = ReadAll(outPath);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const CodePage& Cp1251() {
  static const CodePage codePage = *CodePage::FromNumber(1251);
  return codePage;
}

std::string Enc(std::u16string_view text) { return Cp1251().Encode(text); }

class ExportCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_dir.Path().empty());
    // Headwords ascend in windows-1251 byte order: ASCII, then 'Я' (0xDF)
    // before the lower-case letters. StarDict and dictd order them
    // otherwise: "Zebra" and "_under" place differently once folded.
    m_dictionary.name = Enc(u"Русский");
    m_dictionary.arjMethod = ArjAvailable() ? 1 : 0;
    m_dictionary.pages = {
        {{{"Apple", "a round fruit\r\nred or green, an apple a day keeps the doctor away"},
          {"Zebra", "a striped horse"},
          {"_under", "a word with a leading underscore"},
          {"apple", "with a\ttab and a \\ backslash"},
          {"apple", "second\rafter a lone CR"}},
         {}},
        {{{Enc(u"Яблоко"), Enc(u"плод\nкруглый")}, {Enc(u"банан"), Enc(u"фрукт\nжёлтый\n")}}, {}},
    };
    m_path = Write(m_dictionary, "russian.pdb");
  }

  std::string Write(const TestDictionary& dictionary, const std::string& name) {
    std::string error;
    const std::string path = m_dir.File(name);
    EXPECT_TRUE(WriteDictionary(dictionary, path, &error)) << error;
    return path;
  }

  // The dictionary's entries as the export gives them, in its order.
  static std::vector<DictEntry> Expected() {
    return {
        {"Apple", "a round fruit\nred or green, an apple a day keeps the doctor away"},
        {"Zebra", "a striped horse"},
        {"_under", "a word with a leading underscore"},
        {"apple", "with a\ttab and a \\ backslash"},
        {"apple", "second\nafter a lone CR"},
        {"Яблоко", "плод\nкруглый"},
        {"банан", "фрукт\nжёлтый\n"},
    };
  }

  std::vector<std::string> Args(const std::string& format, const std::string& out) {
    return {m_path, "--format", format, "-o", out, "--encoding", "1251"};
  }

  TempDir m_dir;
  TestDictionary m_dictionary;
  std::string m_path;
};

TEST_F(ExportCommandTest, ExportsTsv) {
  const std::string out = m_dir.File("russian.tsv");
  const ExportRun run = Export(Args("tsv", out));
  EXPECT_EQ(run.status, kExitOk);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadAll(out),
            "Apple\ta round fruit\\nred or green, an apple a day keeps the doctor away\n"
            "Zebra\ta striped horse\n"
            "_under\ta word with a leading underscore\n"
            "apple\twith a\\ttab and a \\\\ backslash\n"
            "apple\tsecond\\nafter a lone CR\n"
            "Яблоко\tплод\\nкруглый\n"
            "банан\tфрукт\\nжёлтый\\n\n");
  std::vector<DictEntry> back;
  std::string error;
  ASSERT_TRUE(ReadTsv(out, back, error)) << error;
  EXPECT_TRUE(SameEntries(back, Expected())) << Show(back);
}

TEST_F(ExportCommandTest, ExportsStardictAndDictd) {
  // Given the base name or one of the files' own names, long or short option.
  // The indexes' orders: letters folded ("_" before them, "Zebra" after
  // "apple"); dictd folds "Я" too, which then comes after "б".
  const std::vector<DictEntry> all = Expected();
  std::vector<DictEntry> stardict, dictd;
  for (std::size_t i : {2, 0, 3, 4, 1, 5, 6}) stardict.push_back(all[i]);
  for (std::size_t i : {2, 0, 3, 4, 1, 6, 5}) dictd.push_back(all[i]);
  const struct {
    std::vector<std::string> args;
    const char* source;
    bool (*read)(const std::string&, std::vector<DictEntry>&, std::string&);
    const std::vector<DictEntry>& expected;
  } cases[] = {
      {{"--format", "stardict", "-o", m_dir.File("sd")}, "sd.ifo", ReadStardict, stardict},
      {{"--format=stardict", "--output", m_dir.File("sd2.ifo")}, "sd2.ifo", ReadStardict, stardict},
      {{"--format", "dictd", "-o", m_dir.File("dd")}, "dd.index", ReadDictd, dictd},
      {{"--format", "dictd", "--output=" + m_dir.File("dd2.index")}, "dd2.index", ReadDictd, dictd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    std::vector<std::string> args = {m_path, "--encoding", "1251"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ExportRun run = Export(args);
    EXPECT_EQ(run.status, kExitOk);
    EXPECT_EQ(run.err, "");
    std::vector<DictEntry> back;
    std::string error;
    ASSERT_TRUE(c.read(m_dir.File(c.source), back, error)) << error;
    EXPECT_TRUE(SameEntries(back, c.expected)) << Show(back);
  }
  EXPECT_NE(ReadAll(m_dir.File("sd.ifo")).find("\nbookname=Русский\n"), std::string::npos);
  EXPECT_NE(ReadAll(m_dir.File("sd.ifo")).find("\ndescription=Exported by vocari-dict from russian.pdb.\n"),
            std::string::npos);
  EXPECT_NE(ReadAll(m_dir.File("dd.dict")).find("00-database-short\nРусский\n"), std::string::npos);
}

TEST_F(ExportCommandTest, SkipsTheRowsOfDamagedPages) {
  TestDictionary damaged = m_dictionary;
  damaged.pages[1].record = Bytes{0x60, 0xEA, 0x00};
  const std::string path = Write(damaged, "damaged.pdb");
  const std::string out = m_dir.File("damaged.tsv");
  const ExportRun run = Export({path, "--format", "tsv", "-o", out, "--encoding", "1251"});
  EXPECT_EQ(run.status, kExitIncomplete);
  EXPECT_EQ(run.err,
            "vocari-dict export: " + path + ": 2 of 7 rows skipped, their page is damaged (page 1)\n");
  EXPECT_EQ(ReadAll(out),
            "Apple\ta round fruit\\nred or green, an apple a day keeps the doctor away\n"
            "Zebra\ta striped horse\n"
            "_under\ta word with a leading underscore\n"
            "apple\twith a\\ttab and a \\\\ backslash\n"
            "apple\tsecond\\nafter a lone CR\n");
}

// Forty pages, two of them damaged, exported on one thread and on several:
// the same files, byte for byte, and the same report.
TEST_F(ExportCommandTest, WritesTheSameOnAnyNumberOfThreads) {
  TestDictionary forty = NumberedDictionary(40, 5);
  forty.pages[3].record = Bytes{0x60, 0xEA, 0x00};
  forty.pages[31].record = Bytes{'x'};
  const std::string path = Write(forty, "forty.pdb");
  std::vector<DictEntry> expected;
  for (std::size_t k = 0; k < forty.pages.size(); ++k)
    if (k != 3 && k != 31)
      expected.insert(expected.end(), forty.pages[k].entries.begin(), forty.pages[k].entries.end());
  const struct {
    const char* format;
    std::vector<const char*> files;
  } formats[] = {{"tsv", {""}}, {"stardict", {".ifo", ".idx", ".dict"}}, {"dictd", {".index", ".dict"}}};
  for (const auto& f : formats) {
    std::vector<std::string> first;
    for (const char* jobs : {"1", "2", "8", "64"}) {
      SCOPED_TRACE(testing::Message() << f.format << " jobs " << jobs);
      const std::string base = m_dir.File(std::string(f.format) + jobs);
      const ExportRun run = Export({path, "--format", f.format, "-o", base, "--jobs", jobs});
      EXPECT_EQ(run.status, kExitIncomplete);
      EXPECT_EQ(run.err, "vocari-dict export: " + path +
                             ": 10 of 200 rows skipped, their pages are damaged (pages 3, 31)\n");
      std::vector<std::string> files;
      for (const char* suffix : f.files) files.push_back(ReadAll(base + suffix));
      if (first.empty())
        first = files;
      else
        EXPECT_EQ(files, first);
    }
  }
  std::vector<DictEntry> back;
  std::string error;
  ASSERT_TRUE(ReadTsv(m_dir.File("tsv8"), back, error)) << error;
  EXPECT_TRUE(SameEntries(back, expected)) << Show(back);
}

TEST_F(ExportCommandTest, RefusesFilesThatDoNotOpen) {
  TestDictionary book = m_dictionary;
  book.creator = "voca";
  const std::string notVoca = Write(book, "book.pdb");
  const std::string cut = m_dir.File("cut.pdb");
  ASSERT_TRUE(WriteText(cut, std::string(40, 'V')));
  const struct {
    std::string path;
    OpenError error;
  } cases[] = {
      {notVoca, OpenError::NotVoca},
      {cut, OpenError::HeaderCutShort},
      {m_dir.File("missing.pdb"), OpenError::CannotOpenFile},
  };
  const auto reason = [](OpenError error) {
    return error == OpenError::CannotOpenFile ? OpenErrorText(error, ENOENT)
                                              : std::string(OpenErrorMessage(error));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TempDir out;
    for (const char* format : {"tsv", "stardict", "dictd"}) {
      const ExportRun run = Export({c.path, "--format", format, "-o", out.File("x")});
      EXPECT_EQ(run.status, kExitFailed);
      EXPECT_EQ(run.err, "vocari-dict export: " + c.path + ": " + reason(c.error) + "\n");
    }
    EXPECT_TRUE(FolderNames(out.Path()).empty());
  }
}

TEST_F(ExportCommandTest, RefusesBadUsage) {
  const std::string out = m_dir.File("out");
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* errHas;
  } cases[] = {
      {"no format", {m_path, "-o", out}, "--format must be tsv, stardict or dictd"},
      {"unknown format", {m_path, "--format", "xdxf", "-o", out}, "--format must be tsv, stardict or dictd"},
      {"no output", {m_path, "--format", "tsv"}, "-o OUT names the output"},
      {"empty output", {m_path, "--format", "tsv", "-o", ""}, "-o OUT names the output"},
      {"no dictionary", {"--format", "tsv", "-o", out}, "missing arguments"},
      {"unknown option", {m_path, "--format", "tsv", "-o", out, "--zip"}, "unknown option --zip"},
      {"no threads",
       {m_path, "--format", "tsv", "-o", out, "--jobs", "0"},
       "--jobs must be a number from 1 to"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ExportRun run = Export(c.args);
    EXPECT_EQ(run.status, kExitFailed);
    EXPECT_NE(run.err.find(c.errHas), std::string::npos) << run.err;
  }
  EXPECT_EQ(FolderNames(m_dir.Path()), std::vector<std::string>{"russian.pdb"});
}

TEST_F(ExportCommandTest, KeepsTheDictionaryFromBeingOverwritten) {
  const std::string before = ReadAll(m_path);
  const ExportRun run = Export(Args("tsv", m_path));
  EXPECT_EQ(run.status, kExitFailed);
  EXPECT_NE(run.err.find("is the dictionary being exported"), std::string::npos) << run.err;
  EXPECT_EQ(ReadAll(m_path), before);
  EXPECT_EQ(FolderNames(m_dir.Path()), std::vector<std::string>{"russian.pdb"});
}

// Exports of different formats to one base name share NAME.dict: one never
// replaces a file of the other's dictionary without --force.
TEST_F(ExportCommandTest, KeepsTheFilesOfAnotherFormatsDictionary) {
  const struct {
    const char* name;
    std::vector<std::string> first;  // the format and output of the export made first
    std::vector<std::string> then;   // those of the second
    std::string refused;             // the file it refuses to replace; empty when it goes ahead
    std::string set;                 // the dictionary it belongs to, and its mark
    std::string mark;
  } cases[] = {
      {"dictd over StarDict", {"stardict", "ru"}, {"dictd", "ru"}, "ru.dict", "StarDict", "ru.ifo"},
      {"StarDict over dictd", {"dictd", "ru"}, {"stardict", "ru.ifo"}, "ru.dict", "dictd", "ru.index"},
      {"TSV over StarDict's articles",
       {"stardict", "ru"},
       {"tsv", "ru.dict"},
       "ru.dict",
       "StarDict",
       "ru.ifo"},
      {"TSV over StarDict's information",
       {"stardict", "ru"},
       {"tsv", "ru.ifo"},
       "ru.ifo",
       "StarDict",
       "ru.ifo"},
      {"TSV over a dictd index", {"dictd", "ru"}, {"tsv", "ru.index"}, "ru.index", "dictd", "ru.index"},
      {"StarDict over StarDict", {"stardict", "ru"}, {"stardict", "ru"}, "", "", ""},
      {"dictd over dictd", {"dictd", "ru"}, {"dictd", "ru.index"}, "", "", ""},
      {"dictd beside StarDict", {"stardict", "ru"}, {"dictd", "other"}, "", "", ""},
      {"TSV over TSV", {"tsv", "ru.tsv"}, {"tsv", "ru.tsv"}, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    ASSERT_EQ(Export(Args(c.first[0], out.File(c.first[1]))).status, kExitOk);
    const std::vector<std::string> names = FolderNames(out.Path());
    std::vector<std::string> before;
    for (const std::string& name : names) before.push_back(ReadAll(out.File(name)));
    const ExportRun run = Export(Args(c.then[0], out.File(c.then[1])));
    if (c.refused.empty()) {
      EXPECT_EQ(run.status, kExitOk) << run.err;
      continue;
    }
    EXPECT_EQ(run.status, kExitFailed);
    EXPECT_EQ(run.err, "vocari-dict export: " + out.File(c.refused) + ": belongs to the " + c.set +
                           " dictionary " + out.File(c.mark) + "; --force replaces it\n");
    // Nothing replaced, nothing left.
    ASSERT_EQ(FolderNames(out.Path()), names);
    for (std::size_t i = 0; i < names.size(); ++i)
      EXPECT_EQ(ReadAll(out.File(names[i])), before[i]) << names[i];
    // Asked to, it goes ahead.
    std::vector<std::string> forced = Args(c.then[0], out.File(c.then[1]));
    forced.push_back("--force");
    const ExportRun again = Export(forced);
    EXPECT_EQ(again.status, kExitOk) << again.err;
  }
}

// A folder as the output would get hidden files ("out/.dict") or files
// beside it: refused, with nothing written.
TEST_F(ExportCommandTest, RefusesAFolderAsTheOutput) {
  TempDir out;
  ASSERT_TRUE(std::filesystem::create_directory(out.File("folder")));
  for (const char* format : {"tsv", "stardict", "dictd"}) {
    for (const std::string& output : {out.File("folder"), out.File("folder/"), out.File("new/")}) {
      SCOPED_TRACE(std::string(format) + " " + output);
      const ExportRun run = Export(Args(format, output));
      EXPECT_EQ(run.status, kExitFailed);
      EXPECT_EQ(run.err, "vocari-dict export: " + output +
                             ": names a folder; -o takes the name of the file (tsv) or the files' base name "
                             "(stardict, dictd)\n");
      EXPECT_EQ(FolderNames(out.Path()), std::vector<std::string>{"folder"});
      EXPECT_TRUE(FolderNames(out.File("folder")).empty());
    }
  }
}

TEST_F(ExportCommandTest, NamesTheOutputItCannotWrite) {
  const std::string out = m_dir.File("no/such/folder/words");
  const ExportRun run = Export(Args("stardict", out));
  EXPECT_EQ(run.status, kExitFailed);
  EXPECT_EQ(run.err, "vocari-dict export: " + out + ".dict: cannot create: No such file or directory\n");
}

// Debian's sdcv reads the StarDict export: it finds the words, in their own
// letter case and in another, and prints their articles. Of words that
// occur twice it shows one.
TEST_F(ExportCommandTest, SdcvReadsTheStardictExport) {
  constexpr const char* kSdcv = "/usr/bin/sdcv";
  if (access(kSdcv, X_OK) != 0) GTEST_SKIP() << "sdcv is not installed (apt-get install sdcv)";
  TempDir data;
  const ExportRun run = Export(Args("stardict", data.File("russian")));
  ASSERT_EQ(run.status, kExitOk) << run.err;
  const struct {
    const char* query;
    bool exact;
    std::vector<const char*> oneOf;  // sdcv shows at least one of these
  } cases[] = {
      {"Apple", true, {"-->Apple\n\na round fruit\nred or green, an apple a day keeps the doctor away\n"}},
      {"apple",
       true,
       {"-->apple\n\nwith a\ttab and a \\ backslash\n", "-->apple\n\nsecond\nafter a lone CR\n"}},
      {"APPLE",
       false,
       {"-->Apple\n\na round fruit\n", "-->apple\n\nwith a\ttab and a \\ backslash\n",
        "-->apple\n\nsecond\nafter a lone CR\n"}},
      {"Zebra", true, {"-->Zebra\n\na striped horse\n"}},
      {"zebra", false, {"-->Zebra\n\na striped horse\n"}},
      {"_under", true, {"-->_under\n\na word with a leading underscore\n"}},
      {"Яблоко", true, {"-->Яблоко\n\nплод\nкруглый\n"}},
      {"банан", true, {"-->банан\n\nфрукт\nжёлтый\n"}},
  };
  TempDir home;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    std::vector<std::string> args = {kSdcv, "-n", "-x", "--data-dir", data.Path()};
    if (c.exact) args.push_back("-e");
    args.push_back(c.query);
    std::string out;
    ASSERT_EQ(RunProgram(args, {"HOME=" + home.Path(), "LANG=C.UTF-8", "PATH=/usr/bin:/bin"}, "", out), 0);
    EXPECT_NE(out.find("-->Русский\n"), std::string::npos) << out;
    EXPECT_TRUE(std::any_of(c.oneOf.begin(), c.oneOf.end(), [&](const char* piece) {
      return out.find(piece) != std::string::npos;
    })) << out;
  }
}

// dictd serves the dictd export: run on its standard input and output (as
// from inetd), it names the database, finds words whatever their letter
// case and sends their articles.
TEST_F(ExportCommandTest, DictdServesTheDictdExport) {
  constexpr const char* kDictd = "/usr/sbin/dictd";
  if (access(kDictd, X_OK) != 0) GTEST_SKIP() << "dictd is not installed (apt-get install dictd)";
  TempDir data;
  // dictd started as root reads its files as an unprivileged user.
  ASSERT_EQ(::chmod(data.Path().c_str(), 0755), 0);
  const ExportRun run = Export(Args("dictd", data.File("russian")));
  ASSERT_EQ(run.status, kExitOk) << run.err;
  const std::string conf = data.File("dictd.conf"), request = data.File("request");
  ASSERT_TRUE(WriteText(conf, "database russian {\n  data \"" + data.File("russian.dict") + "\"\n  index \"" +
                                  data.File("russian.index") + "\"\n}\n"));
  ASSERT_TRUE(WriteText(request,
                        "SHOW DB\r\nDEFINE russian APPLE\r\nDEFINE russian zebra\r\nDEFINE russian _UNDER\r\n"
                        "DEFINE russian яблоко\r\nDEFINE russian БАНАН\r\n"
                        "MATCH russian prefix a\r\nQUIT\r\n"));
  ::chmod(conf.c_str(), 0644);
  std::string out;
  ASSERT_EQ(RunProgram({kDictd, "-i", "--stdin2stdout", "-c", conf, "--locale", "C.UTF-8", "--pid-file",
                        "/dev/null"},
                       {"PATH=/usr/bin:/bin"}, request, out),
            0);
  for (const char* piece : {
           "russian \"Русский\"\r\n",
           "150 3 definitions retrieved",
           "151 \"Apple\" russian \"Русский\"\r\nApple\r\na round fruit\r\nred or green",
           "151 \"apple\" russian \"Русский\"\r\napple\r\nwith a\ttab and a \\ backslash\r\n",
           "151 \"apple\" russian \"Русский\"\r\napple\r\nsecond\r\nafter a lone CR\r\n",
           "151 \"Zebra\" russian \"Русский\"\r\nZebra\r\na striped horse\r\n",
           "151 \"_under\" russian \"Русский\"\r\n_under\r\na word with a leading underscore\r\n",
           "151 \"Яблоко\" russian \"Русский\"\r\nЯблоко\r\nплод\r\nкруглый\r\n",
           "151 \"банан\" russian \"Русский\"\r\nбанан\r\nфрукт\r\nжёлтый\r\n",
           // MATCH names each word once.
           "152 2 matches found\r\nrussian \"Apple\"\r\nrussian \"apple\"\r\n.\r\n",
       }) {
    EXPECT_NE(out.find(piece), std::string::npos) << "missing: " << piece << "\n" << out;
  }
}

}  // namespace
