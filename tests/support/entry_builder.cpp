#include "tests/support/entry_builder.h"

#include "decompression/crc32.h"

namespace {

void Append16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Append32(Bytes& out, std::uint32_t v) {
  Append16(out, v & 0xFFFFu);
  Append16(out, v >> 16);
}

}  // namespace

Bytes BasicHeader(const EntryFields& fields, std::uint32_t compressedSize) {
  Bytes h;
  h.push_back(static_cast<std::uint8_t>(fields.firstHeaderSize));  // 4: first header size
  h.push_back(11);                                                 // 5: archiver version
  h.push_back(1);                                                  // 6: minimum version
  h.push_back(2);                                                  // 7: host OS (Unix)
  h.push_back(0);                                                  // 8: flags
  h.push_back(static_cast<std::uint8_t>(fields.method));           // 9: method
  h.push_back(0);                                                  // 10: file type (binary)
  h.push_back(0);                                                  // 11: reserved
  Append32(h, 0x5A8C4E21u);                                        // 12: date and time
  Append32(h, compressedSize);                                     // 16
  Append32(h, fields.uncompressedSize);                            // 20
  Append32(h, fields.fileCrc);                                     // 24
  Append16(h, 0);                                                  // 28: entry name position
  Append16(h, 0644);                                               // 30: file access mode
  Append16(h, 0);                                                  // 32: host data
  // The name starts F bytes after offset 4; a larger F leaves a gap.
  if (static_cast<int>(h.size()) < fields.firstHeaderSize) h.resize(fields.firstHeaderSize, 0);
  h.insert(h.end(), fields.name.begin(), fields.name.end());
  h.push_back(0);
  h.insert(h.end(), fields.comment.begin(), fields.comment.end());
  h.push_back(0);
  if (fields.basicHeaderSize != 0) h.resize(static_cast<std::size_t>(fields.basicHeaderSize), 0);
  return h;
}

Bytes BuildEntry(const EntryFields& fields, std::span<const std::uint8_t> data) {
  const Bytes basic = BasicHeader(fields, static_cast<std::uint32_t>(data.size()));
  std::size_t total = 4 + basic.size() + 4 + 2 + data.size();
  for (const Bytes& ext : fields.extendedHeaders) total += 2 + ext.size() + 4;
  Bytes out;
  out.reserve(total);
  out.push_back(0x60);  // header id 0xEA60
  out.push_back(0xEA);
  Append16(out, static_cast<std::uint32_t>(basic.size()));
  out.insert(out.end(), basic.begin(), basic.end());
  Append32(out, Crc32(basic.data(), basic.size()));
  for (const Bytes& ext : fields.extendedHeaders) {
    Append16(out, static_cast<std::uint32_t>(ext.size()));
    out.insert(out.end(), ext.begin(), ext.end());
    Append32(out, Crc32(ext.data(), ext.size()));
  }
  Append16(out, 0);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes BuildEntryFor(int method, std::span<const std::uint8_t> data, std::span<const std::uint8_t> expected,
                    std::uint32_t uncompressedSize) {
  EntryFields fields;
  fields.method = method;
  fields.uncompressedSize = uncompressedSize;
  fields.fileCrc = Crc32(expected.data(), expected.size());
  return BuildEntry(fields, data);
}

void PutU16(Bytes& bytes, std::size_t offset, std::uint16_t value) {
  bytes.at(offset) = static_cast<std::uint8_t>(value);
  bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
  PutU16(bytes, offset, static_cast<std::uint16_t>(value));
  PutU16(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

std::uint32_t GetU32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | bytes[offset + static_cast<std::size_t>(i)];
  return v;
}
