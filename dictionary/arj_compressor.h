// Compressing dictionary pages with Debian's arj program: each page is
// written to a file in a private temporary folder, arj packs them into
// archives (run directly, its arguments as a list, with a clean
// environment), and each page record is the local entry cut out of an
// archive.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dictionary/pdb_writer.h"

struct CompressedPage {
  Bytes entry;     // the local entry, headers and data
  int method = 0;  // as arj chose: 0 when it stored the page
};

// A method 4 entry that codes every byte of `content` as a literal (a 0 bit
// and its 8 bits): for the pages arj would store, since no reader decodes a
// stored page. It takes an eighth more room than the page itself.
Bytes MakeLiteralEntry(const Bytes& content);

// The arj program: /usr/bin/arj, or the first arj on the PATH.
std::string FindArjProgram();

// Compresses every page with ARJ method 1 to 4. False with `error` set, with
// the system's reason or arj's last words, when the temporary folder cannot
// be written, arj cannot be run or fails, or its output cannot be read.
// `progress`, when given, is told how many pages arj has packed while it
// runs, and all of them at the end.
bool CompressPages(const std::vector<Bytes>& pages, int method, std::vector<CompressedPage>& out,
                   std::string& error, const std::function<void(std::size_t)>& progress = {});
