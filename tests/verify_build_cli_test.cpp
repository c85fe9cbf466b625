// vocari-dict verify and build as a black box, and the round trip through
// both: a source built into a dictionary, verified, exported again as TSV.
// Also the progress bar, which shows on a terminal only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "cli/export_formats.h"
#include "cli/progress.h"
#include "cli/sources.h"
#include "platform/process.h"
#include "tests/dictionary_test_support.h"
#include "tests/support/code_writers.h"
#include "tests/support/entry_builder.h"
#include "tests/support/file_helpers.h"
#include "tests/support/process_watch.h"

namespace {

// How RunTool runs vocari-dict: the locale; `fileSizeLimit`, when not 0,
// the largest file the program (and what it runs) may write, a write past
// it failing instead of raising SIGXFSZ; more environment (TMPDIR=...); and,
// for root, as the user nobody, to whom permissions apply.
struct ToolRun {
  std::string lang = "C";
  rlim_t fileSizeLimit = 0;
  std::vector<std::string> environment;
  bool asNobody = false;
};

// Runs vocari-dict with `args`, everything else of the environment left out
// (but the sanitizers' options and PATH, which the build's search for arj
// may use). Its output goes to files, so neither stream is a terminal.
Result RunToolWith(const std::vector<std::string>& args, const ToolRun& how) {
  TempDir outputs;
  const std::string outPath = outputs.File("out"), errPath = outputs.File("err");
  std::vector<std::string> envStrings = {"LANG=" + how.lang, "PATH=/usr/bin:/bin"};
  envStrings.insert(envStrings.end(), how.environment.begin(), how.environment.end());
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) envStrings.push_back(std::string(name) + "=" + value);
  std::string program = VOCARI_DICT_PROGRAM;
  std::vector<std::string> programArgs = args;
  if (how.asNobody && ::geteuid() == 0) {
    programArgs.insert(programArgs.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program});
    program = "/usr/bin/setpriv";
  }
  // The child inherits the limit and the ignored signal; this process has
  // them back as soon as it is started.
  rlimit savedLimit{};
  struct sigaction savedAction {};
  if (how.fileSizeLimit != 0) {
    ::getrlimit(RLIMIT_FSIZE, &savedLimit);
    rlimit limit = savedLimit;
    limit.rlim_cur = how.fileSizeLimit;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &savedAction);
  }
  Result result;
  result.status = RunProgram(program, programArgs, "", envStrings, outPath, errPath);
  if (how.fileSizeLimit != 0) {
    ::setrlimit(RLIMIT_FSIZE, &savedLimit);
    ::sigaction(SIGXFSZ, &savedAction, nullptr);
  }
  result.out = ReadAll(outPath);
  result.err = ReadAll(errPath);
  return result;
}

Result RunTool(const std::vector<std::string>& args, const std::string& lang = "C",
               rlim_t fileSizeLimit = 0) {
  ToolRun how;
  how.lang = lang;
  how.fileSizeLimit = fileSizeLimit;
  return RunToolWith(args, how);
}

// A progress bar draws with CR and clears itself with an escape sequence.
bool HasProgressBar(const std::string& text) {
  return text.find('\r') != std::string::npos || text.find('\033') != std::string::npos;
}

// ---- verify ----

class VerifyTest : public DictionaryFileTest {
 protected:
  Result Verify(const std::string& path, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"verify", path};
    args.insert(args.end(), more.begin(), more.end());
    return RunTool(args);
  }
};

TEST_F(VerifyTest, SaysWhyAFileDoesNotOpenAndExits2) {
  const TestDictionary fruit = FruitDictionary();
  TestDictionary book = fruit;
  book.creator = "BOOK";
  TestDictionary hash = fruit;
  hash.firstWords = std::vector<std::string>{"#apple", "band", "date"};
  TestDictionary weighedNul = fruit;
  weighedNul.collation = Bytes(256, 1);

  const Bytes good = MakeBytes(fruit);
  Bytes cutList(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(RecordEntryOffset(3) + 4));
  Bytes longList = good;
  SetRecordCount(longList, 60000);
  Bytes outOfOrder = good;
  SetDataOffset(outOfOrder, 2, GetDataOffset(good, 1) - 1);
  Bytes beyondEnd = good;
  SetDataOffset(beyondEnd, 7, static_cast<std::uint32_t>(good.size()) + 1);
  Bytes fewRecords = good;
  SetRecordCount(fewRecords, 4);
  TestDictionary overCount = fruit;
  overCount.counts = std::vector<std::uint16_t>{3, 3, 13};  // page 2 is 37 bytes: room for 12

  ASSERT_EQ(::mkdir(m_dir.File("folder.pdb").c_str(), 0755), 0);
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {m_dir.File("missing.pdb"), "cannot open the file: No such file or directory"},
      {m_dir.File("folder.pdb"), "not a regular file"},
      {WriteFile(Bytes(40, 'V'), "short.pdb"), "not a dictionary: shorter than its 72-byte header"},
      {Write(book, "book.pdb"), "not a dictionary: creator is not VOCA"},
      {WriteFile(cutList, "cut.pdb"), "record list cut short"},
      {WriteFile(longList, "long.pdb"), "record list cut short"},
      {Write(hash, "hash.pdb"), "record 0 begins with #"},
      {WriteFile(outOfOrder, "order.pdb"), "data offsets out of order"},
      {WriteFile(beyondEnd, "beyond.pdb"), "a data offset lies beyond the end of the file"},
      {WriteFile(fewRecords, "few.pdb"), "fewer than the five records every dictionary has"},
      {Write(weighedNul, "nul.pdb"), "the collation table gives the NUL byte a weight"},
      {Write(overCount, "count.pdb"), "the count table gives a page more entries than the page can hold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Result r = Verify(c.path);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vocari-dict verify: " + c.path + ": " + c.reason + "\n");
  }
}

TEST_F(VerifyTest, SaysGoodOfWholeFiles) {
  TestDictionary sorted = FruitDictionary();
  sorted.collation = CaseBlindCollation();
  sorted.countTable = false;
  sorted.pages[0].entries[1].headword = "APRICOT";  // in order under the table only
  const CodePage cp1251 = Cp(1251);
  TestDictionary russian;
  russian.pages = {{{{cp1251.Encode(u"арбуз"), "a"}, {cp1251.Encode(u"банан"), "b"}}, {}},
                   {{{cp1251.Encode(u"вишня"), cp1251.Encode(u"ягода")}}, {}}};
  TestDictionary numbered = NumberedDictionary(12, 20);
  numbered.arjMethod = ArjAvailable() ? 1 : 0;
  const struct {
    std::string path;
    std::vector<std::string> more;
    const char* summary;
  } cases[] = {
      {Write(FruitDictionary(), "fruit.pdb"), {}, "good: 3 pages, 8 headwords"},
      {Write(sorted, "sorted.pdb"), {}, "good: 3 pages, 8 headwords"},
      {Write(russian, "russian.pdb"), {"--encoding", "1251"}, "good: 2 pages, 3 headwords"},
      {Write(numbered, "numbered.pdb"), {}, "good: 12 pages, 240 headwords"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Result r = Verify(c.path, c.more);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.path + ": " + c.summary + "\n");
    EXPECT_EQ(r.err, "");
  }
}

// A page's content without the empty headword that should close it.
Bytes UnclosedPage(const std::vector<DictEntry>& entries, std::size_t cut = 0) {
  Bytes content = MakePageContent(entries);
  content.resize(content.size() - 1 - cut);
  return LiteralEntry(content);
}

TEST_F(VerifyTest, ReportsEachProblemAndExits1) {
  const TestDictionary fruit = FruitDictionary();
  const auto with = [&](auto edit) {
    TestDictionary d = fruit;
    edit(d);
    return d;
  };
  // Page 1's compressed data with one byte changed: it no longer gives the
  // content its CRC was taken of.
  Bytes badCrc = MakeBytes(fruit);
  badCrc[GetDataOffset(badCrc, 7) - 3] ^= 0x21;
  // One bit flipped in page 1's uncompressed size field.
  Bytes flipped = MakeBytes(fruit);
  flipped[GetDataOffset(flipped, 6) + kOffsetUncompressedSize + 3] ^= 0x40;
  // Page 1 as "band\0x\0\0" in 9 bytes of literals, claiming 5000 bytes:
  // what the decoder makes of it with the zero bits past its end, CRC and
  // all, but no encoder writes that.
  std::vector<Item> literals;
  for (const char ch : std::string("band\0x\0\0", 8)) literals.push_back(Lit(static_cast<std::uint8_t>(ch)));
  Bytes zeroFilled(5000, 0);
  std::memcpy(zeroFilled.data(), "band\0x\0\0", 8);
  const Bytes beyond = BuildEntryFor(4, FastStream(literals), zeroFilled, 5000);

  const struct {
    const char* name;
    std::string path;
    std::vector<std::string> problems;  // the lines on stderr, after "PATH: "
    const char* summary;                // stdout, after "PATH: "
  } cases[] = {
      {"CRC",
       WriteFile(badCrc, "crc.pdb"),
       {"page 1 (record 6): fails its CRC check"},
       "damaged: 1 of 3 pages damaged, 0 headwords out of order"},
      {"no entry",
       Write(with([](TestDictionary& d) {
               d.pages[1].record = Bytes{'b', 'a', 'n', 'd', 0};
             }),
             "noentry.pdb"),
       {"page 1 (record 6): holds no ARJ entry"},
       "damaged: 1 of 3 pages damaged, 0 headwords out of order"},
      {"empty record",
       Write(with([](TestDictionary& d) {
               d.pages[1].record = Bytes{};
               d.counts = std::vector<std::uint16_t>{3, 0, 2};
             }),
             "empty.pdb"),
       {"page 1 (record 6): holds no ARJ entry"},
       "damaged: 1 of 3 pages damaged, 0 headwords out of order"},
      {"size over the ceiling",
       WriteFile(flipped, "flipped.pdb"),
       {"page 1 (record 6): claims 1073741878 bytes, more than the 65536 a page may hold"},
       "damaged: 1 of 3 pages damaged, 0 headwords out of order"},
      {"size beyond the data",
       Write(with([&](TestDictionary& d) {
               d.pages[1].record = beyond;
               d.counts = std::vector<std::uint16_t>{3, 1, 2};
             }),
             "beyond.pdb"),
       {"page 1 (record 6): claims 5000 bytes, more than its 9 bytes of method 4 data can decode to (1024)"},
       "damaged: 1 of 3 pages damaged, 0 headwords out of order"},
      {"count too small",
       Write(with([](TestDictionary& d) {
               d.counts = std::vector<std::uint16_t>{3, 2, 2};
             }),
             "count2.pdb"),
       {"page 1 (record 6): holds 3 entries, its count says 2"},
       "damaged: 1 of 3 pages damaged, 0 headwords out of order"},
      {"count too large",
       Write(with([](TestDictionary& d) {
               d.counts = std::vector<std::uint16_t>{3, 3, 5};
             }),
             "count5.pdb"),
       {"page 2 (record 7): holds 2 entries, its count says 5"},
       "damaged: 1 of 3 pages damaged, 0 headwords out of order"},
      {"out of order in a page",
       Write(with([](TestDictionary& d) { std::swap(d.pages[0].entries[1], d.pages[0].entries[2]); }),
             "order.pdb"),
       {"row 2: \"apricot\" sorts before \"banana\", the headword before it"},
       "damaged: 0 of 3 pages damaged, 1 headwords out of order"},
      {"out of order across pages",
       Write(with([](TestDictionary& d) { d.pages[2].entries[0].headword = "aardvark"; }), "across.pdb"),
       {"row 6: \"aardvark\" sorts before \"cherry\", the headword before it"},
       "damaged: 0 of 3 pages damaged, 1 headwords out of order"},
      {"upper case after lower in byte order",
       Write(with([](TestDictionary& d) { d.pages[0].entries[1].headword = "APRICOT"; }), "case.pdb"),
       {"row 1: \"APRICOT\" sorts before \"apple\", the headword before it"},
       "damaged: 0 of 3 pages damaged, 1 headwords out of order"},
      {"first word",
       Write(with([](TestDictionary& d) {
               d.firstWords = std::vector<std::string>{"apple", "bandage", "date"};
             }),
             "first.pdb"),
       {"page 1 (record 6): its first word \"bandage\" is not its first headword \"band\""},
       "damaged: 1 of 3 pages damaged, 0 headwords out of order"},
      {"no empty headword",
       Write(with([](TestDictionary& d) { d.pages[2].record = UnclosedPage(d.pages[2].entries); }),
             "open.pdb"),
       {"page 2 (record 7): ends without the empty headword that closes a page"},
       "damaged: 1 of 3 pages damaged, 0 headwords out of order"},
      {"last entry cut",
       Write(with([](TestDictionary& d) { d.pages[2].record = UnclosedPage(d.pages[2].entries, 3); }),
             "cut.pdb"),
       {"page 2 (record 7): holds 1 entries, its count says 2",
        "page 2 (record 7): ends without the empty headword that closes a page"},
       "damaged: 1 of 3 pages damaged, 0 headwords out of order"},
      {"two pages",
       Write(with([](TestDictionary& d) {
               d.pages[0].record = Bytes{0x60, 0xEA};
               d.counts = std::vector<std::uint16_t>{3, 3, 1};
             }),
             "two.pdb"),
       {"page 0 (record 5): holds no ARJ entry", "page 2 (record 7): holds 2 entries, its count says 1"},
       "damaged: 2 of 3 pages damaged, 0 headwords out of order"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Verify(c.path);
    EXPECT_EQ(r.status, 1);
    std::string err;
    for (const std::string& line : c.problems) err += c.path + ": " + line + "\n";
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.out, c.path + ": " + c.summary + "\n");
  }
}

TEST_F(VerifyTest, ComparesUnderTheDictionarysCollationTable) {
  TestDictionary d = FruitDictionary();
  d.pages[0].entries[1].headword = "APRICOT";
  d.collation = CaseBlindCollation();
  EXPECT_EQ(Verify(Write(d, "blind.pdb")).status, 0);
  // Under the table "Band" comes after "banana", and "BANANA" after "Band"
  // is out of order.
  d.pages[1].entries[0].headword = "Band";
  d.pages[1].entries[1].headword = "BANANA";
  const std::string path = Write(d, "blind2.pdb");
  const Result r = Verify(path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, path + ": row 4: \"BANANA\" sorts before \"Band\", the headword before it\n");
}

TEST_F(VerifyTest, ExplainsATableThatFoldsTheSecondBytesOfADoubleByteCodePage) {
  // The case-blind table weighs 'a' as 'A'. In windows-932 both are also
  // second bytes of characters (ヂ 83 61, ア 83 41), which it makes equal.
  TestDictionary blind = FruitDictionary();
  blind.collation = CaseBlindCollation();
  TestDictionary byteOrder = FruitDictionary();
  byteOrder.collation = ByteOrderCollation();
  const std::string blindPath = Write(blind, "blind.pdb"), orderPath = Write(byteOrder, "order.pdb");
  const auto problem = [](const std::string& encoding) {
    return ": the collation table weighs 0x41 and 0x61 the same, which windows-" + encoding +
           " also uses as second bytes of double-byte characters: a byte table cannot fold text in a "
           "double-byte "
           "code page, and the search can find the wrong headword\n";
  };
  const struct {
    std::string path;
    const char* encoding;
    int status;
    std::string out;  // after "PATH: "
  } cases[] = {
      {blindPath, "932", 1,
       "damaged: 0 of 3 pages damaged, 0 headwords out of order, a collation table unfit for "
       "windows-932"},
      {blindPath, "936", 1,
       "damaged: 0 of 3 pages damaged, 0 headwords out of order, a collation table unfit for "
       "windows-936"},
      {blindPath, "949", 1,
       "damaged: 0 of 3 pages damaged, 0 headwords out of order, a collation table unfit for "
       "windows-949"},
      {blindPath, "950", 1,
       "damaged: 0 of 3 pages damaged, 0 headwords out of order, a collation table unfit for "
       "windows-950"},
      {blindPath, "1252", 0, "good: 3 pages, 8 headwords"},
      {orderPath, "932", 0, "good: 3 pages, 8 headwords"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.encoding) + " " + c.path);
    const Result r = Verify(c.path, {"--encoding", c.encoding});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.path + ": " + c.out + "\n");
    EXPECT_EQ(r.err, c.status == 0 ? "" : c.path + problem(c.encoding));
  }
}

// Runs vocari-dict with its standard error on a pseudo-terminal (raw, so
// that the bytes arrive as written); what reached the terminal.
std::string StderrOnATerminal(const std::vector<std::string>& args) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no pseudo-terminal";
  const std::string slavePath = ::ptsname(master);
  const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  std::string text;
  // Read while the program runs, so that a full terminal never holds it up;
  // the read ends (EIO) once the last slave descriptor is closed.
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(master, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  });
  TempDir outputs;
  RunProgram(VOCARI_DICT_PROGRAM, args, "", {"LANG=C", "PATH=/usr/bin:/bin"}, outputs.File("out"), slavePath);
  ::close(slave);
  reader.join();
  ::close(master);
  return text;
}

TEST_F(VerifyTest, ClearsItsProgressBarBeforeAProblemLine) {
  if (!ArjAvailable()) GTEST_SKIP() << kArjProgram << " is missing: install Debian's arj (scripts/test does)";
  // Pages that decode to a megabyte each, so that the work lasts beyond
  // the moment the bar waits for; the last one fails its CRC. How long is
  // up to the machine: the pages double until the bar shows.
  TestDictionary one;
  one.pages = {{{{"w", std::string(kMaxReadPageSize - 8, 'x')}}, {}}};
  one.arjMethod = 1;
  const BuiltDictionary built = BuildDictionary(one);
  ASSERT_TRUE(built) << built.error;
  const Bytes page = built.file.records[kFirstPageRecord];
  Bytes damaged = page;
  damaged[kOffsetFileCrc] ^= 1;
  for (std::size_t pages = 500; pages <= 64000; pages *= 2) {
    SCOPED_TRACE(pages);
    TestDictionary d;
    d.pages.assign(pages, FixturePage{{{"w", ""}}, page});
    d.pages.back().record = damaged;
    const std::string path = Write(d, "slow.pdb");
    // On one thread, so that how long it lasts depends on the pages alone.
    const std::string text = StderrOnATerminal({"verify", "--jobs", "1", path});
    const std::string problem = path + ": page " + std::to_string(pages - 1) + " (record " +
                                std::to_string(pages + 4) + "): fails its CRC check\n";
    const std::size_t at = text.find(problem);
    ASSERT_NE(at, std::string::npos) << text;
    if (text.find("\rverifying [") == std::string::npos) continue;
    // The line starts a line of its own: the bar before it was cleared.
    EXPECT_TRUE(at >= 4 && text.compare(at - 4, 4, "\r\033[K") == 0)
        << "before the problem: " << text.substr(at >= 40 ? at - 40 : 0, std::min<std::size_t>(at, 40));
    return;
  }
  FAIL() << "verify never showed its bar";
}

TEST_F(VerifyTest, ShowsFiftyProblemsAndCountsTheRest) {
  TestDictionary d = NumberedDictionary(60, 2);
  d.counts = std::vector<std::uint16_t>(60, 1);
  const std::string path = Write(d, "many.pdb");
  const Result r = Verify(path);
  EXPECT_EQ(r.status, 1);
  std::string err;
  for (int k = 0; k < 50; ++k)
    err += path + ": page " + std::to_string(k) + " (record " + std::to_string(k + 5) +
           "): holds 2 entries, its count says 1\n";
  err += path + ": ... and 10 more problems\n";
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(r.out, path + ": damaged: 60 of 60 pages damaged, 0 headwords out of order\n");
}

// Forty pages checked on one thread and on several give the same report,
// line for line: a page that is missing, headwords out of order across two
// pages and inside one, a count that is wrong.
TEST_F(VerifyTest, ReportsTheSameOnAnyNumberOfThreads) {
  TestDictionary d = NumberedDictionary(40, 5);
  d.pages[3].record = Bytes{'n', 'o'};
  std::swap(d.pages[10].entries[4].headword, d.pages[11].entries[0].headword);
  d.pages[20].entries[2].headword = "a";
  d.counts = std::vector<std::uint16_t>(40, 5);
  (*d.counts)[30] = 4;
  const std::string path = Write(d, "forty.pdb");
  const std::string err = path + ": page 3 (record 8): holds no ARJ entry\n" + path +
                          ": row 55: \"w00054\" sorts before \"w00055\", the headword before it\n" + path +
                          ": row 102: \"a\" sorts before \"w00101\", the headword before it\n" + path +
                          ": page 30 (record 35): holds 5 entries, its count says 4\n";
  for (const char* jobs : {"1", "2", "3", "8", "40", "100"}) {
    SCOPED_TRACE(jobs);
    const Result r = Verify(path, {"--jobs", jobs});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.out, path + ": damaged: 2 of 40 pages damaged, 2 headwords out of order\n");
  }
  const Result good = Verify(Write(NumberedDictionary(40, 5), "good.pdb"), {"--jobs", "7"});
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.err, "");
}

TEST_F(VerifyTest, RefusesBadUsage) {
  const std::string path = Write(FruitDictionary(), "fruit.pdb");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"verify"},
                                             {"verify", path, path},
                                             {"verify", path, "--json"},
                                             {"verify", path, "--encoding", "x"},
                                             {"verify", path, "--jobs", "0"},
                                             {"verify", path, "--jobs", "1025"},
                                             {"verify", path, "--jobs"}}) {
    SCOPED_TRACE(Describe(args));
    const Result r = RunTool(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  }
}

// ---- build, verify, export: the round trip ----

struct TsvEntry {
  const char* headword;
  const char* article;  // as a TSV field, escapes and all
};

// In source order; the articles long and repetitive enough for arj to
// compress a page of a few of them.
const std::vector<TsvEntry> kGerman = {
    {"zebra", "a striped horse of Africa, a striped horse of Africa"},
    {"Apfel", "der Apfel, die Äpfel\\nthe apple, the apples, der Apfel, die Äpfel"},
    {"apfel", "lower-case apple\\tafter a tab, lower-case apple"},
    {"Äpfel", "plural of Apfel: die Äpfel, den Äpfeln, die Äpfel"},
    {"über", "over, above; über alles, über allem, über alles"},
    {"Zebra", "das Zebra, die Zebras; das Zebra, die Zebras"},
    {"apfel", "a back\\\\slash, and the same headword once more"},
    {"band", "a band, the bands; a band, the bands; a band"},
    {"bandage", ""},
};
const std::vector<TsvEntry> kRussian = {
    {"Яблоко", "плод яблони, круглый плод; плод яблони"},
    {"ёлка", "дерево\\nновогодняя ёлка, новогодняя ёлка"},
    {"банан", "жёлтый плод, жёлтый плод, жёлтый плод"},
    {"apple", "an apple\\tяблоко, an apple, яблоко"},
    {"Банан", "с большой буквы: Банан, Банан, Банан"},
    {"ель", "дерево, ель, хвойное дерево, хвойное дерево"},
    {"яблоко", "с маленькой буквы: яблоко, яблоко"},
    {"Ёж", ""},
    {"банан", "ещё один банан, ещё один банан, ещё раз"},
};

// The source's entries (numbered from 1) in a file's order, as TSV lines.
std::string TsvLines(const std::vector<TsvEntry>& source, const std::vector<int>& order) {
  std::string text;
  for (const int i : order) {
    text += source[static_cast<std::size_t>(i - 1)].headword;
    text += '\t';
    text += source[static_cast<std::size_t>(i - 1)].article;
    text += '\n';
  }
  return text;
}

struct Language {
  const char* name;
  const char* encoding;
  const std::vector<TsvEntry>& source;
  // The file's order in byte order and under the fold table.
  std::vector<int> bytes, fold;
  // Under the fold table from a dictd or StarDict source: their indexes put
  // words equal but for letter case in byte order, which the stable sort
  // keeps.
  std::vector<int> foldFromIndex;
};

const Language kLanguages[] = {
    {"German",
     "windows-1252",
     kGerman,
     {2, 6, 3, 7, 8, 9, 1, 4, 5},
     {2, 3, 7, 8, 9, 1, 6, 4, 5},
     {2, 3, 7, 8, 9, 6, 1, 4, 5}},
    {"Russian",
     "windows-1251",
     kRussian,
     {4, 8, 2, 5, 1, 3, 9, 6, 7},
     {4, 3, 5, 9, 6, 1, 7, 8, 2},
     {4, 5, 3, 9, 6, 1, 7, 8, 2}},
};

class RoundTripTest : public ::testing::Test {
 protected:
  // Builds OUT from the source, checks the build's report, that verify
  // finds it good, and that the TSV export gives `expected`.
  void RoundTrip(const std::string& source, const std::vector<std::string>& buildOptions,
                 const std::string& encoding, const std::string& expected, const std::string& infoHas) {
    const std::string out = m_dir.File("out.pdb");
    std::vector<std::string> args = {"build", source, "-o", out, "--encoding", encoding};
    args.insert(args.end(), buildOptions.begin(), buildOptions.end());
    SCOPED_TRACE(Describe(args));
    const Result built = RunTool(args);
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.err, "");
    EXPECT_EQ(built.out.rfind(out + ": 9 headwords in ", 0), 0u) << built.out;

    const Result verified = RunTool({"verify", out, "--encoding", encoding});
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_EQ(verified.err, "");
    EXPECT_EQ(verified.out.rfind(out + ": good: ", 0), 0u) << verified.out;
    EXPECT_NE(verified.out.find(" pages, 9 headwords\n"), std::string::npos) << verified.out;

    const Result info = RunTool({"info", out, "--encoding", encoding});
    EXPECT_NE(info.out.find(infoHas), std::string::npos) << info.out;

    const std::string tsv = m_dir.File("out.tsv");
    const Result exported = RunTool({"export", out, "--format", "tsv", "-o", tsv, "--encoding", encoding});
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.err, "");
    EXPECT_EQ(ReadAll(tsv), expected);
  }

  std::string WriteTsv(const std::vector<TsvEntry>& source) {
    const std::string path = m_dir.File("source.tsv");
    EXPECT_TRUE(WriteText(path, TsvLines(source, Numbers(source.size()))));
    return path;
  }

  // The source written by an export writer in `format`; the path the build
  // takes.
  std::string WriteForeign(ExportFormat format, const std::vector<TsvEntry>& source) {
    std::string error;
    const std::string base = format == ExportFormat::Stardict ? "stardict-source" : "dictd-source";
    auto writer = MakeExportWriter(format, m_dir.File(base), {"Source", ""}, error);
    EXPECT_TRUE(writer) << error;
    if (!writer) return {};
    for (const TsvEntry& e : source)
      EXPECT_TRUE(writer->Add({UnescapeTsvField(e.headword), UnescapeTsvField(e.article)}))
          << writer->Error();
    EXPECT_TRUE(writer->Finish()) << writer->Error();
    return m_dir.File(base + (format == ExportFormat::Stardict ? ".ifo" : ".index"));
  }

  static std::vector<int> Numbers(std::size_t n) {
    std::vector<int> numbers;
    for (std::size_t i = 1; i <= n; ++i) numbers.push_back(static_cast<int>(i));
    return numbers;
  }

  TempDir m_dir;
};

TEST_F(RoundTripTest, GivesATsvSourceBackInTheFilesOrder) {
  for (const Language& language : kLanguages) {
    SCOPED_TRACE(language.name);
    const std::string source = WriteTsv(language.source);
    for (const bool fold : {false, true}) {
      for (const int method : {1, 2, 3, 4}) {
        for (const bool counts : {true, false}) {
          // Small pages for odd methods, so that the file has several.
          std::vector<std::string> options = {"--method", std::to_string(method), "--collation",
                                              fold ? "fold" : "none"};
          if (method % 2 == 1) options.insert(options.end(), {"--page-size", "120"});
          if (!counts) options.push_back("--no-counts");
          RoundTrip(source, options, language.encoding,
                    TsvLines(language.source, fold ? language.fold : language.bytes),
                    std::string("collation table: ") + (fold ? "yes" : "no") +
                        "\ncount table: " + (counts ? "yes" : "no") + "\n");
        }
      }
    }
  }
}

TEST_F(RoundTripTest, GivesDictdAndStardictSourcesBack) {
  for (const Language& language : kLanguages) {
    for (const ExportFormat format : {ExportFormat::Dictd, ExportFormat::Stardict}) {
      const bool stardict = format == ExportFormat::Stardict;
      SCOPED_TRACE(std::string(language.name) + (stardict ? " from StarDict" : " from dictd"));
      const std::string source = WriteForeign(format, language.source);
      for (const bool fold : {false, true}) {
        const std::vector<int>& order = fold ? language.foldFromIndex : language.bytes;
        RoundTrip(source,
                  {"--from", stardict ? "stardict" : "dictd", "--collation", fold ? "fold" : "none",
                   "--page-size", "200"},
                  language.encoding, TsvLines(language.source, order),
                  std::string("collation table: ") + (fold ? "yes" : "no"));
      }
    }
  }
}

// ---- build ----

class BuildTest : public ::testing::Test {
 protected:
  std::string Source(const std::string& text, const std::string& name = "words.tsv") {
    const std::string path = m_dir.File(name);
    EXPECT_TRUE(WriteText(path, text));
    return path;
  }
  TempDir m_dir;
};

TEST_F(BuildTest, ReportsWhatItWrote) {
  const std::string source =
      Source("zebra\tstriped\napple\tround\n\tno headword\n日本\tJapan\nhaus\tdom: дом\n");
  const std::string out = m_dir.File("words.pdb");
  // Under the usual umask, a new dictionary is for everyone to read.
  const ScopedUmask usual(022);
  const Result r = RunTool({"build", source, "-o", out, "--encoding", "1252"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, out + ": 4 headwords in 1 pages (windows-1252, ARJ method 1)\n");
  EXPECT_EQ(r.err,
            "vocari-dict build: warning: skipped 1 entries with an empty headword\n"
            "vocari-dict build: warning: 5 characters that windows-1252 cannot hold were replaced by '?'\n");
  EXPECT_EQ(RunTool({"words", out, "--encoding", "1252"}).out, "??\napple\nhaus\nzebra\n");
  EXPECT_EQ(RunTool({"article", out, "2", "--encoding", "1252"}).out, "dom: ???\n");
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(BuildTest, TakesTheNameAndTheCodePage) {
  const std::string source = Source("яблоко\tapple\n", "russian words.tsv");
  const std::string out = m_dir.File("out.pdb");
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string lang;
    std::string codePage;  // as the build names it
    std::string infoHas;
  } cases[] = {
      {"defaults from the source and the locale",
       {},
       "ru_RU.UTF-8",
       "windows-1251",
       "name: russian words\npath: " + out + "\nrecords: 6\npages: 1\nheadwords: 1\n"},
      {"a name given",
       {"--name", "Русско-английский"},
       "uk_UA.UTF-8",
       "windows-1251",
       "name: Русско-английский\n"},
      {"the encoding option over the locale",
       {"--encoding", "cp1251"},
       "de_DE.UTF-8",
       "windows-1251",
       "name: russian words\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"build", source, "-o", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result r = RunTool(args, c.lang);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, out + ": 1 headwords in 1 pages (" + c.codePage + ", ARJ method 1)\n");
    const Result info = RunTool({"info", out, "--encoding", "1251"});
    EXPECT_NE(info.out.find(c.infoHas), std::string::npos) << info.out;
    EXPECT_EQ(RunTool({"words", out, "--encoding", "1251"}).out, "яблоко\n");
  }
  // In the C locale's code page the word has no letters.
  const Result r = RunTool({"build", source, "-o", out}, "C");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, out + ": 1 headwords in 1 pages (windows-1252, ARJ method 1)\n");
  EXPECT_NE(r.err.find("6 characters that windows-1252 cannot hold"), std::string::npos) << r.err;
}

// --transliterate renders what the code page lacks before the rest becomes
// '?', and the report counts both; without it everything lacking is '?'.
TEST_F(BuildTest, TransliteratesWhenAskedAndCountsWhatIsLeft) {
  const std::string source = Source("book\t/bʊk/ café 日本\n");
  const std::string out = m_dir.File("out.pdb");
  const struct {
    std::vector<std::string> options;
    std::string encoding;
    std::string article;
    std::string err;
  } cases[] = {
      {{},
       "1252",
       "/b?k/ café ??\n",
       "vocari-dict build: warning: 3 characters that windows-1252 cannot hold were replaced by '?'\n"},
      {{"--transliterate"},
       "1252",
       "/bUk/ café ??\n",
       "vocari-dict build: 1 characters that windows-1252 cannot hold were transliterated (letters without "
       "their marks, IPA as X-SAMPA)\n"
       "vocari-dict build: warning: 2 characters that windows-1252 cannot hold were replaced by '?'\n"},
      {{"--transliterate"},
       "1251",
       "/bUk/ cafe ??\n",
       "vocari-dict build: 2 characters that windows-1251 cannot hold were transliterated (letters without "
       "their marks, IPA as X-SAMPA)\n"
       "vocari-dict build: warning: 2 characters that windows-1251 cannot hold were replaced by '?'\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"build", source, "-o", out, "--encoding", c.encoding};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(Describe(args));
    const Result r = RunTool(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(RunTool({"article", out, "0", "--encoding", c.encoding}).out, c.article);
  }
  // The option takes no value.
  const Result r = RunTool({"build", source, "-o", out, "--transliterate=yes"});
  EXPECT_EQ(r.status, 2) << r.err;
}

TEST_F(BuildTest, FailsLeavingNothingUnderTheOutputName) {
  const std::string good = Source("apple\tround\nbanana\tlong\n", "good.tsv");
  const std::string hash = Source("#tag\tfirst in order\napple\tround\n", "hash.tsv");
  const std::string noTab = Source("apple\tround\nbanana long\n", "notab.tsv");
  std::string bigEntry = "big\t" + std::string(40000, 'x') + "\n";
  const std::string big = Source(bigEntry, "big.tsv");
  const std::string out = m_dir.File("out.pdb");
  const std::vector<std::string> sources = FolderNames(m_dir.Path());
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string errHas;
  } cases[] = {
      {"missing source",
       {"build", m_dir.File("missing.tsv"), "-o", out},
       2,
       m_dir.File("missing.tsv") + ": "},
      {"missing dictd source",
       {"build", m_dir.File("missing.index"), "--from", "dictd", "-o", out},
       2,
       m_dir.File("missing.index")},
      {"missing StarDict source",
       {"build", m_dir.File("missing.ifo"), "--from", "stardict", "-o", out},
       2,
       m_dir.File("missing.ifo")},
      {"a line without a TAB", {"build", noTab, "-o", out}, 2, "line 2"},
      {"# first", {"build", hash, "-o", out}, 2, "begins with #"},
      {"an entry larger than a page", {"build", big, "-o", out}, 2, "more than a page can hold"},
      {"no output", {"build", good}, 2, "-o OUT.pdb"},
      {"method 5", {"build", good, "-o", out, "--method", "5"}, 2, "--method must be a number from 1 to 4"},
      {"method 0", {"build", good, "-o", out, "--method", "0"}, 2, "--method must be a number from 1 to 4"},
      {"page size 40000",
       {"build", good, "-o", out, "--page-size", "40000"},
       2,
       "--page-size must be a number from 16 to 32000"},
      {"page size 15",
       {"build", good, "-o", out, "--page-size", "15"},
       2,
       "--page-size must be a number from 16 to 32000"},
      {"page size words",
       {"build", good, "-o", out, "--page-size", "big"},
       2,
       "--page-size must be a number from 16 to 32000"},
      {"collation x", {"build", good, "-o", out, "--collation", "x"}, 2, "--collation must be none or fold"},
      {"from xml", {"build", good, "-o", out, "--from", "xml"}, 2, "--from must be tsv, dictd or stardict"},
      {"unknown code page", {"build", good, "-o", out, "--encoding", "koi8-r"}, 2, "unknown code page"},
      {"unknown option", {"build", good, "-o", out, "--zip"}, 2, "--zip"},
      {"an output folder that is not there",
       {"build", good, "-o", m_dir.File("no/such/out.pdb")},
       2,
       m_dir.File("no/such/out.pdb")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = RunTool(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    // Neither the output nor a temporary file beside it.
    EXPECT_EQ(FolderNames(m_dir.Path()), sources);
  }
}

// The file fails to be written in its last bytes (arj's archive of the same
// pages lacks the container's header, record list and page index, so it
// still fits the limit): neither the output nor the temporary file beside it
// remains.
TEST_F(BuildTest, LeavesNothingWhenTheWriteFails) {
  std::string text;
  for (int i = 0; i < 700; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "w%d\tword number %d\n", 1000 + i, i);
    text += line;
  }
  const std::string source = Source(text);
  const std::string first = m_dir.File("first.pdb"), out = m_dir.File("out.pdb");
  // Pages of 2000 bytes: each page file arj reads, and its archive, stay
  // below the limit that the finished file passes.
  ASSERT_EQ(RunTool({"build", source, "-o", first, "--page-size", "2000"}).status, 0);
  const std::size_t size = ReadAll(first).size();
  ASSERT_GT(size, 3000u);
  const std::vector<std::string> before = FolderNames(m_dir.Path());
  const Result r = RunTool({"build", source, "-o", out, "--page-size", "2000"}, "C", size - 30);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vocari-dict build: " + out + ": cannot write: File too large\n");
  EXPECT_EQ(FolderNames(m_dir.Path()), before);
}

TEST_F(BuildTest, KeepsAnOlderFileWhenItFails) {
  const std::string hash = Source("#tag\tfirst\n", "hash.tsv");
  const std::string good = Source("apple\tround\n", "good.tsv");
  const std::string out = m_dir.File("out.pdb");
  ASSERT_EQ(RunTool({"build", good, "-o", out}).status, 0);
  const std::string before = ReadAll(out);
  EXPECT_EQ(RunTool({"build", hash, "-o", out}).status, 2);
  EXPECT_EQ(ReadAll(out), before);
  EXPECT_EQ(FolderNames(m_dir.Path()), (std::vector<std::string>{"good.tsv", "hash.tsv", "out.pdb"}));
  // A good build replaces it.
  const std::string other = Source("banana\tlong\n", "other.tsv");
  ASSERT_EQ(RunTool({"build", other, "-o", out}).status, 0);
  EXPECT_EQ(RunTool({"words", out}).out, "banana\n");
}

// The output option's long name.
TEST_F(BuildTest, TakesTheOutputByItsLongNameToo) {
  const std::string source = Source("apple\tround\n");
  for (const std::vector<std::string>& output :
       {std::vector<std::string>{"--output", m_dir.File("a.pdb")}, {"--output=" + m_dir.File("b.pdb")}}) {
    SCOPED_TRACE(output[0]);
    std::vector<std::string> args = {"build", source};
    args.insert(args.end(), output.begin(), output.end());
    const Result r = RunTool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string path = output.size() == 2 ? output[1] : output[0].substr(9);
    EXPECT_EQ(RunTool({"words", path}).out, "apple\n");
  }
}

// A new file's mode follows the umask; a file that is replaced keeps its
// own.
TEST_F(BuildTest, GivesNewFilesTheUmasksModeAndKeepsAReplacedFilesMode) {
  const std::string source = Source("apple\tround\n");
  const std::string out = m_dir.File("out.pdb");
  const struct {
    const char* name;
    mode_t umask;
    mode_t existing;  // 0: no file yet
    mode_t expected;
  } cases[] = {
      {"new, umask 022", 022, 0, 0644},           {"new, umask 027", 027, 0, 0640},
      {"new, umask 077", 077, 0, 0600},           {"replacing a 0600 file", 022, 0600, 0600},
      {"replacing a 0664 file", 077, 0664, 0664},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(out.c_str());
    if (c.existing != 0) {
      ASSERT_TRUE(WriteText(out, "old"));
      ASSERT_EQ(::chmod(out.c_str(), c.existing), 0);
    }
    const ScopedUmask mask(c.umask);
    const Result r = RunTool({"build", source, "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected);
    EXPECT_EQ(RunTool({"words", out}).out, "apple\n");
  }
}

// What the output's name holds decides how it is written: a device or a
// FIFO in place (and it stays what it is, also for root), a link kept as it
// is with its file replaced.
TEST_F(BuildTest, WritesDevicesAndFifosInPlaceAndKeepsLinks) {
  const std::string source = Source("zebra\tstriped\napple\tround\nhaus\tdom\n");
  const std::string words = "apple\nhaus\nzebra\n";
  const std::string summary = ": 3 headwords in 1 pages (windows-1252, ARJ method 1)\n";

  // /dev/null takes it and stays the device.
  Result r = RunTool({"build", source, "-o", "/dev/null"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "/dev/null" + summary);
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_rdev, makedev(1, 3));

  // A FIFO: what its reader gets is the dictionary. The test holds it open
  // for reading and writing, so the program's open never waits, and reads
  // it once the program is done (the dictionary is far smaller than a
  // pipe's buffer). Had the FIFO been replaced, nothing would come.
  const std::string fifo = m_dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int held = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(held, 0);
  r = RunTool({"build", source, "-o", fifo});
  std::string fromFifo;
  char buffer[4096];
  for (ssize_t n; (n = ::read(held, buffer, sizeof buffer)) > 0;)
    fromFifo.append(buffer, static_cast<std::size_t>(n));
  ::close(held);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_TRUE(WriteText(m_dir.File("from-fifo.pdb"), fromFifo));
  EXPECT_EQ(RunTool({"words", m_dir.File("from-fifo.pdb")}).out, words);

  // Standard output on a pipe: the dictionary goes down the pipe, the
  // report to standard error.
  const std::string piped = m_dir.File("piped.pdb");
  const std::string command = std::string("'") + VOCARI_DICT_PROGRAM + "' build '" + source +
                              "' -o /dev/stdout | cat > '" + piped + "'";
  const std::string err = m_dir.File("err");
  std::vector<std::string> env = {"LANG=C", "PATH=/usr/bin:/bin"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  EXPECT_EQ(RunProgram("/bin/sh", {"-c", command}, "", env, m_dir.File("out"), err), 0);
  EXPECT_EQ(ReadAll(err), "/dev/stdout" + summary);
  EXPECT_EQ(RunTool({"words", piped}).out, words);

  // A link to a file: the link stays, the file gets the dictionary and
  // keeps its mode.
  ASSERT_EQ(::mkdir(m_dir.File("real").c_str(), 0755), 0);
  ASSERT_TRUE(WriteText(m_dir.File("real/target.pdb"), "old"));
  ASSERT_EQ(::chmod(m_dir.File("real/target.pdb").c_str(), 0640), 0);
  ASSERT_EQ(::symlink("real/target.pdb", m_dir.File("link.pdb").c_str()), 0);
  // A link to a name not taken yet: the link stays, the file is made.
  ASSERT_EQ(::symlink("real/made.pdb", m_dir.File("dangling.pdb").c_str()), 0);
  for (const char* link : {"link.pdb", "dangling.pdb"}) {
    SCOPED_TRACE(link);
    r = RunTool({"build", source, "-o", m_dir.File(link)});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(::lstat(m_dir.File(link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
  EXPECT_EQ(RunTool({"words", m_dir.File("real/target.pdb")}).out, words);
  EXPECT_EQ(RunTool({"words", m_dir.File("real/made.pdb")}).out, words);
  ASSERT_EQ(::stat(m_dir.File("real/target.pdb").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(FolderNames(m_dir.File("real")), (std::vector<std::string>{"made.pdb", "target.pdb"}));
}

// The output is never a file the source is read from, however it is named:
// the rename would put the dictionary in the source's place.
TEST_F(BuildTest, RefusesToWriteOverItsSource) {
  const std::string tsv = Source("apple\tround\n", "self.tsv");
  ASSERT_EQ(::symlink("self.tsv", m_dir.File("link.tsv").c_str()), 0);
  ASSERT_EQ(::link(tsv.c_str(), m_dir.File("hard.tsv").c_str()), 0);
  // The companions of dictd and StarDict sources (their content does not
  // matter: the output is checked before anything is read).
  for (const char* name : {"dd.index", "dd.dict", "sd.ifo", "sd.idx", "sd.dict.dz", "sd.syn"})
    ASSERT_TRUE(WriteText(m_dir.File(name), std::string("source ") + name));
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {"the TSV itself", {tsv}, tsv},
      {"spelled another way", {tsv}, m_dir.Path() + "/./self.tsv"},
      {"a link to it", {tsv}, m_dir.File("link.tsv")},
      {"a hard link to it", {tsv}, m_dir.File("hard.tsv")},
      {"the dictd index", {m_dir.File("dd.index"), "--from", "dictd"}, m_dir.File("dd.index")},
      {"the dictd articles", {m_dir.File("dd.index"), "--from", "dictd"}, m_dir.File("dd.dict")},
      {"the StarDict index", {m_dir.File("sd.ifo"), "--from", "stardict"}, m_dir.File("sd.idx")},
      {"the StarDict articles", {m_dir.File("sd.ifo"), "--from", "stardict"}, m_dir.File("sd.dict.dz")},
      {"the StarDict synonyms", {m_dir.File("sd.ifo"), "--from", "stardict"}, m_dir.File("sd.syn")},
  };
  const std::vector<std::string> names = FolderNames(m_dir.Path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"build"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", c.output});
    const std::string before = ReadAll(c.output);
    const Result r = RunTool(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "vocari-dict build: " + c.output + ": is the source being built from; choose another output\n");
    EXPECT_EQ(ReadAll(c.output), before);
    EXPECT_EQ(FolderNames(m_dir.Path()), names);
  }
}

// Every output that cannot be written says why, with the system's reason,
// naming the path once, and leaves nothing behind.
TEST_F(BuildTest, SaysWhyItCannotWrite) {
  // Open to the user nobody, whom the read-only folder stops (root it
  // would not).
  ASSERT_EQ(::chmod(m_dir.Path().c_str(), 0755), 0);
  const std::string source = Source("apple\tround\nbanana\tlong\n");
  ASSERT_EQ(::chmod(source.c_str(), 0644), 0);
  // Pages of 16 000 bytes, more than the file size limit below.
  std::string big;
  for (int i = 0; i < 400; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "w%d\t%s\n", 1000 + i,
                  std::string(60, static_cast<char>('a' + i % 26)).c_str());
    big += line;
  }
  const std::string bigSource = Source(big, "big.tsv");
  ASSERT_EQ(::mkdir(m_dir.File("folder.pdb").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(m_dir.File("read-only").c_str(), 0555), 0);
  ASSERT_EQ(::mkdir(m_dir.File("tmp").c_str(), 0755), 0);
  const std::string tmp = "TMPDIR=" + m_dir.File("tmp");
  ToolRun nobody;
  nobody.asNobody = true;
  ToolRun missingTmp;
  missingTmp.environment = {"TMPDIR=" + m_dir.File("no-tmp")};
  ToolRun fullTmp;
  fullTmp.environment = {tmp};
  fullTmp.fileSizeLimit = 4000;
  const struct {
    const char* name;
    std::string source, output;
    ToolRun how;
    std::string err;  // after "vocari-dict build: "; a trailing '*' stands for any text
  } cases[] = {
      {"a folder that is not there",
       source,
       m_dir.File("no/x.pdb"),
       {},
       m_dir.File("no/x.pdb") + ": cannot create: No such file or directory"},
      {"a read-only folder", source, m_dir.File("read-only/x.pdb"), nobody,
       m_dir.File("read-only/x.pdb") + ": cannot create: Permission denied"},
      {"a folder as the output",
       source,
       m_dir.File("folder.pdb"),
       {},
       m_dir.File("folder.pdb") + ": cannot create: Is a directory"},
      {"a folder's name ending in a slash",
       source,
       m_dir.File("new/"),
       {},
       m_dir.File("new/") + ": names a folder, not a file"},
      {"a full disk", source, "/dev/full", {}, "/dev/full: cannot write: No space left on device"},
      {"a temporary folder that is not there", source, m_dir.File("x.pdb"), missingTmp,
       "cannot make a temporary folder in " + m_dir.File("no-tmp") + ": No such file or directory"},
      {"a full temporary folder", bigSource, m_dir.File("x.pdb"), fullTmp,
       "cannot write into the temporary folder " + m_dir.File("tmp/vocari-build-") + "*"},
  };
  const std::vector<std::string> names = TreeNames(m_dir.Path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = RunToolWith({"build", c.source, "-o", c.output}, c.how);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    const std::string expected = "vocari-dict build: " + c.err;
    if (expected.back() == '*') {
      EXPECT_EQ(r.err.substr(0, expected.size() - 1), expected.substr(0, expected.size() - 1)) << r.err;
      const std::string reason = ": File too large\n";
      EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), reason.size())), reason);
    } else {
      EXPECT_EQ(r.err, expected + "\n");
    }
    // The output's path once, never twice.
    const std::size_t first = r.err.find(c.output);
    if (first != std::string::npos) {
      EXPECT_EQ(r.err.find(c.output, first + 1), std::string::npos) << r.err;
    }
    EXPECT_EQ(TreeNames(m_dir.Path()), names);
  }
}

// ---- progress ----

// Without a terminal the commands draw no bar, even on work long enough
// for one (building 150 000 entries takes well over the moment a bar waits).
TEST_F(BuildTest, DrawsNoProgressWithoutATerminal) {
  std::string text;
  for (int i = 0; i < 150000; ++i) {
    char line[128];
    std::snprintf(line, sizeof line,
                  "word%d\tan article that says a little about word %d, and a little more\n",
                  i * 7919 % 150000, i);
    text += line;
  }
  const std::string source = Source(text);
  const std::string out = m_dir.File("big.pdb");
  const std::vector<std::vector<std::string>> runs = {
      {"build", source, "-o", out},
      {"verify", out},
      {"export", out, "--format", "tsv", "-o", m_dir.File("big.tsv")},
      {"export", out, "--format", "stardict", "-o", m_dir.File("big")},
      {"export", out, "--format", "dictd", "-o", m_dir.File("big-dictd")},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(Describe(args));
    const Result r = RunTool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(HasProgressBar(r.err)) << r.err;
    EXPECT_EQ(r.err, "");
  }
}

// Runs vocari-dict with standard error on a pseudo-terminal; what it drew
// there, and its exit status.
Result RunOnTerminal(const std::vector<std::string>& args) {
  Result result;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    result.err = "no pseudo-terminal";
    return result;
  }
  const std::string terminal = ::ptsname(master);
  // Held open here too, so that the reader sees the end (EIO) only once
  // this side is closed after the run.
  const int held = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
  std::thread reader([&] {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) {
        result.err.append(buffer, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
  });
  TempDir outputs;
  std::vector<std::string> env = {"LANG=C", "PATH=/usr/bin:/bin"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  result.status = RunProgram(VOCARI_DICT_PROGRAM, args, "", env, outputs.File("out"), terminal);
  result.out = ReadAll(outputs.File("out"));
  ::close(held);
  reader.join();
  ::close(master);
  return result;
}

struct Drawn {
  std::string label;
  int percent;
};

// The bars drawn, in order: each "\rLABEL [###   ] NN%".
std::vector<Drawn> BarsDrawn(const std::string& text) {
  std::vector<Drawn> bars;
  for (std::size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 1)) {
    const std::size_t open = text.find(" [", at), close = text.find("] ", at);
    const std::size_t next = text.find('\r', at + 1);
    if (open == std::string::npos || close == std::string::npos || close < open || close > next) continue;
    bars.push_back({text.substr(at + 1, open - at - 1), std::atoi(text.c_str() + close + 2)});
  }
  return bars;
}

// On a terminal the bar follows arj while it packs the pages (once over
// all of them), each stage's bar ends at 100 %, and the bar is gone when
// the report comes.
TEST_F(BuildTest, ShowsProgressWhilePagesAreCompressed) {
  std::string text;
  for (int i = 0; i < 300000; ++i) {
    char line[128];
    std::snprintf(line, sizeof line, "word%lld\tarticle %d: %x, a little about word %d\n",
                  i * 7919LL % 300000, i, i * 2654435761u, i);
    text += line;
  }
  const std::string source = Source(text);
  const std::string out = m_dir.File("big.pdb");
  // Small pages: many for arj, which then runs a good while.
  const Result r = RunOnTerminal({"build", source, "-o", out, "--page-size", "600"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(out + ": 300000 headwords in "), std::string::npos) << r.out;
  const std::vector<Drawn> bars = BarsDrawn(r.err);
  std::string shown;
  for (const Drawn& bar : bars) shown += bar.label + " " + std::to_string(bar.percent) + "%\n";
  bool between = false;
  int lastConverting = -1;
  std::size_t firstCompressing = bars.size();
  for (std::size_t i = 0; i < bars.size(); ++i) {
    if (bars[i].label == "converting") lastConverting = bars[i].percent;
    if (bars[i].label != "compressing") continue;
    firstCompressing = std::min(firstCompressing, i);
    between = between || (bars[i].percent > 0 && bars[i].percent < 100);
  }
  EXPECT_TRUE(between) << shown;
  // Converting, when it lasts long enough to be shown, is shown to its end.
  if (lastConverting != -1) {
    EXPECT_EQ(lastConverting, 100) << shown;
  }
  // Converting is over before compressing begins, and the last bar stands
  // at its stage's end.
  for (std::size_t i = firstCompressing; i < bars.size(); ++i)
    EXPECT_NE(bars[i].label, "converting") << shown;
  ASSERT_FALSE(bars.empty());
  EXPECT_EQ(bars.back().percent, 100) << shown;
  // Cleared at the end.
  EXPECT_EQ(r.err.substr(r.err.rfind('\r')), "\r\033[K") << shown;
}

// Standard error pointed at a terminal (a pseudo-terminal) or at a file
// while a Progress lives; what reached it.
std::string ProgressOutput(bool terminal, std::chrono::milliseconds work) {
  int master = -1, target = -1;
  TempDir dir;
  if (terminal) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no pseudo-terminal";
    target = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  } else {
    target = ::open(dir.File("err").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  }
  if (target < 0) return "cannot open the target";
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(target, STDERR_FILENO);
  {
    Progress progress("testing");
    std::this_thread::sleep_for(work);
    progress.Update(1, 2);
  }  // clears the bar
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(target);
  std::string text;
  if (terminal) {
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(master, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(master);
  } else {
    text = ReadAll(dir.File("err"));
  }
  return text;
}

TEST(Progress, DrawsOnATerminalOnlyAfterAMoment) {
  using std::chrono::milliseconds;
  const struct {
    const char* name;
    bool terminal;
    milliseconds work;
    bool drawn;
  } cases[] = {
      {"a terminal, long work", true, milliseconds(700), true},
      {"a terminal, quick work", true, milliseconds(0), false},
      {"a file, long work", false, milliseconds(700), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = ProgressOutput(c.terminal, c.work);
    if (c.drawn) {
      EXPECT_NE(text.find("\rtesting ["), std::string::npos) << text;
      EXPECT_NE(text.find("]  50%"), std::string::npos) << text;
      EXPECT_NE(text.find("\r\033[K"), std::string::npos) << text;  // cleared at the end
    } else {
      EXPECT_EQ(text, "");
    }
  }
}

}  // namespace
