// Checks of one entry through every entry point on both decoding paths.
#pragma once

#include <cstdint>
#include <span>

#include "decompression/decompress.h"
#include "tests/support/test_inputs.h"

inline constexpr DecodePath kBothPaths[] = {DecodePath::Direct, DecodePath::Reference};
const char* PathName(DecodePath path);

// DecompressEntry and DecompressEntryInto (with a buffer of exactly the size
// and guard bytes after it) succeed on both paths and give `expected`.
void ExpectDecodesTo(std::span<const std::uint8_t> entry, std::span<const std::uint8_t> expected);

// Both entry points fail on both paths.
void ExpectFails(std::span<const std::uint8_t> entry);

// The entry copied into a block of exactly its size, so that a read past its
// end is caught by the address sanitizer.
Bytes ExactCopy(std::span<const std::uint8_t> entry);
