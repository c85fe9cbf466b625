// The source readers of `vocari-dict build`, on files written here the way
// dictfmt, dictzip and StarDict's tools lay them out: what each gives back,
// and how each names the file and the fault when a file is wrong.
#include "cli/sources.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/export_formats.h"
#include "platform/process.h"
#include "tests/support/arj_tool.h"
#include "tests/support/file_helpers.h"

namespace {

using Entries = std::vector<DictEntry>;

// Writes the text as one gzip stream. gzwrite gives back the number of bytes taken as an int, so
// the comparison holds for texts up to INT_MAX bytes; an empty text gives 0 on both sides and
// counts as written.
bool WriteGzip(const std::string& path, std::string_view text) {
  gzFile f = gzopen(path.c_str(), "wb9");
  if (f == nullptr) return false;
  const bool ok =
      gzwrite(f, text.data(), static_cast<unsigned>(text.size())) == static_cast<int>(text.size());
  // gzclose stands on the left of && so that it runs even after a short write: it frees the
  // handle. It also writes out what zlib still buffers and the closing check values, so a file is
  // complete only when this call succeeds too.
  return gzclose(f) == Z_OK && ok;
}

// Used as the message of a failed comparison. The brackets make an empty headword or article, a
// leading blank and a trailing LF visible.
std::string Show(const Entries& entries) {
  std::string out;
  for (const DictEntry& e : entries) out += "[" + e.headword + "] -> [" + e.article + "]\n";
  return out;
}

// Order counts, and so do duplicates: entry i is held against entry i. The size check comes first
// so that b[i] stays in range.
bool Same(const Entries& a, const Entries& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].headword != b[i].headword || a[i].article != b[i].article) return false;
  }
  return true;
}

// Takes 1 to 8 bytes; the first shift is 8 * (bytes - 1), so 4 bytes start at 24 and 8 bytes at
// 56. A value too big for the width loses its high bytes without notice. BigEndian(7, 4) is 00 00
// 00 07.
std::string BigEndian(std::uint64_t v, int bytes) {
  std::string out;
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
  return out;
}

// Runs a program with its arguments as a list, its output discarded; the
// exit status, or -1.
int RunQuietly(std::vector<std::string> args) {
  // A copy, not a reference: the erase below removes this very element. The list must hold at
  // least the program, as front() on an empty vector is undefined.
  const std::string program = args.front();
  args.erase(args.begin());
  return RunProgram(program, args, "", {"PATH=/usr/bin:/bin"});
}

// ---- the pieces ----

TEST(SourcePieces, UnescapesTsvFields) {
  // The two cases with doubled backslashes fix the reading to one pass from the left. The text
  // backslash, backslash, n is one escaped backslash and a plain n; replacing each backslash-n
  // first would see its last two characters as an LF.
  const struct {
    std::string_view text, unescaped;
  } cases[] = {
      {"plain", "plain"},
      {"one\\ntwo", "one\ntwo"},
      {"a\\tb", "a\tb"},
      {"a\\\\b", "a\\b"},
      {"\\\\n", "\\n"},     // an escaped backslash, then a plain n
      {"\\\\\\n", "\\\n"},  // an escaped backslash, then an escaped LF
      {"a\\xb", "a\\xb"},   // not one of ours: kept
      {"end\\", "end\\"},   // a final backslash: kept
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(UnescapeTsvField(c.text), c.unescaped);
  }
}

// Checks the pair against each other, not the escaped form itself. The text of a literal backslash
// and n must come back as those two characters and not as a line break, so the escaping has to
// mark backslashes as well as LF and TAB.
TEST(SourcePieces, EscapingRoundTrips) {
  for (std::string_view text : {"a\nb\tc\\d", "\\\\\\", "\\n\\t", "", "\t\n\n\t"}) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(UnescapeTsvField(EscapeTsvField(text)), text);
  }
}

// Digits are the base-64 alphabet with the most significant first and no padding. DA5 is 3, 0 and
// 57, so 3 * 4096 + 0 * 64 + 57 = 12345. P is 15, four bits, and ten slashes add 60 bits of ones,
// which fills 64 bits exactly; Q is 16, needs a fifth bit and overflows.
TEST(SourcePieces, ParsesDictdNumbers) {
  const struct {
    std::string_view text;
    // The optional keeps zero apart from no number: "A" is the value 0, while an empty field is
    // nothing at all.
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"A", 0},
      {"B", 1},
      {"/", 63},
      {"BA", 64},
      {"DA5", 12345},
      {"AAAB", 1},  // leading zero digits
      {"P//////////", UINT64_MAX},
      {"Q//////////", std::nullopt},  // 65 bits
      {"BAAAAAAAAAAA", std::nullopt},
      {"", std::nullopt},
      {"A=", std::nullopt},
      {"A B", std::nullopt},
      {"-1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(ParseDictdNumber(c.text), c.value);
  }
}

// Steps through 1, 4, 13, 40 and so on, tripling each time, so the values need from one base-64
// digit up to eleven. The bound of UINT64_MAX / 3 keeps value * 3 + 1 from wrapping round.
TEST(SourcePieces, DictdNumbersRoundTrip) {
  for (std::uint64_t value = 1; value != 0 && value < (UINT64_MAX / 3); value = value * 3 + 1) {
    SCOPED_TRACE(value);
    EXPECT_EQ(ParseDictdNumber(DictdNumber(value)), value);
  }
}

// An LF comes from a br tag in any of its spellings and from the end of a paragraph, not from its
// start; the LF in the XDXF case is in the markup already. 1114112 is 0x110000, one past the last
// Unicode code point, so that reference stays as text, as do names that are not known.
TEST(SourcePieces, StripsMarkup) {
  const struct {
    const char* name;
    std::string_view markup, text;
  } cases[] = {
      {"tags", "<b>bold</b> and <i>italic</i>", "bold and italic"},
      {"attributes", "<font color=\"red\">red</font>", "red"},
      {"line breaks", "one<br>two<BR/>three<br />four", "one\ntwo\nthree\nfour"},
      {"paragraphs", "<p>one</p><p>two</p>", "one\ntwo\n"},
      {"entities", "&lt;tag&gt; &amp; &quot;q&quot; &apos;a&apos;", "<tag> & \"q\" 'a'"},
      {"numeric entities", "caf&#233; caf&#xE9; &#x20AC;", "caf\xC3\xA9 caf\xC3\xA9 \xE2\x82\xAC"},
      {"unknown entity kept", "&copy; &bogus", "&copy; &bogus"},
      {"bad numbers kept", "&#; &#xZZ; &#-5; &#1114112;", "&#; &#xZZ; &#-5; &#1114112;"},
      {"unclosed tag kept", "a < b", "a < b"},
      {"XDXF", "<k>apple</k>\n<tr>ˈæpl</tr> a fruit", "apple\nˈæpl a fruit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StripMarkup(c.markup), c.text);
  }
}

// ---- TSV ----

class SourceTest : public ::testing::Test {
 protected:
  // Builds the path only; nothing is created until a test writes there.
  std::string File(const std::string& name) const { return m_dir.File(name); }
  // Google Test makes a new fixture object for each test, so tests do not see each other's files.
  // The cases of one loop do share the directory and overwrite the files of the case before.
  TempDir m_dir;
};

// Only the first TAB of a line separates, so later ones belong to the article. Lines that are
// empty, or hold just a CR, give no entry, while a line with a TAB gives one even if either side
// of it is empty.
TEST_F(SourceTest, ReadsTsv) {
  const struct {
    const char* name;
    std::string text;
    Entries expected;
  } cases[] = {
      {"plain", "apple\ta fruit\nbanana\ta long fruit\n", {{"apple", "a fruit"}, {"banana", "a long fruit"}}},
      {"no final LF", "apple\ta fruit", {{"apple", "a fruit"}}},
      {"CR LF lines", "apple\ta fruit\r\nbanana\tlong\r\n", {{"apple", "a fruit"}, {"banana", "long"}}},
      {"byte order mark",
       "\xEF\xBB\xBF"
       "apple\tfruit\n",
       {{"apple", "fruit"}}},
      {"empty lines", "\n\napple\tfruit\n\n\r\nfig\tsoft\n\n", {{"apple", "fruit"}, {"fig", "soft"}}},
      {"escapes", "tab\\there\tone\\ntwo\\tcol \\\\ end\\n\n", {{"tab\there", "one\ntwo\tcol \\ end\n"}}},
      {"a raw TAB in the article", "apple\tone\ttwo\n", {{"apple", "one\ttwo"}}},
      {"empty article", "apple\t\n", {{"apple", ""}}},
      {"empty headword", "\tnothing\n", {{"", "nothing"}}},
      {"duplicates kept in order", "b\t1\na\t2\nb\t3\n", {{"b", "1"}, {"a", "2"}, {"b", "3"}}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteText(File("in.tsv"), c.text));
    // Starts with an entry of its own, so a reader that appended to the vector instead of
    // replacing its content would fail here, even for the empty file.
    Entries entries = {{"old", "entry"}};
    std::string error;
    ASSERT_TRUE(ReadTsv(File("in.tsv"), entries, error)) << error;
    EXPECT_TRUE(Same(entries, c.expected)) << Show(entries);
  }
}

TEST_F(SourceTest, TsvErrorsNameTheLine) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"apple\tfruit\nno tab here\n", ": line 2: no TAB between headword and article"},
      {"\n\r\n\nlonely\n", ": line 4: no TAB between headword and article"},
      {"apple\tfruit\r\nfig", ": line 2: no TAB between headword and article"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    ASSERT_TRUE(WriteText(File("bad.tsv"), c.text));
    Entries entries = {{"old", "entry"}};
    std::string error;
    EXPECT_FALSE(ReadTsv(File("bad.tsv"), entries, error));
    EXPECT_EQ(error, File("bad.tsv") + c.error);
    EXPECT_TRUE(Same(entries, {{"old", "entry"}}));  // left as it was
  }
  Entries entries;
  std::string error;
  EXPECT_FALSE(ReadTsv(File("missing.tsv"), entries, error));
  // The end of the message is the system's text for ENOENT, which is in English as long as the
  // program stays in the "C" locale it starts in.
  EXPECT_EQ(error, File("missing.tsv") + ": cannot open: No such file or directory");
}

// A line that is not valid UTF-8 is read as it is and warned of by its
// number; past ten such lines the rest are counted. (dictd and StarDict
// sources: below.)
TEST_F(SourceTest, TsvLinesThatAreNoUtf8AreWarnedOf) {
  std::string text = "apple\tfruit\ncaf\xE9\tKaffee\nfig\tsoft\n\xC3\tcut\n";
  ASSERT_TRUE(WriteText(File("latin.tsv"), text));
  Entries entries;
  std::string error;
  SourceWarnings warnings;
  ASSERT_TRUE(ReadTsv(File("latin.tsv"), entries, error, &warnings)) << error;
  EXPECT_EQ(entries.size(), 4u);
  // The byte E9 is still there: the reader warns but does not convert.
  EXPECT_EQ(entries[1].headword, "caf\xE9");
  const std::string tail = ": not valid UTF-8; what is not becomes '?' in the dictionary";
  EXPECT_EQ(warnings,
            (SourceWarnings{File("latin.tsv") + ": line 2" + tail, File("latin.tsv") + ": line 4" + tail}));

  text.clear();
  for (int i = 1; i <= 13; ++i) text += "w\xE9" + std::to_string(i) + "\tx\n";
  ASSERT_TRUE(WriteText(File("many.tsv"), text));
  // Two warnings are left from the reading above; cleared, so that the count below is of this
  // reading alone.
  warnings.clear();
  ASSERT_TRUE(ReadTsv(File("many.tsv"), entries, error, &warnings)) << error;
  ASSERT_EQ(warnings.size(), 11u);
  EXPECT_EQ(warnings[9], File("many.tsv") + ": line 10" + tail);
  EXPECT_EQ(warnings[10], File("many.tsv") + ": lines that are not valid UTF-8: and 3 more");

  // Valid text gives none.
  ASSERT_TRUE(WriteText(File("good.tsv"), "caf\xC3\xA9\tKaffee\n"));
  warnings.clear();
  ASSERT_TRUE(ReadTsv(File("good.tsv"), entries, error, &warnings)) << error;
  EXPECT_TRUE(warnings.empty());
}

// ---- dictd ----

// A dictd database written by hand: `pieces` are the data of the entries,
// back to back; `lines` the index lines, with {OFFSET n} and {LENGTH n}
// standing for the base-64 place of piece n.
struct DictdSource {
  // A piece's number is its position here, and the order fixes the offsets, so a piece put in the
  // middle shifts the numbers that the lines use.
  std::vector<std::string> pieces;
  // Several lines may name the same piece, which is how a synonym is made. The lines are written
  // in this order and are not sorted.
  std::vector<std::vector<std::string>> lines;  // headword, piece number [, original headword]

  std::string Data() const {
    std::string data;
    for (const std::string& p : pieces) data += p;
    return data;
  }
  // Turns piece numbers into offsets by adding up the sizes before each piece. With
  // "00-database-utf8" and LF (17 bytes) as piece 0 and "apple", "fruit" (12 bytes with their LFs)
  // as piece 1, the line for apple is apple, R, M.
  std::string Index() const {
    std::vector<std::size_t> offsets;
    std::size_t at = 0;
    // The offset is stored before the size is added, so piece 0 starts at 0 and each piece starts
    // where the one before it ends.
    for (const std::string& p : pieces) offsets.push_back(at), at += p.size();
    std::string index;
    for (const auto& line : lines) {
      // The piece number is decimal text. std::stoul throws if it is no number, but one beyond the
      // last piece is not caught and would index outside both vectors.
      const std::size_t n = std::stoul(line[1]);
      index += line[0] + "\t" + DictdNumber(offsets[n]) + "\t" + DictdNumber(pieces[n].size());
      if (line.size() > 2) index += "\t" + line[2];
      index += "\n";
    }
    return index;
  }
};

// As dictfmt lays a database out: header entries beginning with their own
// name, every article beginning with its headword, a final LF; the index
// sorted and folded, a synonym pointing at another word's data.
DictdSource DictfmtLikeSource() {
  DictdSource s;
  s.pieces = {
      "00-database-short\n     Fruit words\n",                            // 0
      "00databaseinfo\nAn old-style header entry.\n",                     // 1
      "00-database-utf8\n",                                               // 2
      "apple\n   a round fruit\n   red or green\n",                       // 3: headword first, indented body
      "banana /b\xC9\x99\xCB\x88n\xC3\xA6n\xC9\x99/\nlong and yellow\n",  // 4: a first line that is more
      "Cherry\r\nsmall\r\nand red\r\n",  // 5: CR LF, the headword in its case
      "fig\n",                           // 6: nothing but the headword
      "date",                            // 7: no LF at all
  };
  // date and fig refer to pieces 7 and 6, so the order of the index is not that of the data. The
  // entries are expected in index order.
  s.lines = {
      {"00-database-short", "0"},
      {"00databaseinfo", "1"},
      {"00-database-utf8", "2"},
      {"apple", "3"},
      {"banana", "4"},
      {"cherry", "5", "Cherry"},
      {"date", "7"},
      {"fig", "6"},
      {"pome", "3"},  // a synonym of apple
  };
  return s;
}

TEST_F(SourceTest, ReadsDictd) {
  const DictdSource s = DictfmtLikeSource();
  ASSERT_TRUE(WriteText(File("fruit.index"), s.Index()));
  ASSERT_TRUE(WriteText(File("fruit.dict"), s.Data()));
  Entries entries;
  std::string error;
  ASSERT_TRUE(ReadDictd(File("fruit.index"), entries, error)) << error;
  // Nine index lines less three header lines give six entries. A first line that is just the
  // headword is dropped, so fig and date end up empty; banana's says more and stays whole. For
  // pome the first line reads apple, which is not its headword, so it stays too. CR LF becomes LF
  // and the final LF goes.
  const Entries expected = {
      {"apple", "   a round fruit\n   red or green"},
      {"banana", "banana /b\xC9\x99\xCB\x88n\xC3\xA6n\xC9\x99/\nlong and yellow"},
      {"Cherry", "small\nand red"},
      {"date", ""},
      {"fig", ""},
      {"pome", "apple\n   a round fruit\n   red or green"},
  };
  EXPECT_TRUE(Same(entries, expected)) << Show(entries);
}

// dictfmt's index holds keys, folded and (without 00-database-allchars)
// stripped of punctuation; the headword is recovered from the start of the
// data, as FreeDict's databases have it.
TEST_F(SourceTest, RecoversDictdHeadwordsFromTheData) {
  // The start of the data is taken as the headword if it gives the key once case and punctuation
  // are set aside: "U.S.A." gives usa. The match has to end at the end of a word, so ob is not
  // found in "obstetrics". The line is dropped from the article only when nothing follows the
  // headword on it, as with Müller.
  const struct {
    const char* name;
    std::string key, data;
    bool allChars;
    DictEntry expected;
  } cases[] = {
      {"letter case",
       "english",
       "English /\xCB\x88\xC9\xAA\xC5\x8B\xC9\xA1l\xC9\xAA\xCA\x83/\nEnglisch\n",
       false,
       {"English", "English /\xCB\x88\xC9\xAA\xC5\x8B\xC9\xA1l\xC9\xAA\xCA\x83/\nEnglisch"}},
      {"a hyphen",
       "1ethoxyethylacetate",
       "1-ethoxyethylacetate /w\xC9\x92n/\n1-Ethoxyethylacetat\n",
       false,
       {"1-ethoxyethylacetate", "1-ethoxyethylacetate /w\xC9\x92n/\n1-Ethoxyethylacetat"}},
      {"leading punctuation",
       " and a half",
       "\xE2\x80\xA6 and a half /and/\n\xE2\x80\xA6"
       "einhalb\n",
       false,
       {"\xE2\x80\xA6 and a half",
        "\xE2\x80\xA6 and a half /and/\n\xE2\x80\xA6"
        "einhalb"}},
      {"final punctuation",
       "trick or treat",
       "\"Trick or treat!\" /t/\nS\xC3\xBC\xC3\x9F"
       "es oder Saures!\n",
       false,
       {"\"Trick or treat!\"",
        "\"Trick or treat!\" /t/\nS\xC3\xBC\xC3\x9F"
        "es oder Saures!"}},
      {"an abbreviation", "usa", "U.S.A. /ju\xCB\x90/\nUSA\n", false, {"U.S.A.", "U.S.A. /ju\xCB\x90/\nUSA"}},
      {"beyond ASCII", "m\xC3\xBCller", "M\xC3\xBCller\nMiller\n", false, {"M\xC3\xBCller", "Miller"}},
      {"a line that begins with another word",
       "ob",
       "obstetrics (OB)\nGeburtshilfe\n",
       false,
       {"ob", "obstetrics (OB)\nGeburtshilfe"}},
      {"an empty key", "", "acute (\xC2\xB4)\nAkut\n", false, {"", "acute (\xC2\xB4)\nAkut"}},
      {"all characters: punctuation is in the key",
       "x-ray",
       "X-Ray\nR\xC3\xB6ntgen\n",
       true,
       {"X-Ray", "R\xC3\xB6ntgen"}},
      {"all characters: no match without it",
       "xray",
       "X-Ray\nR\xC3\xB6ntgen\n",
       true,
       {"xray", "X-Ray\nR\xC3\xB6ntgen"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DictdSource s;
    // Both header texts are in the data each time, so the tested entry is piece 2 in every case. A
    // header takes effect through its index line, not by its text being in the data.
    s.pieces = {"00-database-utf8\n", "00-database-allchars\n", c.data};
    s.lines = {{"00-database-utf8", "0"}, {c.key, "2"}};
    // This line comes after the entry it governs. The reader has to know of it before it settles
    // any headword; acting on it only when reached, it would already have turned xray into X-Ray.
    if (c.allChars) s.lines.push_back({"00-database-allchars", "1"});
    ASSERT_TRUE(WriteText(File("keys.index"), s.Index()));
    ASSERT_TRUE(WriteText(File("keys.dict"), s.Data()));
    Entries entries;
    std::string error;
    ASSERT_TRUE(ReadDictd(File("keys.index"), entries, error)) << error;
    EXPECT_TRUE(Same(entries, {c.expected})) << Show(entries);
  }
}

TEST_F(SourceTest, ReadsCompressedDictdData) {
  const DictdSource s = DictfmtLikeSource();
  ASSERT_TRUE(WriteText(File("gz.index"), s.Index()));
  ASSERT_TRUE(WriteGzip(File("gz.dict.dz"), s.Data()));
  Entries entries;
  std::string error;
  ASSERT_TRUE(ReadDictd(File("gz.index"), entries, error)) << error;
  // Checked with ASSERT so that the test stops here rather than reading entries[2] out of a
  // shorter vector.
  ASSERT_EQ(entries.size(), 6u) << Show(entries);
  EXPECT_EQ(entries[2].article, "small\nand red");

  // A compressed file beside a plain one is the one read, as dictd's
  // readers do.
  ASSERT_TRUE(WriteText(File("gz.dict"), std::string(s.Data().size(), 'x')));
  ASSERT_TRUE(ReadDictd(File("gz.index"), entries, error)) << error;
  EXPECT_EQ(entries[2].article, "small\nand red");
}

TEST_F(SourceTest, ReadsDataThatDictzipCompressed) {
  constexpr const char* kDictzip = "/usr/bin/dictzip";
  if (access(kDictzip, X_OK) != 0) GTEST_SKIP() << "dictzip is not installed (apt-get install dictzip)";
  // Big enough for several of dictzip's chunks.
  DictdSource s;
  // Each article carries its own word and a number that jumps about, so an article cut from the
  // wrong place cannot pass for the right one. At some 45 bytes each the data comes to about 135
  // KB. The product stays below 24 million, well within an int.
  for (int i = 0; i < 3000; ++i) {
    const std::string word = "word" + std::to_string(i);
    s.pieces.push_back(word + "\nthe article of " + word + ", number " + std::to_string(i * 7919 % 10007) +
                       "\n");
    s.lines.push_back({word, std::to_string(i)});
  }
  ASSERT_TRUE(WriteText(File("big.index"), s.Index()));
  ASSERT_TRUE(WriteText(File("big.dict"), s.Data()));
  ASSERT_EQ(RunQuietly({kDictzip, File("big.dict")}), 0);
  // With the plain file gone, the reading below can only come from what dictzip wrote.
  ASSERT_FALSE(std::ifstream(File("big.dict")));  // dictzip replaced it
  Entries entries;
  std::string error;
  ASSERT_TRUE(ReadDictd(File("big.index"), entries, error)) << error;
  ASSERT_EQ(entries.size(), 3000u);
  EXPECT_EQ(entries[2345].headword, "word2345");
  // 2345 * 7919 is 18570055, which leaves 7070 when divided by 10007, so the article ends in
  // "number 7070".
  EXPECT_EQ(entries[2345].article, "the article of word2345, number " + std::to_string(2345 * 7919 % 10007));
}

// No 00-database-utf8 line is in this index, which is what allows the Latin-1 reading. E9 becomes
// C3 A9 and EF becomes C3 AF, in the key and the data alike. The choice is made for each entry:
// the third is valid UTF-8 already and is not converted a second time.
TEST_F(SourceTest, TakesOldDictdDataAsLatin1) {
  DictdSource s;
  s.pieces = {"caf\xE9\nKaffee\n", "na\xEFve\nnaiv\n", "\xC3\xA9t\xC3\xA9\nSommer\n"};
  s.lines = {{"caf\xE9", "0"}, {"na\xEFve", "1"}, {"\xC3\xA9t\xC3\xA9", "2"}};
  ASSERT_TRUE(WriteText(File("old.index"), s.Index()));
  ASSERT_TRUE(WriteText(File("old.dict"), s.Data()));
  Entries entries;
  std::string error;
  ASSERT_TRUE(ReadDictd(File("old.index"), entries, error)) << error;
  // Valid UTF-8 stays as it is; anything else is ISO-8859-1.
  EXPECT_TRUE(
      Same(entries, {{"caf\xC3\xA9", "Kaffee"}, {"na\xC3\xAFve", "naiv"}, {"\xC3\xA9t\xC3\xA9", "Sommer"}}))
      << Show(entries);
}

TEST_F(SourceTest, DictdErrorsNameTheFault) {
  // Twelve bytes, and M is 12, so the line "apple, A, M" covers the whole file and is good. N is
  // 13: as a length from offset 0 it goes one byte too far, and as an offset it is refused even
  // with a length of 0.
  ASSERT_TRUE(WriteText(File("ok.dict"), "apple\nfruit\n"));
  const struct {
    const char* name;
    std::string index;
    std::string error;  // after the index's path
  } cases[] = {
      {"two fields", "apple\tA\tM\nbanana\tA\n", ": line 2: expected headword TAB offset TAB length"},
      {"bad number", "apple\tA\tM\nbanana\tA=\tB\n", ": line 2: the offset and length are no dictd numbers"},
      {"past the end", "apple\tA\tN\n",
       ": line 1: the entry runs past the end of " + File("ok.dict") + " (12 bytes)"},
      {"offset past the end", "\napple\tN\tA\n",
       ": line 2: the entry runs past the end of " + File("ok.dict") + " (12 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteText(File("ok.index"), c.index));
    Entries entries = {{"old", "entry"}};
    std::string error;
    EXPECT_FALSE(ReadDictd(File("ok.index"), entries, error));
    EXPECT_EQ(error, File("ok.index") + c.error);
    EXPECT_EQ(entries.size(), 1u);
  }
  std::string error;
  Entries entries;
  // The data file itself is given here. It exists and can be read, so the refusal rests on the
  // name not ending in .index.
  EXPECT_FALSE(ReadDictd(File("ok.dict"), entries, error));
  EXPECT_EQ(error, File("ok.dict") + ": a dictd source is NAME.index beside NAME.dict or NAME.dict.dz");
  ASSERT_TRUE(WriteText(File("alone.index"), "apple\tA\tB\n"));
  EXPECT_FALSE(ReadDictd(File("alone.index"), entries, error));
  EXPECT_EQ(error, File("alone.index") + ": neither " + File("alone") + ".dict.dz nor " + File("alone") +
                       ".dict is there");
  // Damaged and cut-off compressed data.
  std::string gzip;
  ASSERT_TRUE(WriteGzip(File("whole.gz"), "apple\na round fruit\n"));
  ASSERT_TRUE(ReadWholeFile(File("whole.gz"), gzip));
  // The lengths are given because the data holds NULs, at which a plain C string would end: 10
  // bytes of gzip header and 16 of text make 26. Cutting 6 bytes off the good file leaves 2 of the
  // 8 trailer bytes, so the compressed text is whole there and just the check values are
  // incomplete.
  const struct {
    const char* name;
    std::string data;
    const char* reason;
  } broken[] = {
      {"not deflate", std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03garbage, garbage", 26), ""},
      {"cut short", gzip.substr(0, gzip.size() - 6), "the compressed data is cut short"},
      {"only the magic", std::string("\x1F\x8B\x08", 3), "the compressed data is cut short"},
  };
  // Asks for the first byte only. The file cut near its end must still be refused, so the reader
  // has to go on to the end of the stream after it has what the entry needs.
  ASSERT_TRUE(WriteText(File("broken.index"), "apple\tA\tB\n"));
  for (const auto& b : broken) {
    SCOPED_TRACE(b.name);
    ASSERT_TRUE(WriteText(File("broken.dict.dz"), b.data));
    EXPECT_FALSE(ReadDictd(File("broken.index"), entries, error));
    // rfind from position 0 can match only at the very start, so this tests how the message begins
    // and leaves open what follows the reason.
    EXPECT_EQ(error.rfind(File("broken.dict.dz") + ": cannot decompress: " + b.reason, 0), 0u) << error;
  }
}

// ---- StarDict ----

struct StardictWord {
  std::string word;
  // The bytes as they go into NAME.dict, with type letters, sizes and NULs included where the case
  // needs them.
  std::string data;
};

// NAME.ifo, NAME.idx and NAME.dict with the words in the given order.
struct StardictSource {
  std::string ifoLines;  // after the first line and wordcount
  // Their positions, counted from 0, are what a .syn file refers to.
  std::vector<StardictWord> words;
  // Sets the width of the offsets in the .idx only. The .ifo does not learn of it from here, so a
  // source with 64 must also put idxoffsetbits=64 in ifoLines.
  int offsetBits = 32;
  // Applies to the index and the data; the .ifo is written plain either way.
  bool compressed = false;

  // The word count and index size in the .ifo are computed from the words, so what this writes
  // agrees with itself. A test that wants a mismatch replaces one of the files afterwards.
  bool Write(const TempDir& dir, const std::string& name) const {
    std::string idx, dict;
    for (const StardictWord& w : words) {
      // The size of dict is the offset only because the data is appended after this line. For "a
      // fruit" and then "soft" the index says offset 0, size 7 and offset 7, size 4. The NUL is
      // added as a char, since a "\0" literal would add nothing.
      idx += w.word + '\0' + BigEndian(dict.size(), offsetBits / 8) + BigEndian(w.data.size(), 4);
      dict += w.data;
    }
    const std::string ifo =
        "StarDict's dict ifo file\nversion=2.4.2\nwordcount=" + std::to_string(words.size()) +
        "\nidxfilesize=" + std::to_string(idx.size()) + "\n" + ifoLines;
    if (!WriteText(dir.File(name + ".ifo"), ifo)) return false;
    if (compressed)
      return WriteGzip(dir.File(name + ".idx.gz"), idx) && WriteGzip(dir.File(name + ".dict.dz"), dict);
    return WriteText(dir.File(name + ".idx"), idx) && WriteText(dir.File(name + ".dict"), dict);
  }
};

TEST_F(SourceTest, ReadsStardict) {
  // Built from a count and a character because the literal "\0" would convert to an empty string.
  const std::string nul(1, '\0');
  // With sametypesequence the type letters are left out of the data, and the last field has
  // neither NUL nor size: it runs to the end. Without it each field starts with its letter;
  // lower-case ones end at a NUL and upper-case ones begin with a 4-byte size, which lets a sound
  // or picture be skipped. The texts that are kept are joined by an LF.
  const struct {
    const char* name;
    StardictSource source;
    Entries expected;
  } cases[] = {
      {"plain text",
       {"bookname=Fruit\nsametypesequence=m\n", {{"apple", "a round fruit\nred"}, {"banana", "long"}}},
       {{"apple", "a round fruit\nred"}, {"banana", "long"}}},
      {"CR LF text",
       {"sametypesequence=m\n", {{"apple", "one\r\ntwo\rthree"}}},
       {{"apple", "one\ntwo\nthree"}}},
      {"HTML",
       {"sametypesequence=h\n", {{"apple", "<b>apple</b><br>a &lt;round&gt; fruit"}}},
       {{"apple", "apple\na <round> fruit"}}},
      {"Pango",
       {"sametypesequence=g\n", {{"apple", "<span foreground=\"blue\">a</span> fruit"}}},
       {{"apple", "a fruit"}}},
      {"phonetics and text",
       {"sametypesequence=tm\n", {{"apple", "\xCB\x88\xC3\xA6pl" + nul + "a fruit"}}},
       {{"apple", "\xCB\x88\xC3\xA6pl\na fruit"}}},
      {"text and a sound",
       {"sametypesequence=mW\n", {{"apple", "a fruit" + nul + "RIFF...."}}},
       {{"apple", "a fruit"}}},
      {"a sized sound, then text",
       {"sametypesequence=Wm\n", {{"apple", BigEndian(4, 4) + "RIFF" + "a fruit"}}},
       {{"apple", "a fruit"}}},
      {"typed fields",
       {"",
        {{"apple", std::string("m") + "a fruit" + nul + "P" + BigEndian(3, 4) + "PNG" + "h<i>red</i>" + nul},
         {"fig", std::string("t") + "fIg" + nul + "n" + "wordnet" + nul + "lold text" + nul}}},
       {{"apple", "a fruit\nred"}, {"fig", "fIg\nold text"}}},
      {"typed fields, a missing final NUL forgiven", {"", {{"apple", "ma fruit"}}}, {{"apple", "a fruit"}}},
      {"locale text that is no UTF-8",
       {"sametypesequence=l\n", {{"cafe", "caf\xE9"}}},
       {{"cafe", "caf\xC3\xA9"}}},
      {"empty data", {"sametypesequence=m\n", {{"apple", ""}}}, {{"apple", ""}}},
      {"64-bit offsets",
       [] {
         // Write puts version=2.4.2 before these lines, so this .ifo has two version lines and the
         // reader has to cope with that.
         StardictSource s{"version=3.0.0\nidxoffsetbits=64\nsametypesequence=m\n",
                          {{"a", "one"}, {"b", "two"}}};
         // Must match idxoffsetbits above. An index entry for "a" is then 1 + 1 + 8 + 4 = 14 bytes
         // instead of 10, and a reader with the wrong width would lose its place at the first
         // entry.
         s.offsetBits = 64;
         return s;
       }(),
       {{"a", "one"}, {"b", "two"}}},
      {"compressed",
       [] {
         StardictSource s{"sametypesequence=m\n", {{"apple", "fruit"}, {"fig", "soft"}}};
         // Set after the braces because they fill only the first two members; the rest keep their
         // defaults.
         s.compressed = true;
         return s;
       }(),
       {{"apple", "fruit"}, {"fig", "soft"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory for each case, so that the compressed case has no plain .idx or .dict from an
    // earlier one beside it.
    TempDir dir;
    ASSERT_TRUE(c.source.Write(dir, "sd"));
    Entries entries;
    std::string error;
    ASSERT_TRUE(ReadStardict(dir.File("sd.ifo"), entries, error)) << error;
    EXPECT_TRUE(Same(entries, c.expected)) << Show(entries);
  }
}

TEST_F(SourceTest, ReadsStardictSynonyms) {
  const StardictSource source{"sametypesequence=m\n", {{"apple", "a fruit"}, {"fig", "soft"}}};
  ASSERT_TRUE(source.Write(m_dir, "syn"));
  const std::string nul(1, '\0');
  // Each synonym is a word, a NUL and the number of the entry it stands for, in 4 bytes and
  // counted from 0. Its entry gets a copy of that article and comes after all the words of the
  // index.
  ASSERT_TRUE(WriteText(File("syn.syn"), "pome" + nul + BigEndian(0, 4) + "ficus" + nul + BigEndian(1, 4)));
  Entries entries;
  std::string error;
  ASSERT_TRUE(ReadStardict(File("syn.ifo"), entries, error)) << error;
  EXPECT_TRUE(Same(entries, {{"apple", "a fruit"}, {"fig", "soft"}, {"pome", "a fruit"}, {"ficus", "soft"}}))
      << Show(entries);

  // With two entries the valid numbers are 0 and 1, so 2 is the first that must be refused.
  ASSERT_TRUE(WriteText(File("syn.syn"), "pome" + nul + BigEndian(2, 4)));
  EXPECT_FALSE(ReadStardict(File("syn.ifo"), entries, error));
  EXPECT_EQ(error, File("syn.syn") + ": \"pome\" points to entry 2 of 2");
}

TEST_F(SourceTest, StardictErrorsNameTheFault) {
  const std::string nul(1, '\0');
  const StardictSource good{"sametypesequence=m\n", {{"apple", "a fruit"}, {"fig", "soft"}}};
  ASSERT_TRUE(good.Write(m_dir, "sd"));
  const std::string ifo = File("sd.ifo"), idx = File("sd.idx"), dict = File("sd.dict");
  // Each case replaces one file of a good set. The data is 7 + 4 = 11 bytes, so fig at offset 8
  // with size 4 would end at 12. In the shortened index fig has 4 bytes after its NUL instead of
  // 8.
  const struct {
    const char* name;
    std::string file;     // the file to replace
    std::string content;  // its new content
    std::string error;
  } cases[] = {
      {"first line", ifo, "StarDict dict ifo file\nwordcount=2\n",
       ifo + ": not a StarDict information file (its first line is not \"StarDict's dict ifo file\")"},
      {"empty", ifo, "", ifo + ": the file is empty"},
      {"no word count", ifo, "StarDict's dict ifo file\nversion=2.4.2\n", ifo + ": no wordcount= line"},
      {"bad word count", ifo, "StarDict's dict ifo file\nwordcount=two\n",
       ifo + ": wordcount=two is no number"},
      {"offset bits", ifo, "StarDict's dict ifo file\nwordcount=2\nidxoffsetbits=48\n",
       ifo + ": idxoffsetbits=48 is neither 32 nor 64"},
      {"word count differs", ifo, "StarDict's dict ifo file\nwordcount=3\nsametypesequence=m\n",
       idx + ": holds 2 words, " + ifo + " says 3"},
      {"index cut short", idx,
       "apple" + nul + BigEndian(0, 4) + BigEndian(7, 4) + "fig" + nul + BigEndian(7, 4),
       idx + ": entry 2 is cut short"},
      {"no NUL", idx, "apple", idx + ": entry 1 is cut short"},
      {"data past the end", idx,
       "apple" + nul + BigEndian(0, 4) + BigEndian(7, 4) + "fig" + nul + BigEndian(8, 4) + BigEndian(4, 4),
       idx + ": the data of \"fig\" runs past the end of " + dict},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores all the files first, since the case before has overwritten one of them. Without
    // this its damage would remain and could be reported in place of the present case's.
    ASSERT_TRUE(good.Write(m_dir, "sd"));
    ASSERT_TRUE(WriteText(c.file, c.content));
    Entries entries = {{"old", "entry"}};
    std::string error;
    EXPECT_FALSE(ReadStardict(ifo, entries, error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(entries.size(), 1u);
  }

  // Fields that run past the entry's data.
  const StardictSource cut{"", {{"apple", "ma fruit" + nul + "W" + BigEndian(100, 4) + "RIFF"}}};
  // The text field is whole, but the sound after it claims 100 bytes and has 4. A final NUL that
  // is not there is forgiven, as tested above; a size that reaches beyond the entry refuses the
  // whole source.
  ASSERT_TRUE(cut.Write(m_dir, "cut"));
  Entries entries;
  std::string error;
  EXPECT_FALSE(ReadStardict(File("cut.ifo"), entries, error));
  EXPECT_EQ(error, File("cut.dict") + ": the data of \"apple\" is cut short");

  EXPECT_FALSE(ReadStardict(File("sd.idx"), entries, error));
  EXPECT_EQ(error, File("sd.idx") + ": a StarDict source is NAME.ifo beside NAME.idx and NAME.dict");
  ASSERT_TRUE(good.Write(m_dir, "lonely"));
  // The data goes first and the index later, to tell the two messages apart. Once both are gone
  // the error names the .idx, so the index is looked for before the data.
  std::remove(File("lonely.dict").c_str());
  EXPECT_FALSE(ReadStardict(File("lonely.ifo"), entries, error));
  EXPECT_EQ(error, File("lonely.ifo") + ": neither " + File("lonely") + ".dict.dz nor " + File("lonely") +
                       ".dict is there");
  std::remove(File("lonely.idx").c_str());
  EXPECT_FALSE(ReadStardict(File("lonely.ifo"), entries, error));
  EXPECT_EQ(error, File("lonely.ifo") + ": neither " + File("lonely") + ".idx.gz nor " + File("lonely") +
                       ".idx is there");
}

// A dictd database that declares UTF-8, and a StarDict dictionary, warn of
// entries that are not, by index line and by entry.
TEST_F(SourceTest, DictdAndStardictEntriesThatAreNoUtf8AreWarnedOf) {
  DictdSource d;
  d.pieces = {"00-database-utf8\n", "apple\nfruit\n", "caf\xE9\nKaffee\n"};
  d.lines = {{"00-database-utf8", "0"}, {"apple", "1"}, {"caf\xE9", "2"}};
  ASSERT_TRUE(WriteText(File("u.index"), d.Index()));
  ASSERT_TRUE(WriteText(File("u.dict"), d.Data()));
  Entries entries;
  std::string error;
  SourceWarnings warnings;
  ASSERT_TRUE(ReadDictd(File("u.index"), entries, error, &warnings)) << error;
  EXPECT_EQ(warnings, SourceWarnings{File("u.index") +
                                     ": line 3: the entry is not valid UTF-8; what is not becomes '?' in the "
                                     "dictionary"});

  // The literal is split after E9 because the f that follows is a hex digit and would be read as
  // part of the escape. The type is m, which is UTF-8 by definition; a field of type l would be
  // converted without a warning.
  const StardictSource sd{"sametypesequence=m\n",
                          {{"apple", "fruit"},
                           {"fig",
                            "so\xE9"
                            "ft"}}};
  ASSERT_TRUE(sd.Write(m_dir, "u"));
  // Drops the warning of the dictd reading so that the comparison below sees StarDict's alone.
  warnings.clear();
  ASSERT_TRUE(ReadStardict(File("u.ifo"), entries, error, &warnings)) << error;
  EXPECT_EQ(warnings, SourceWarnings{File("u.idx") +
                                     ": entry 2 (\"fig\") is not valid UTF-8; what is not becomes '?' in the "
                                     "dictionary"});
}

// ---- limits ----

// Every reader refuses a line or an entry that no page could hold as soon as
// it reaches it, naming the line or the entry, however much the file holds
// after it: the reading is bounded by the limits, not by the file.
TEST_F(SourceTest, ALineOrAnEntryOverTheLimitsIsRefusedAsItIsRead) {
  const std::string nul(1, '\0');
  const std::string atLimit(kMaxSourceLineBytes - 2, 'x');    // "a\t" + this: a line of the limit
  const std::string overLimit(kMaxSourceLineBytes - 1, 'x');  // one byte more
  // The limit is spelled out here and in the messages below, while the texts are sized by the
  // constants. A change of the constants needs a change of these numbers as well.
  const std::string tooLong = "longer than 128000 bytes, more than an entry that fits a page can take";

  // TSV: a line of the limit is read, one byte more is refused.
  ASSERT_TRUE(WriteText(File("limit.tsv"), "a\t" + atLimit + "\n"));
  Entries entries;
  std::string error;
  // The line is exactly at the limit without its LF, so the LF is not counted.
  ASSERT_TRUE(ReadTsv(File("limit.tsv"), entries, error)) << error;
  EXPECT_EQ(entries.at(0).article.size(), atLimit.size());
  // The long line comes after good ones, or in the middle, to show that the number in the message
  // is right. The last case has no LF anywhere, so its length has to be noticed while the line is
  // still being read.
  const struct {
    const char* name;
    std::string text;
    std::string error;  // after the path
  } tsv[] = {
      {"a long line", "apple\tfruit\na\t" + overLimit + "\nfig\tsoft\n", ": line 2: " + tooLong},
      {"a long last line without LF", "apple\tfruit\n\na\t" + overLimit, ": line 3: " + tooLong},
      {"no line break at all", std::string(3 * kMaxSourceLineBytes, '\0'), ": line 1: " + tooLong},
  };
  for (const auto& c : tsv) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteText(File("long.tsv"), c.text));
    EXPECT_FALSE(ReadTsv(File("long.tsv"), entries, error));
    EXPECT_EQ(error, File("long.tsv") + c.error);
  }
  // A source without end: only a bounded reading comes back.
  EXPECT_FALSE(ReadTsv("/dev/zero", entries, error));
  EXPECT_EQ(error, "/dev/zero: line 1: " + tooLong);

  // dictd: an index line, and an entry's data, over the limits.
  ASSERT_TRUE(WriteText(File("big.dict"), std::string(kMaxSourceEntryBytes + 10, 'x')));
  const struct {
    const char* name;
    std::string index;
    std::string error;
  } dictd[] = {
      {"an entry of the limit", "a\tA\t" + DictdNumber(kMaxSourceEntryBytes) + "\n", ""},
      {"a longer entry", "a\tA\tB\nb\tA\t" + DictdNumber(kMaxSourceEntryBytes + 1) + "\n",
       ": line 2: the entry's data takes 128001 bytes, more than 128000, so it cannot fit a page"},
      {"a long index line", "a\tA\tB\n" + overLimit + "ab\tA\tB\n", ": line 2: " + tooLong},
  };
  for (const auto& c : dictd) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteText(File("big.index"), c.index));
    const bool read = ReadDictd(File("big.index"), entries, error);
    // An empty error in the table stands for a reading that must succeed, and the message is
    // compared only when the reading was refused.
    EXPECT_EQ(read, c.error.empty()) << error;
    if (!read) {
      EXPECT_EQ(error, File("big.index") + c.error);
    }
  }

  // StarDict: an entry's data, and a word without its NUL, over the limits.
  StardictSource big{"sametypesequence=m\n",
                     {{"apple", "fruit"}, {"huge", std::string(kMaxSourceEntryBytes + 1, 'x')}}};
  ASSERT_TRUE(big.Write(m_dir, "big"));
  EXPECT_FALSE(ReadStardict(File("big.ifo"), entries, error));
  EXPECT_EQ(
      error,
      File("big.idx") +
          ": entry 2 (\"huge\"): its data takes 128001 bytes, more than 128000, so it cannot fit a page");
  // Takes off the one byte too many. The files must be written again after it, as the sizes in the
  // index are worked out by Write.
  big.words[1].data.resize(kMaxSourceEntryBytes);
  ASSERT_TRUE(big.Write(m_dir, "big"));
  EXPECT_TRUE(ReadStardict(File("big.ifo"), entries, error)) << error;
  // overLimit is one byte short of the limit by itself, so with "yz" the word is one byte over it
  // and has no NUL. The good entry before it shows that the count of entries in the message is
  // right.
  ASSERT_TRUE(
      WriteText(File("big.idx"), "apple" + nul + BigEndian(0, 4) + BigEndian(5, 4) + overLimit + "yz"));
  EXPECT_FALSE(ReadStardict(File("big.ifo"), entries, error));
  EXPECT_EQ(error, File("big.idx") + ": entry 2: its word is " + tooLong);
}

}  // namespace
