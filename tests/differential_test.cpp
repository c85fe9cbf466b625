// The direct path against the reference path: the same verdict and the same
// bytes, also in the caller's buffer when the entry fails, on arj's entries
// and on thousands of damaged copies of them (bits flipped, bytes changed,
// records cut, sizes and methods in the header changed).
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "decompression/arj_archive.h"
#include "tests/support/arj_tool.h"
#include "tests/support/code_writers.h"
#include "tests/support/decode_check.h"
#include "tests/support/entry_builder.h"

namespace {

// Damaged sizes can ask for any amount of output; larger ones are skipped.
constexpr std::uint32_t kMaxOutput = 4u << 20;
constexpr std::size_t kGuard = 32;

struct Verdicts {
  int compared = 0;
  int passed = 0;
};

// Decodes `record` (copied to a block of its exact size) on both paths
// through both entry points, with output buffers of the entry's size and of
// another, and checks that the two paths agree on everything.
void CompareDirectAndReference(const Bytes& original, TestRng& rng, Verdicts& verdicts) {
  const Bytes record = ExactCopy(original);
  const std::uint32_t size = EntryUncompressedSize(record.data(), record.size());
  if (size > kMaxOutput) return;
  ++verdicts.compared;
  const DecompressedEntry direct = DecompressEntry(record.data(), record.size(), DecodePath::Direct);
  const DecompressedEntry reference = DecompressEntry(record.data(), record.size(), DecodePath::Reference);
  ASSERT_EQ(static_cast<bool>(direct), static_cast<bool>(reference)) << "DecompressEntry verdicts differ";
  if (direct) {
    ++verdicts.passed;
    ASSERT_EQ(direct.size, reference.size);
    ASSERT_TRUE(std::equal(direct.bytes().begin(), direct.bytes().end(), reference.bytes().begin()))
        << "DecompressEntry bytes differ";
  }
  // The entry's size, and either less (bytes refused at the capacity) or
  // more (a final match that runs past the size is kept).
  const std::size_t other = rng.Below(2) == 0 ? rng.Below(size + 1) : size + 1 + rng.Below(300);
  const std::size_t outSizes[] = {size, other};
  for (std::size_t outSize : outSizes) {
    SCOPED_TRACE(testing::Message() << "outSize " << outSize << " of " << size);
    Bytes directOut(outSize + kGuard, 0x5C), referenceOut(outSize + kGuard, 0x5C);
    const bool okDirect =
        DecompressEntryInto(directOut.data(), outSize, record.data(), record.size(), DecodePath::Direct);
    const bool okReference = DecompressEntryInto(referenceOut.data(), outSize, record.data(), record.size(),
                                                 DecodePath::Reference);
    ASSERT_EQ(okDirect, okReference) << "DecompressEntryInto verdicts differ";
    if (directOut != referenceOut) {
      const auto diff = std::mismatch(directOut.begin(), directOut.end(), referenceOut.begin());
      FAIL() << "DecompressEntryInto buffers differ first at " << diff.first - directOut.begin()
             << ": direct " << int{*diff.first} << ", reference " << int{*diff.second};
    }
    ASSERT_TRUE(std::all_of(directOut.end() - kGuard, directOut.end(), [](std::uint8_t b) {
      return b == 0x5C;
    })) << "written past outSize";
    // With the headers read beforehand (the dictionary store's way): the
    // same verdict and bytes as reading them in the call.
    Bytes givenOut(outSize + kGuard, 0x5C);
    const EntrySizes sizes = ReadEntrySizes(record.data(), record.size());
    const bool okGiven = DecompressEntryInto(givenOut.data(), outSize, record.data(), record.size(), sizes);
    ASSERT_EQ(okGiven, okDirect) << "verdicts differ with the headers read beforehand";
    ASSERT_TRUE(givenOut == directOut) << "bytes differ with the headers read beforehand";
  }
}

// One random change to an entry whose compressed data starts at dataStart.
void Damage(Bytes& entry, std::size_t dataStart, TestRng& rng) {
  const auto anywhere = [&] { return rng.Below(static_cast<std::uint32_t>(entry.size())); };
  const auto inData = [&] {
    return entry.size() > dataStart
               ? dataStart + rng.Below(static_cast<std::uint32_t>(entry.size() - dataStart))
               : anywhere();
  };
  if (entry.empty()) return;
  switch (rng.Below(10)) {
    case 0:  // a bit anywhere
      entry[anywhere()] ^= static_cast<std::uint8_t>(1u << rng.Below(8));
      break;
    case 1:  // a bit of the compressed data
    case 2:
      entry[inData()] ^= static_cast<std::uint8_t>(1u << rng.Below(8));
      break;
    case 3:  // a random byte in the compressed data
      entry[inData()] = rng.Byte();
      break;
    case 4: {  // a run of bytes set to 00, FF or random values
      const std::size_t at = inData();
      const std::size_t n = std::min<std::size_t>(entry.size() - at, rng.Between(1, 64));
      const int fill = static_cast<int>(rng.Below(3));
      for (std::size_t i = at; i < at + n; ++i) entry[i] = fill == 0 ? 0x00 : fill == 1 ? 0xFF : rng.Byte();
      break;
    }
    case 5:  // the record cut short
      entry.resize(rng.Below(3) == 0 ? anywhere() : inData());
      break;
    case 6: {  // the compressed size changed
      if (entry.size() < kOffsetCompressedSize + 4) break;
      const std::uint32_t old = GetU32(entry, kOffsetCompressedSize);
      const std::uint32_t v = rng.Below(4) == 0 ? static_cast<std::uint32_t>(rng.Next())
                                                : old + static_cast<std::uint32_t>(rng.Between(-64, 64));
      PutU32(entry, kOffsetCompressedSize, v);
      break;
    }
    case 7: {  // the uncompressed size changed
      if (entry.size() < kOffsetUncompressedSize + 4) break;
      const std::uint32_t old = GetU32(entry, kOffsetUncompressedSize);
      std::uint32_t v;
      switch (rng.Below(4)) {
        case 0:
          v = static_cast<std::uint32_t>(rng.Next());
          break;
        case 1:
          v = old * 2 + rng.Below(1000);
          break;
        case 2:
          v = rng.Below(old + 1);
          break;
        default:
          v = old + static_cast<std::uint32_t>(rng.Between(-300, 300));
          break;
      }
      PutU32(entry, kOffsetUncompressedSize, v);
      break;
    }
    case 8:  // another method: data of one decoder read by the other
      if (entry.size() > kOffsetMethod) entry[kOffsetMethod] = static_cast<std::uint8_t>(rng.Between(0, 5));
      break;
    default: {  // bytes removed from or inserted into the compressed data
      const std::size_t at = inData();
      const std::size_t n = rng.Between(1, 8);
      if (rng.Below(2) == 0) {
        entry.erase(entry.begin() + static_cast<std::ptrdiff_t>(at),
                    entry.begin() + static_cast<std::ptrdiff_t>(std::min(entry.size(), at + n)));
      } else {
        for (std::size_t i = 0; i < n; ++i)
          entry.insert(entry.begin() + static_cast<std::ptrdiff_t>(at), rng.Byte());
      }
      break;
    }
  }
}

struct Sample {
  Bytes entry;
  std::size_t dataStart;
  bool passes = true;  // undamaged, it decodes and passes its CRC
};

void RunDamaged(const std::vector<Sample>& samples, std::uint64_t seed, int variants) {
  TestRng rng(seed);
  Verdicts verdicts;
  int mustPass = 0;
  for (const Sample& s : samples) {
    const int before = verdicts.passed;
    CompareDirectAndReference(s.entry, rng, verdicts);
    if (testing::Test::HasFatalFailure()) return;
    if (s.passes) {
      ++mustPass;
      EXPECT_EQ(verdicts.passed, before + 1) << "an undamaged entry failed";
    }
  }
  EXPECT_GE(verdicts.passed, mustPass);
  for (int v = 0; v < variants; ++v) {
    // Small entries are picked more often: they cost less and reach their
    // end, where damage shows most, sooner.
    const std::size_t a = rng.Below(static_cast<std::uint32_t>(samples.size()));
    const std::size_t b = rng.Below(static_cast<std::uint32_t>(samples.size()));
    const Sample& s = samples[samples[a].entry.size() < samples[b].entry.size() ? a : b];
    Bytes damaged = s.entry;
    const int changes = rng.Below(3) == 0 ? rng.Between(2, 4) : 1;
    for (int c = 0; c < changes; ++c) Damage(damaged, s.dataStart, rng);
    SCOPED_TRACE(testing::Message() << "variant " << v << " (seed " << seed << ")");
    CompareDirectAndReference(damaged, rng, verdicts);
    if (testing::Test::HasFatalFailure()) return;
  }
  // Most variants must be decoded, not skipped; and most must fail.
  EXPECT_GT(verdicts.compared, variants * 9 / 10);
  EXPECT_LT(verdicts.passed, static_cast<int>(samples.size()) + variants / 2);
}

Sample MakeSample(Bytes entry, bool passes = true) {
  const std::uint32_t compressed = GetU32(entry, kOffsetCompressedSize);
  const std::size_t dataStart = entry.size() - compressed;
  return {std::move(entry), dataStart, passes};
}

// Items cut into blocks of 1 to maxBlock items, each with its own codes.
std::vector<HuffmanBlock> SplitIntoBlocks(TestRng& rng, const std::vector<Item>& items, int maxBlock,
                                          int spareCodes) {
  std::vector<HuffmanBlock> blocks;
  for (std::size_t i = 0; i < items.size();) {
    const std::size_t n = std::min(items.size() - i, static_cast<std::size_t>(rng.Between(1, maxBlock)));
    blocks.push_back(MakeBlock(rng,
                               std::vector<Item>(items.begin() + static_cast<std::ptrdiff_t>(i),
                                                 items.begin() + static_cast<std::ptrdiff_t>(i + n)),
                               16, spareCodes));
    i += n;
  }
  return blocks;
}

class DifferentialTest : public testing::TestWithParam<int> {};

TEST_P(DifferentialTest, ArjEntriesAndDamagedCopies) {
  if (!ArjAvailable()) GTEST_SKIP() << kArjProgram << " is missing: install Debian's arj (scripts/test does)";
  const int method = GetParam();
  // At most 64 KB each, so that damaged sizes stay cheap to decode.
  const std::vector<ArjFile> files = {
      {"text_small", MakeInput(InputKind::Text, 700)},
      {"text_3000", MakeInput(InputKind::Text, 3000)},
      {"binary_6000", MakeInput(InputKind::Binary, 6000)},
      {"repeat_9000", MakeInput(InputKind::Repetitive, 9000)},
      {"text_20000", MakeInput(InputKind::Text, 20000)},
      {"near_30000", MakeInput(InputKind::NearRepeat, 30000)},
      {"far_45000", MakeInput(InputKind::FarRepeat, 45000)},
      {"text_64000", MakeInput(InputKind::Text, 64000)},
      {"random_1500", MakeInput(InputKind::Random, 1500)},  // stored: damaged methods decode random bits
  };
  std::string error;
  const Bytes archive = CompressWithArj(files, method, error);
  ASSERT_EQ(error, "");
  const ArjArchive listed = ListArjArchive(archive);
  ASSERT_EQ(listed.error, "");
  ASSERT_EQ(listed.entries.size(), files.size());
  std::vector<Sample> samples;
  for (const ArjArchiveEntry& e : listed.entries) {
    Bytes entry(archive.begin() + static_cast<std::ptrdiff_t>(e.offset),
                archive.begin() + static_cast<std::ptrdiff_t>(e.offset + e.size));
    // A stored entry with its CRC set to 0 passes undamaged, like the rest.
    if (entry[kOffsetMethod] == 0) PutU32(entry, kOffsetFileCrc, 0);
    samples.push_back(MakeSample(std::move(entry)));
  }
  RunDamaged(samples, 1000 + static_cast<std::uint64_t>(method), 700);
}

TEST_P(DifferentialTest, HandBuiltEntriesAndDamagedCopies) {
  // The test's own writers reach what arj does not write: codes of 16 bits,
  // one-symbol codes, incomplete codes, many short blocks, distances past
  // 32 KB and long method-4 positions.
  const int method = GetParam();
  TestRng rng(77 + static_cast<std::uint64_t>(method));
  std::vector<Sample> samples;
  for (std::size_t size : {std::size_t{50}, std::size_t{2000}, std::size_t{12000}, std::size_t{50000}}) {
    const std::vector<Item> items = RandomItems(rng, size, method == 4 ? 15871 : 45000);
    const Bytes expected = ModelDecode(items, size, size).emitted;
    const Bytes data = method == 4 ? FastStream(items) : HuffmanStream(SplitIntoBlocks(rng, items, 3000, 0));
    samples.push_back(MakeSample(BuildEntryFor(method, data, expected, static_cast<std::uint32_t>(size))));
  }
  if (method != 4) {
    // Blocks of a few items with incomplete codes: tables that are partly
    // cleared, and codes of one used symbol that still cost bits.
    const std::vector<Item> items = RandomItems(rng, 6000, 5000);
    const Bytes expected = ModelDecode(items, 6000, 6000).emitted;
    samples.push_back(
        MakeSample(BuildEntryFor(method, HuffmanStream(SplitIntoBlocks(rng, items, 12, 3)), expected, 6000)));

    // A block whose literal code has no code of 12 bits or fewer: its table
    // keeps what the block before left there, so it decodes to other bytes
    // than it was written with. Such an entry only has to decode alike.
    std::vector<Item> first = RandomItems(rng, 3000, 2000);
    std::vector<HuffmanBlock> blocks = {MakeBlock(rng, first)};
    HuffmanBlock stale = MakeBlock(rng, RandomItems(rng, 2000, 0));
    std::vector<int> used;
    for (int sym = 0; sym < kTestSymbolCount; ++sym)
      if (stale.symbolLengths.size() == kTestSymbolCount &&
          stale.symbolLengths[static_cast<std::size_t>(sym)] != 0)
        used.push_back(sym);
    if (used.size() >= 2) {
      for (std::size_t i = 0; i < used.size(); ++i)
        stale.symbolLengths[static_cast<std::size_t>(used[i])] = static_cast<std::uint8_t>(13 + i % 4);
      blocks.push_back(stale);
      samples.push_back(MakeSample(BuildEntryFor(method, HuffmanStream(blocks), Bytes{}, 5000), false));
    }
  }
  RunDamaged(samples, 2000 + static_cast<std::uint64_t>(method), 400);
}

// What one decode gives: the verdict and the bytes in the caller's buffer.
struct Decoded {
  bool ok = false;
  Bytes out;
  bool operator==(const Decoded&) const = default;
};

Decoded DecodeInto(const Bytes& record, std::size_t outSize, DecodePath path) {
  Decoded d;
  d.out.assign(outSize, 0x5C);
  d.ok = DecompressEntryInto(d.out.data(), outSize, record.data(), record.size(), path);
  return d;
}

// A thread keeps its decoder from one entry to the next. An entry must decode
// alike on a new thread and after other entries, damaged ones included: a
// block whose code leaves table entries unbuilt, or follows symbols as tree
// nodes, reads whatever the decoder holds there.
TEST_P(DifferentialTest, EntriesDecodeAlikeWhateverTheThreadDecodedBefore) {
  const int method = GetParam();
  TestRng rng(3000 + static_cast<std::uint64_t>(method));
  std::vector<Sample> samples;
  const std::vector<Item> items = RandomItems(rng, 4000, method == 4 ? 15871 : 3000);
  const Bytes expected = ModelDecode(items, 4000, 4000).emitted;
  const Bytes data = method == 4 ? FastStream(items) : HuffmanStream(SplitIntoBlocks(rng, items, 40, 3));
  samples.push_back(MakeSample(BuildEntryFor(method, data, expected, 4000)));
  if (method != 4) {
    // The first block's literal code has no code of 12 bits or fewer, so its
    // table is what the decoder held before the entry.
    HuffmanBlock first = MakeBlock(rng, RandomItems(rng, 2000, 0));
    int rank = 0;
    for (auto& length : first.symbolLengths)
      if (length != 0) length = static_cast<std::uint8_t>(13 + rank++ % 4);
    const HuffmanBlock blocks[] = {first, MakeBlock(rng, RandomItems(rng, 2000, 1500))};
    samples.push_back(MakeSample(BuildEntryFor(method, HuffmanStream(blocks), Bytes{}, 4000), false));
  }
  for (int v = 0; v < 150; ++v) {
    const Sample& s = samples[rng.Below(static_cast<std::uint32_t>(samples.size()))];
    Bytes entry = s.entry;
    for (int c = rng.Below(3); c > 0; --c) Damage(entry, s.dataStart, rng);
    const Bytes record = ExactCopy(entry);
    const std::uint32_t size = EntryUncompressedSize(record.data(), record.size());
    if (size > kMaxOutput) continue;
    SCOPED_TRACE(testing::Message() << "variant " << v);
    for (DecodePath path : {DecodePath::Direct, DecodePath::Reference}) {
      Decoded fresh;
      std::thread([&] { fresh = DecodeInto(record, size, path); }).join();
      // Here the thread's decoder holds the last variant's tables.
      ASSERT_TRUE(DecodeInto(record, size, path) == fresh)
          << (path == DecodePath::Direct ? "direct" : "reference") << " path decodes otherwise after others";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, DifferentialTest, testing::Values(1, 2, 3, 4),
                         [](const testing::TestParamInfo<int>& p) {
                           return "Method" + std::to_string(p.param);
                         });

}  // namespace
