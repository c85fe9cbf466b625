#include "dictionary/pdb_format.h"

#include <cstring>

PdbHeader ParsePdbHeader(const std::uint8_t* b) {
  PdbHeader h;
  std::memcpy(h.name, b, kPdbNameSize);
  h.attributes = ReadBigEndian16(b + 32);
  h.version = ReadBigEndian16(b + 34);
  h.creationDate = ReadBigEndian32(b + 36);
  h.modificationDate = ReadBigEndian32(b + 40);
  h.lastBackupDate = ReadBigEndian32(b + 44);
  h.modificationNumber = ReadBigEndian32(b + 48);
  h.appInfoOffset = ReadBigEndian32(b + 52);
  h.sortInfoOffset = ReadBigEndian32(b + 56);
  std::memcpy(h.type, b + 60, 4);
  std::memcpy(h.creator, b + 64, 4);
  h.uniqueIdSeed = ReadBigEndian32(b + 68);
  return h;
}

bool HasDictionaryCreator(const PdbHeader& header) { return std::memcmp(header.creator, kCreator, 4) == 0; }
