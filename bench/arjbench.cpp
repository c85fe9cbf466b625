// arjbench ARCHIVE.arj ...
//
// Decodes every local entry of every archive through DecompressEntry and
// prints, per archive, the entries, how many passed their CRC, how many were
// skipped (methods other than 1 to 4), the bytes produced and the throughput.
// Exit status: 0 when every entry of methods 1 to 4 passed, 1 when one
// failed, 2 when an archive cannot be read.
//
// --reference decodes with the byte-at-a-time reference decoder instead;
// --repeat N decodes each archive N times and reports the best run.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "decompression/arj_archive.h"
#include "decompression/decompress.h"
#include "platform/file_system.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: arjbench [--reference] [--repeat N] ARCHIVE.arj ...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Keep freed blocks for reuse instead of handing them back to the kernel,
  // so that repeated runs over a large entry time the decoding rather than
  // the kernel clearing fresh pages for every result buffer.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  DecodePath path = DecodePath::Direct;
  int repeat = 1;
  std::vector<const char*> archives;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--reference") == 0) {
      path = DecodePath::Reference;
    } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--help") == 0) {
      Usage();
      return 0;
    } else if (argv[i][0] == '-') {
      return Usage();
    } else {
      archives.push_back(argv[i]);
    }
  }
  if (archives.empty()) return Usage();

  int status = 0;
  for (const char* name : archives) {
    // Mapped from the page cache with its pages filled in at once: the
    // process as a whole is timed against other programs, so reading the
    // archive should cost no more than it does for them.
    const FileHandle file = OpenFileForReading(name);
    const std::optional<std::uint64_t> size = FileSize(file);
    ReadOnlyMapping mapping;
    if (!size || !mapping.Map(file, *size, /*prefault=*/true)) {
      std::fprintf(stderr, "arjbench: %s: cannot read the file\n", name);
      return 2;
    }
    const std::span<const std::uint8_t> bytes(mapping.Data(), mapping.Size());
    const ArjArchive archive = ListArjArchive(bytes);
    if (!archive.error.empty()) {
      std::fprintf(stderr, "arjbench: %s: not a readable ARJ archive: %s\n", name, archive.error.c_str());
      return 2;
    }
    std::size_t passed = 0, skipped = 0, produced = 0;
    double best = 0;
    for (int run = 0; run < repeat; ++run) {
      passed = skipped = produced = 0;
      const auto start = std::chrono::steady_clock::now();
      for (const ArjArchiveEntry& entry : archive.entries) {
        if (entry.method < 1 || entry.method > 4) {
          ++skipped;
          continue;
        }
        const DecompressedEntry out = DecompressEntry(bytes.data() + entry.offset, entry.size, path);
        if (out) {
          ++passed;
          produced += out.size;
        }
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (run == 0 || seconds < best) best = seconds;
    }
    const double mbps = best > 0 ? static_cast<double>(produced) / 1e6 / best : 0;
    std::printf("%s: entries %zu, passed %zu, skipped %zu, bytes %zu, %.1f MB/s\n", name,
                archive.entries.size(), passed, skipped, produced, mbps);
    if (passed + skipped != archive.entries.size()) status = 1;
  }
  return status;
}
