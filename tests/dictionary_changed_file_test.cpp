// A dictionary file that another program truncates, rewrites or replaces
// while it is open (`cp new.pdb open.pdb` truncates it in place): the pages
// that can no longer be read read as missing, the pages already in the cache
// and everything the open read stay as they were, and nothing crashes. A
// store that read pages through a mapping of the file would die of SIGBUS on
// the first page past the new end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "tests/dictionary_test_support.h"

namespace {

constexpr int kPages = 8;
constexpr int kPerPage = 20;

class ChangedFileTest : public DictionaryFileTest {
 protected:
  // Opens the numbered dictionary and reads row 0, so that page 0 is in the
  // cache.
  void OpenNumbered(CDictionary& d) {
    m_path = Write(NumberedDictionary(kPages, kPerPage));
    m_bytes = MakeBytes(NumberedDictionary(kPages, kPerPage));
    ASSERT_TRUE(d.Open(m_path));
    ASSERT_EQ(d.GetWordCount(), kPages * kPerPage);
    ASSERT_EQ(RowText(d, 0), NumberedWord(0));
  }

  // Writes `bytes` over the open file in place, cutting it to their size.
  void Rewrite(const Bytes& bytes) {
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }

  std::string m_path;
  Bytes m_bytes;
};

// Every row of the dictionary, with and without text, through each reader.
void ReadEverything(CDictionary& d) {
  for (std::int32_t n = 0; n < d.GetWordCount(); ++n) {
    RowText(d, n);
    d.GetArticle(n);
  }
  for (int k = 0; k < kPages; ++k) d.FindWord(Utf8ToUtf16(NumberedWord(k * kPerPage + 3)), 0, true);
}

TEST_F(ChangedFileTest, PagesPastTheNewEndReadAsMissing) {
  const struct {
    const char* name;
    std::size_t keep;  // bytes of the file left, from its start
  } cases[] = {
      {"emptied", 0},
      {"cut inside the header", 40},
      {"cut after the page index", 0},  // set below: the start of page 1's record
      {"cut inside page 4", 0},         // set below
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    CDictionary d(Cp(1252));
    OpenNumbered(d);
    if (std::string(c.name) == "cut after the page index")
      c.keep = GetDataOffset(m_bytes, kFirstPageRecord + 1);
    if (std::string(c.name) == "cut inside page 4")
      c.keep = GetDataOffset(m_bytes, kFirstPageRecord + 4) + 10;
    Rewrite(Bytes(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(c.keep)));

    // What the open read stands: the rows, the page index, the cached page.
    EXPECT_EQ(RowText(d, kPerPage - 1), NumberedWord(kPerPage - 1));
    ReadEverything(d);
    EXPECT_EQ(d.GetWordCount(), kPages * kPerPage);
    // A page whose record lies past the new end has no text; the search
    // passes over it as over any missing page.
    EXPECT_EQ(RowText(d, 5 * kPerPage), "");
    EXPECT_FALSE(d.GetArticle(5 * kPerPage).has_value());
    EXPECT_EQ(d.CheckRecord(kFirstPageRecord + 5).fault, RecordFault::NoEntry);
  }
}

TEST_F(ChangedFileTest, BytesRewrittenInPlaceAreReadAsTheyNowAre) {
  CDictionary d(Cp(1252));
  OpenNumbered(d);
  // The same size, every page's bytes changed: each fails its CRC or its
  // header, and reads as missing; nothing reads outside what was read.
  Bytes garbled = m_bytes;
  for (std::size_t i = GetDataOffset(m_bytes, kFirstPageRecord + 1); i < garbled.size(); ++i)
    garbled[i] ^= 0x5A;
  Rewrite(garbled);
  ReadEverything(d);
  for (int k = 1; k < kPages; ++k) EXPECT_EQ(RowText(d, k * kPerPage), "") << k;

  // Written back as it was, the pages read again once the next open forgets
  // what failed.
  Rewrite(m_bytes);
  ASSERT_TRUE(d.Open(m_path));
  EXPECT_EQ(RowText(d, 7 * kPerPage), NumberedWord(7 * kPerPage));
}

TEST_F(ChangedFileTest, AFileReplacedByANewOneKeepsReadingTheOld) {
  CDictionary d(Cp(1252));
  OpenNumbered(d);
  // Replacing by rename leaves the open file as it was: every row reads.
  const std::string other = Write(FruitDictionary(), "other.pdb");
  ASSERT_EQ(std::rename(other.c_str(), m_path.c_str()), 0);
  for (int n : {0, kPerPage, 7 * kPerPage + kPerPage - 1}) EXPECT_EQ(RowText(d, n), NumberedWord(n));
}

}  // namespace
