// Entries written by Debian's `arj`, methods 1 to 4, decoded through the
// entry points on both paths: text, binary, incompressible, repetitive data
// and data with matches far back, from 0 bytes to 200 000. What arj stores
// (method 0) must fail unless its CRC is 0; a changed CRC fails, and so does
// a change in the compressed data that changes the decoded bytes.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "decompression/arj_archive.h"
#include "tests/support/arj_tool.h"
#include "tests/support/decode_check.h"
#include "tests/support/entry_builder.h"

namespace {

const std::size_t kSizes[] = {0, 1, 2, 100, 4096, 32768, 32769, 70000, 200000};

std::string FileName(InputKind kind, std::size_t size) {
  return std::string(InputKindName(kind)) + "_" + std::to_string(size);
}

// Compresses `files` and returns each entry by name; fails the test on any
// problem with arj or the archive.
std::map<std::string, Bytes> ArjEntries(const std::vector<ArjFile>& files, int method) {
  std::map<std::string, Bytes> entries;
  std::string error;
  const Bytes archive = CompressWithArj(files, method, error);
  EXPECT_EQ(error, "");
  const ArjArchive listed = ListArjArchive(archive);
  EXPECT_EQ(listed.error, "");
  for (const ArjArchiveEntry& e : listed.entries)
    entries[e.name] = Bytes(archive.begin() + static_cast<std::ptrdiff_t>(e.offset),
                            archive.begin() + static_cast<std::ptrdiff_t>(e.offset + e.size));
  EXPECT_EQ(entries.size(), files.size());
  return entries;
}

class ArjEncoderTest : public testing::TestWithParam<std::tuple<int, InputKind>> {
 protected:
  void SetUp() override {
    if (!ArjAvailable())
      GTEST_SKIP() << kArjProgram << " is missing: install Debian's arj (scripts/test does)";
  }
};

TEST_P(ArjEncoderTest, EntriesDecodeToTheInput) {
  const auto [method, kind] = GetParam();
  std::vector<ArjFile> files;
  for (std::size_t size : kSizes) files.push_back({FileName(kind, size), MakeInput(kind, size)});
  const auto entries = ArjEntries(files, method);
  for (const ArjFile& file : files) {
    SCOPED_TRACE(file.name);
    const auto it = entries.find(file.name);
    ASSERT_NE(it, entries.end());
    const Bytes& entry = it->second;
    const int stored = entry[kOffsetMethod];
    if (stored >= 1 && stored <= 4) {
      EXPECT_EQ(stored, method);
      ExpectDecodesTo(entry, file.bytes);
      EXPECT_LE(file.bytes.size(), MostDecodedBytes(method, GetU32(entry, kOffsetCompressedSize)));
    } else {
      // Stored: nothing is decoded, so only a CRC of 0 passes (the empty file).
      EXPECT_EQ(stored, 0);
      if (GetU32(entry, kOffsetFileCrc) == 0) {
        ExpectDecodesTo(entry, Bytes(file.bytes.size(), 0));
      } else {
        ExpectFails(entry);
      }
    }
    // Make sure the compressed forms are what is being tested: arj compresses
    // every input here of a few kilobytes that has anything to compress.
    const bool compressible =
        kind != InputKind::Random && file.bytes.size() >= 4096 &&
        !(kind == InputKind::NearRepeat && file.bytes.size() < 12000 * 2) &&
        !(kind == InputKind::FarRepeat && (file.bytes.size() < 20000 * 2 || method >= 3));
    if (compressible) {
      EXPECT_EQ(stored, method) << "arj stored this input";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, ArjEncoderTest,
                         testing::Combine(testing::Values(1, 2, 3, 4),
                                          testing::Values(InputKind::Text, InputKind::Binary,
                                                          InputKind::Random, InputKind::Repetitive,
                                                          InputKind::NearRepeat, InputKind::FarRepeat)),
                         [](const testing::TestParamInfo<std::tuple<int, InputKind>>& p) {
                           return "Method" + std::to_string(std::get<0>(p.param)) + "_" +
                                  InputKindName(std::get<1>(p.param));
                         });

// The bound on what compressed data can decode to, against what arj makes of
// the most compressible inputs there are: runs of one byte, where it writes
// blocks whose code has one symbol and so costs no bit a match (methods 1
// to 3), or nothing but its longest matches (method 4).
class ArjExpansionTest : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!ArjAvailable())
      GTEST_SKIP() << kArjProgram << " is missing: install Debian's arj (scripts/test does)";
  }
};

TEST_P(ArjExpansionTest, NoEntryDecodesToMoreThanItsDataCan) {
  const int method = GetParam();
  std::vector<ArjFile> files = {
      {"one_byte_1MB", Bytes(1000000, 'a')},
      {"one_byte_3MB", Bytes(3000000, 0)},
      {"one_byte_10MB", Bytes(10000000, 'x')},
      {"two_bytes_1MB", MakeInput(InputKind::Repetitive, 1000000)},
  };
  Bytes ab(1000000);
  for (std::size_t i = 0; i < ab.size(); ++i) ab[i] = i % 2 == 0 ? 'a' : 'b';
  files.push_back({"ab_1MB", ab});
  const auto entries = ArjEntries(files, method);
  for (const ArjFile& file : files) {
    SCOPED_TRACE(file.name);
    const auto it = entries.find(file.name);
    ASSERT_NE(it, entries.end());
    const Bytes& entry = it->second;
    ASSERT_EQ(entry[kOffsetMethod], method);
    const std::uint32_t compressed = GetU32(entry, kOffsetCompressedSize);
    EXPECT_LE(file.bytes.size(), MostDecodedBytes(method, compressed)) << compressed << " bytes";
    ExpectDecodesTo(entry, file.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, ArjExpansionTest, testing::Values(1, 2, 3, 4),
                         [](const testing::TestParamInfo<int>& p) {
                           return "Method" + std::to_string(p.param);
                         });

class ArjDamageTest : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!ArjAvailable())
      GTEST_SKIP() << kArjProgram << " is missing: install Debian's arj (scripts/test does)";
  }
};

TEST_P(ArjDamageTest, ChangedCrcFails) {
  const Bytes input = MakeInput(InputKind::Text, 5000);
  auto entries = ArjEntries({{"page", input}}, GetParam());
  const Bytes& entry = entries["page"];
  ASSERT_EQ(entry[kOffsetMethod], GetParam());
  ExpectDecodesTo(entry, input);
  for (std::size_t byte = 0; byte < 4; ++byte) {
    for (std::uint8_t flip : {0x01, 0x10, 0xFF}) {
      SCOPED_TRACE(testing::Message() << "CRC byte " << byte << " xor " << int{flip});
      Bytes damaged = entry;
      damaged[kOffsetFileCrc + byte] ^= flip;
      ExpectFails(damaged);
    }
  }
}

TEST_P(ArjDamageTest, ChangedDataFailsWhenTheBytesChange) {
  // Every byte of the compressed data with one of its bits flipped (a
  // different bit from byte to byte): the entry may only pass if it still
  // decodes to the input.
  for (InputKind kind : {InputKind::Text, InputKind::Binary}) {
    SCOPED_TRACE(InputKindName(kind));
    const Bytes input = MakeInput(kind, 2500);
    auto entries = ArjEntries({{"page", input}}, GetParam());
    const Bytes& entry = entries["page"];
    ASSERT_EQ(entry[kOffsetMethod], GetParam());
    const std::uint32_t compressed = GetU32(entry, kOffsetCompressedSize);
    const std::size_t dataStart = entry.size() - compressed;
    int failed = 0, variants = 0;
    for (std::size_t pos = dataStart; pos < entry.size(); ++pos) {
      const int bit = static_cast<int>((pos * 3) % 8);
      Bytes damaged = entry;
      damaged[pos] ^= static_cast<std::uint8_t>(1u << bit);
      ++variants;
      for (DecodePath path : kBothPaths) {
        SCOPED_TRACE(testing::Message()
                     << "byte " << pos - dataStart << " bit " << bit << ", " << PathName(path));
        Bytes out(input.size());
        const bool ok = DecompressEntryInto(out.data(), out.size(), damaged.data(), damaged.size(), path);
        if (out != input) {
          EXPECT_FALSE(ok) << "other bytes passed the CRC";
        }
        if (ok) {
          EXPECT_EQ(out, input);
        }
        const DecompressedEntry result = DecompressEntry(damaged.data(), damaged.size(), path);
        if (result) {
          EXPECT_TRUE(std::equal(input.begin(), input.end(), result.bytes().begin()));
        }
        if (path == DecodePath::Direct && !ok) ++failed;
      }
    }
    // A flipped bit almost always changes the bytes; a test where nothing
    // failed would not be testing anything.
    EXPECT_GT(failed, variants * 9 / 10);
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, ArjDamageTest, testing::Values(1, 2, 3, 4),
                         [](const testing::TestParamInfo<int>& p) {
                           return "Method" + std::to_string(p.param);
                         });

}  // namespace
