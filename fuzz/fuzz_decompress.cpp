// fuzz_decompress: a libFuzzer target over the decompression entry points.
//
// The input is taken as one ARJ entry, the way a dictionary page record holds
// it. Every input goes through EntryUncompressedSize; one whose stored size is
// small enough goes through DecompressEntry and DecompressEntryInto on both
// decode paths, and DecompressEntryInto once more with the headers read
// beforehand by ReadEntrySizes; all must agree on the verdict and on every
// byte they leave in the destination, damaged input included. A disagreement
// traps so that libFuzzer keeps the input.
//
// The input is copied so that its last byte lies just before a page that
// cannot be read. A read past the end of the block, by one byte or by many,
// then faults at once, whether or not it would land in a sanitizer's redzone.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "decompression/decompress.h"

namespace {

// Entries that claim more than this are only sized, not decoded: a page is far
// smaller, and allocating and filling gigabytes would make every run slow and
// trip libFuzzer's memory limit without reaching any new code.
constexpr std::uint32_t kMaxDecodedSize = 1u << 20;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_decompress: %s\n", what);
  __builtin_trap();
}

// A readable area ending at a PROT_NONE guard page. Kept across runs and grown
// when an input does not fit.
class GuardedBlock {
 public:
  GuardedBlock(const GuardedBlock&) = delete;
  GuardedBlock& operator=(const GuardedBlock&) = delete;
  GuardedBlock() : m_pageSize(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {}
  ~GuardedBlock() { Release(); }

  // Copies the bytes so that the last one is right before the guard page and
  // returns where they start.
  const std::uint8_t* Place(const std::uint8_t* data, std::size_t size) {
    if (size > m_readable) Reserve(size);
    std::uint8_t* start = m_base + m_readable - size;
    if (size > 0) std::memcpy(start, data, size);
    return start;
  }

 private:
  void Reserve(std::size_t size) {
    Release();
    const std::size_t readable = (size + m_pageSize - 1) / m_pageSize * m_pageSize;
    void* base =
        mmap(nullptr, readable + m_pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    Check(base != MAP_FAILED, "mmap failed");
    m_base = static_cast<std::uint8_t*>(base);
    m_readable = readable;
    Check(mprotect(m_base + m_readable, m_pageSize, PROT_NONE) == 0, "mprotect failed");
  }

  void Release() {
    if (m_base != nullptr) munmap(m_base, m_readable + m_pageSize);
    m_base = nullptr;
    m_readable = 0;
  }

  std::size_t m_pageSize;
  std::uint8_t* m_base = nullptr;
  std::size_t m_readable = 0;
};

std::unique_ptr<std::uint8_t[]> ClearedBuffer(std::size_t size) {
  // Exactly `size` bytes (at least one, so there is a pointer to pass), so
  // that AddressSanitizer sees a write past the end of the destination.
  return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[size > 0 ? size : 1]());
}

// Decodes into a destination of outSize bytes on both paths; they must agree.
// Against a destination of the full size, the result must also be the one
// DecompressEntry gave.
void CheckInto(const std::uint8_t* block, std::size_t blockSize, std::size_t outSize,
               const DecompressedEntry* whole) {
  const auto direct = ClearedBuffer(outSize);
  const auto reference = ClearedBuffer(outSize);
  const bool directOk = DecompressEntryInto(direct.get(), outSize, block, blockSize, DecodePath::Direct);
  const bool referenceOk =
      DecompressEntryInto(reference.get(), outSize, block, blockSize, DecodePath::Reference);
  Check(directOk == referenceOk, "DecompressEntryInto: the paths disagree on the verdict");
  Check(outSize == 0 || std::memcmp(direct.get(), reference.get(), outSize) == 0,
        "DecompressEntryInto: the paths leave different bytes");
  // With the headers read beforehand, as the dictionary store decodes pages.
  const auto given = ClearedBuffer(outSize);
  const bool givenOk =
      DecompressEntryInto(given.get(), outSize, block, blockSize, ReadEntrySizes(block, blockSize));
  Check(givenOk == directOk, "DecompressEntryInto: the verdict differs with the headers read beforehand");
  Check(outSize == 0 || std::memcmp(given.get(), direct.get(), outSize) == 0,
        "DecompressEntryInto: the bytes differ with the headers read beforehand");
  if (whole == nullptr) return;
  Check(directOk == static_cast<bool>(*whole), "DecompressEntryInto and DecompressEntry disagree");
  Check(!directOk || outSize == 0 || std::memcmp(direct.get(), whole->data.get(), outSize) == 0,
        "DecompressEntryInto and DecompressEntry give different bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static GuardedBlock guarded;
  const std::uint8_t* block = guarded.Place(data, size);

  const std::uint32_t decodedSize = EntryUncompressedSize(block, size);
  if (decodedSize > kMaxDecodedSize) return 0;

  const DecompressedEntry direct = DecompressEntry(block, size, DecodePath::Direct);
  const DecompressedEntry reference = DecompressEntry(block, size, DecodePath::Reference);
  Check(static_cast<bool>(direct) == static_cast<bool>(reference),
        "DecompressEntry: the paths disagree on the verdict");
  if (direct) {
    Check(direct.size == decodedSize && reference.size == decodedSize,
          "DecompressEntry: the size differs from EntryUncompressedSize");
    Check(decodedSize == 0 || std::memcmp(direct.data.get(), reference.data.get(), decodedSize) == 0,
          "DecompressEntry: the paths give different bytes");
  }

  CheckInto(block, size, decodedSize, &direct);
  // A destination too small for the entry: the decoders must stop at its end.
  if (decodedSize / 2 != decodedSize) CheckInto(block, size, decodedSize / 2, nullptr);
  return 0;
}
