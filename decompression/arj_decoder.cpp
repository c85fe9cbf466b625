#include "decompression/arj_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "decompression/direct_bit_reader.h"
#include "decompression/direct_loops.h"
#include "decompression/direct_output.h"

namespace {

// The reference path's output as the shared decoding loop sees it: every
// byte through EmitByte, every match through CopyMatch.
class StreamOutput {
 public:
  explicit StreamOutput(ArjDecoder& decoder) : m_decoder(decoder) {}
  std::int64_t Produced() const { return m_produced; }
  void Emit(std::uint8_t b) {
    m_decoder.EmitByte(b);
    ++m_produced;
  }
  void Copy(int length, int back) { m_produced = m_decoder.CopyMatch(m_produced, length, back); }

 private:
  ArjDecoder& m_decoder;
  std::int64_t m_produced = 0;
};

bool IsHuffmanMethod(int method) { return method >= 1 && method <= 3; }
constexpr int kFastMethod = 4;

// One method 4 item on the direct path. One refill covers it: a length code
// takes at most 7 + 7 bits, a literal 8 and a position code 4 + 13.
static_assert(2 * kFastLengthPrefixMax + 4 + kFastPositionBitsMax <= DirectBitReader::kRefillBits);

void DecodeFastItem(DirectBitReader& bits, DirectOutput& out) {
  bits.Refill();
  const int w = std::min(std::countl_one(bits.Raw()), kFastLengthPrefixMax);
  bits.Skip(w < kFastLengthPrefixMax ? w + 1 : w);
  const int length = static_cast<int>((1u << w) - 1 + bits.TakeBits(w));
  if (length == 0) {
    out.Emit(static_cast<std::uint8_t>(bits.TakeBits(8)));
    return;
  }
  constexpr int kMaxPrefix = kFastPositionBitsMax - kFastPositionBitsMin;
  const int k = std::min(std::countl_one(bits.Raw()), kMaxPrefix);
  bits.Skip(k < kMaxPrefix ? k + 1 : k);
  const int position = static_cast<int>(512u * ((1u << k) - 1) + bits.TakeBits(kFastPositionBitsMin + k));
  out.Copy(length + 2, position);
  bits.Refill();
}

}  // namespace

ArjDecoder::ArjDecoder() : m_crcTable(CrcTable()) {}

// ---------------------------------------------------------------------------
// Reference path
// ---------------------------------------------------------------------------

void ArjDecoder::StartEntry() {
  // Every block header writes all code lengths, and the folded distance table
  // is built from the plain one; the direct tables and the tree nodes can be read
  // before a build writes them (a damaged code can leave table entries
  // unbuilt and follow symbol numbers as nodes).
  std::memset(tables.left, 0, sizeof tables.left);
  std::memset(tables.right, 0, sizeof tables.right);
  std::memset(tables.symbolTable, 0, sizeof tables.symbolTable);
  std::memset(tables.auxTable, 0, sizeof tables.auxTable);
  tables.blockRemaining = 0;
}

bool ArjDecoder::Decode(ArjEntryHeader& entryHeader, MemStream& in, MemStream& out) {
  StartEntry();
  header = &entryHeader;
  input = &in;
  output = &out;
  crc = kCrcInitial;
  output->Seek(0, SeekStart);
  if (IsHuffmanMethod(header->method))
    DecodeHuffman();
  else if (header->method == kFastMethod)
    DecodeFast();
  // Any other method, stored included, decodes nothing.
  return ~crc == header->fileCrc;
}

void ArjDecoder::UpdateCrc(const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) crc = CrcUpdateByte(m_crcTable, crc, bytes[i]);
}

void ArjDecoder::EmitByte(std::uint8_t b) {
  // A byte refused at the capacity still counts towards the CRC.
  output->WriteByte(b);
  crc = CrcUpdateByte(m_crcTable, crc, b);
}

std::int64_t ArjDecoder::CopyMatch(std::int64_t produced, int length, int back) {
  // ByteAt reads the bytes already written, so a source that overlaps its own
  // destination repeats them (back 0 repeats the last byte).
  std::int64_t src = MatchSource(produced, back);
  for (int i = 0; i < length; ++i, ++src, ++produced) {
    std::uint8_t b = kMissingByte;
    output->ByteAt(src, b);
    EmitByte(b);
  }
  return produced;
}

void ArjDecoder::DecodeHuffman() {
  bits.Bind(*input, *header);
  bits.Start();
  StreamOutput out(*this);
  DecodeHuffmanEntry(tables, bits, out, header->uncompressedSize);
}

void ArjDecoder::FastRefill() {
  fastBitBuffer = static_cast<std::uint16_t>(fastBitBuffer | (bits.bitBuffer >> fastBitCount));
  bits.Fill(16 - fastBitCount);
  fastBitCount = 16;
}

int ArjDecoder::FastBit() {
  if (fastBitCount <= 0) FastRefill();
  const int bit = fastBitBuffer >> 15;
  fastBitBuffer = static_cast<std::uint16_t>(fastBitBuffer << 1);
  --fastBitCount;
  return bit;
}

unsigned ArjDecoder::FastBits(int n) {
  if (fastBitCount < n) FastRefill();
  const unsigned value = fastBitBuffer >> (16 - n);
  fastBitBuffer = static_cast<std::uint16_t>(fastBitBuffer << n);
  fastBitCount = static_cast<std::int16_t>(fastBitCount - n);
  return value;
}

// w one-bits (0..6) and a 0 bit, then w bits v; or seven one-bits and 7 bits
// v. The value is 2^w - 1 + v: 0 to 254.
int ArjDecoder::FastLength() {
  int base = 0, step = 1, w = 0;
  while (w < kFastLengthPrefixMax) {
    if (FastBit() == 0) break;
    base += step;
    step *= 2;
    ++w;
  }
  if (w == 0) return 0;
  return base + static_cast<int>(FastBits(w));
}

// k one-bits (0..3) and a 0 bit, then 9 + k bits v; or four one-bits and 13
// bits v. The value is 512 * (2^k - 1) + v: 0 to 15 871.
int ArjDecoder::FastPosition() {
  int base = 0, step = 512, w = kFastPositionBitsMin;
  while (w < kFastPositionBitsMax) {
    if (FastBit() == 0) break;
    base += step;
    step *= 2;
    ++w;
  }
  return base + static_cast<int>(FastBits(w));
}

void ArjDecoder::DecodeFast() {
  bits.Bind(*input, *header);
  bits.Start();
  fastBitBuffer = 0;
  fastBitCount = 0;
  std::int64_t produced = 0;
  while (produced < header->uncompressedSize) {
    const int length = FastLength();
    if (length == 0) {
      EmitByte(static_cast<std::uint8_t>(FastBits(8)));
      ++produced;
    } else {
      const int back = FastPosition();
      produced = CopyMatch(produced, length + 2, back);
    }
  }
}

// ---------------------------------------------------------------------------
// Direct path
// ---------------------------------------------------------------------------

bool ArjDecoder::DecodeDirect(ArjEntryHeader& entryHeader, MemStream& in, std::uint8_t* out,
                              std::size_t outSize) {
  StartEntry();
  header = &entryHeader;
  input = &in;
  output = nullptr;
  const std::int32_t size = header->uncompressedSize;
  // Every position below both the size and the capacity is written before
  // decoding ends, so block copies may run ahead of the output up to there.
  const std::size_t safeEnd = size > 0 ? std::min(outSize, static_cast<std::size_t>(size)) : 0;
  DirectOutput direct(out, outSize, safeEnd);
  DirectBitReader reader(in.Buffer() + in.Position(), static_cast<std::uint32_t>(in.Remaining()),
                         header->compressedSize);
  // The general loop takes one item, then the inner loop as many as it can;
  // the inner loop hands back at every edge it does not handle.
  if (IsHuffmanMethod(header->method)) {
    tables.blockRemaining = 0;
    while (direct.Produced() < size) {
      const bool newBlock = tables.blockRemaining == 0;
      DecodeHuffmanItem(tables, reader, direct);
      if (newBlock) FoldDistanceTable(tables);
      DecodeHuffmanRun(tables, reader, direct);
    }
  } else if (header->method == kFastMethod) {
    while (direct.Produced() < size) {
      DecodeFastItem(reader, direct);
      DecodeFastRun(reader, direct);
    }
  }
  const std::uint32_t result = direct.FinalCrc();
  crc = ~result;
  return result == header->fileCrc;
}
