// How much memory the source readers of `vocari-dict build` take: every
// allocation of this program is counted (operator new is replaced below),
// and a reading may hold the entries it makes and a bounded buffer, never a
// source file whole besides them, nor what a compressed file inflates to
// beyond the entries it holds.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "cli/export_formats.h"
#include "cli/sources.h"
#include "tests/support/arj_tool.h"
#include "tests/support/file_helpers.h"

namespace {

// Bytes allocated now, and the most since the last ResetPeak.
std::atomic<std::size_t> g_current{0};
std::atomic<std::size_t> g_peak{0};

// Each block carries its size in front of it.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* Allocate(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::size_t now = g_current += size;
  for (std::size_t peak = g_peak; now > peak && !g_peak.compare_exchange_weak(peak, now);) {
  }
  return static_cast<char*>(block) + kHeader;
}

void Release(void* p) {
  if (p == nullptr) return;
  void* block = static_cast<char*>(p) - kHeader;
  g_current -= *static_cast<std::size_t*>(block);
  std::free(block);
}

}  // namespace

// Every form but the over-aligned ones, which nothing here uses and which
// stay the library's own, in pairs.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

using Entries = std::vector<DictEntry>;

// What `read` allocated at its most, beyond what was allocated before it.
template <typename Read>
std::size_t PeakOf(Read read) {
  const std::size_t before = g_current;
  g_peak = before;
  read();
  return g_peak - before;
}

bool WriteGzip(const std::string& path, const std::string& text) {
  gzFile f = gzopen(path.c_str(), "wb6");
  if (f == nullptr) return false;
  const bool ok =
      gzwrite(f, text.data(), static_cast<unsigned>(text.size())) == static_cast<int>(text.size());
  return gzclose(f) == Z_OK && ok;
}

std::string BigEndian32(std::uint32_t v) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
  return out;
}

// 4000 entries of 2000 bytes: 8 MB of articles.
constexpr int kEntries = 4000;
constexpr std::size_t kArticleBytes = 2000;
constexpr std::size_t kTextBytes = kEntries * kArticleBytes;

std::string Word(int i) {
  std::string word(1, 'w');
  return word += std::to_string(100000 + i);
}
std::string Article(int i) {
  return std::string(kArticleBytes - 8, static_cast<char>('a' + i % 26)) + std::to_string(10000000 + i);
}

// The entries' own bytes (their text, the strings and the vector) take
// about the text; the limit leaves room for them and a buffer, but not for a
// second copy of the file.
constexpr std::size_t kLimit = kTextBytes + kTextBytes / 4;

class SourceMemoryTest : public ::testing::Test {
 protected:
  TempDir m_dir;
};

TEST_F(SourceMemoryTest, EachSourceIsHeldOnceAsItsEntries) {
  std::string tsv, dict, index, idx;
  for (int i = 0; i < kEntries; ++i) {
    const std::string word = Word(i), article = Article(i);
    tsv += word + "\t" + article + "\n";
    index += word + "\t" + DictdNumber(dict.size()) + "\t" + DictdNumber(article.size()) + "\n";
    idx += word + std::string(1, '\0') + BigEndian32(static_cast<std::uint32_t>(dict.size())) +
           BigEndian32(static_cast<std::uint32_t>(article.size()));
    dict += article;
  }
  const std::string ifo = "StarDict's dict ifo file\nversion=2.4.2\nwordcount=" + std::to_string(kEntries) +
                          "\nsametypesequence=m\n";
  ASSERT_TRUE(WriteText(m_dir.File("s.tsv"), tsv));
  ASSERT_TRUE(WriteText(m_dir.File("plain.index"), index));
  ASSERT_TRUE(WriteText(m_dir.File("plain.dict"), dict));
  ASSERT_TRUE(WriteText(m_dir.File("zipped.index"), index));
  ASSERT_TRUE(WriteGzip(m_dir.File("zipped.dict.dz"), dict));
  ASSERT_TRUE(WriteText(m_dir.File("sd.ifo"), ifo));
  ASSERT_TRUE(WriteText(m_dir.File("sd.idx"), idx));
  ASSERT_TRUE(WriteText(m_dir.File("sd.dict"), dict));
  tsv.clear(), tsv.shrink_to_fit(), dict.clear(), dict.shrink_to_fit();

  const struct {
    const char* name;
    bool (*read)(const std::string&, Entries&, std::string&);
    std::string path;
  } sources[] = {
      {"TSV", ReadTsv, m_dir.File("s.tsv")},
      {"dictd", ReadDictd, m_dir.File("plain.index")},
      {"dictd, compressed", ReadDictd, m_dir.File("zipped.index")},
      {"StarDict", ReadStardict, m_dir.File("sd.ifo")},
  };
  for (const auto& s : sources) {
    SCOPED_TRACE(s.name);
    Entries entries;
    std::string error;
    bool read = false;
    const std::size_t peak = PeakOf([&] { read = s.read(s.path, entries, error); });
    ASSERT_TRUE(read) << error;
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(kEntries));
    EXPECT_EQ(entries[1234].headword, Word(1234));
    EXPECT_EQ(entries[1234].article, Article(1234));
    EXPECT_LT(peak, kLimit) << "peak " << peak << " bytes for " << kTextBytes << " bytes of text";
  }
}

// A compressed data file of some 64 KB that inflates to 64 MB
// around one small entry: the reading passes over what it does not need.
TEST_F(SourceMemoryTest, ACompressedFileIsNotInflatedIntoMemory) {
  const std::string entry = "apple\na round fruit\n";
  std::string data(std::size_t{64} << 20, ' ');
  data.replace(data.size() / 2, entry.size(), entry);
  ASSERT_TRUE(WriteGzip(m_dir.File("bomb.dict.dz"), data));
  ASSERT_TRUE(WriteText(m_dir.File("bomb.index"),
                        "apple\t" + DictdNumber(data.size() / 2) + "\t" + DictdNumber(entry.size()) + "\n"));
  data.clear(), data.shrink_to_fit();
  Entries entries;
  std::string error;
  bool read = false;
  const std::size_t peak = PeakOf([&] { read = ReadDictd(m_dir.File("bomb.index"), entries, error); });
  ASSERT_TRUE(read) << error;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].article, "a round fruit");
  EXPECT_LT(peak, std::size_t{4} << 20);
}

}  // namespace
