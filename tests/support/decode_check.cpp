#include "tests/support/decode_check.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr std::size_t kGuard = 16;
constexpr std::uint8_t kGuardByte = 0xC5;

}  // namespace

const char* PathName(DecodePath path) { return path == DecodePath::Direct ? "direct" : "reference"; }

Bytes ExactCopy(std::span<const std::uint8_t> entry) { return Bytes(entry.begin(), entry.end()); }

void ExpectDecodesTo(std::span<const std::uint8_t> entry, std::span<const std::uint8_t> expected) {
  const Bytes block = ExactCopy(entry);
  EXPECT_EQ(EntryUncompressedSize(block.data(), block.size()), expected.size());
  for (DecodePath path : kBothPaths) {
    SCOPED_TRACE(PathName(path));
    const DecompressedEntry result = DecompressEntry(block.data(), block.size(), path);
    ASSERT_TRUE(result) << "DecompressEntry failed";
    ASSERT_EQ(result.size, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), result.bytes().begin()))
        << "DecompressEntry gave other bytes";

    Bytes out(expected.size() + kGuard, kGuardByte);
    EXPECT_TRUE(DecompressEntryInto(out.data(), expected.size(), block.data(), block.size(), path));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()))
        << "DecompressEntryInto gave other bytes";
    EXPECT_TRUE(std::all_of(out.end() - kGuard, out.end(), [](std::uint8_t b) { return b == kGuardByte; }))
        << "DecompressEntryInto wrote past outSize";
  }
}

void ExpectFails(std::span<const std::uint8_t> entry) {
  const Bytes block = ExactCopy(entry);
  const std::size_t size = std::min<std::size_t>(EntryUncompressedSize(block.data(), block.size()), 1u << 22);
  for (DecodePath path : kBothPaths) {
    SCOPED_TRACE(PathName(path));
    EXPECT_FALSE(DecompressEntry(block.data(), block.size(), path)) << "DecompressEntry succeeded";
    Bytes out(size + kGuard, kGuardByte);
    EXPECT_FALSE(DecompressEntryInto(out.data(), size, block.data(), block.size(), path))
        << "DecompressEntryInto succeeded";
  }
}
