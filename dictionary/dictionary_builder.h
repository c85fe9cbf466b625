// Building a dictionary file from entries: text into the code page,
// headwords sorted under the file's comparison, pages cut at entry
// boundaries, pages compressed by arj, and the container written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dictionary/dict_entry.h"
#include "dictionary/pdb_writer.h"
#include "platform/code_page.h"

struct BuildOptions {
  std::string name;  // the display name, UTF-8
  CodePage codePage = CodePage::FromEnvironment();
  int method = 1;
  bool foldCollation = false;  // a table where a letter and its other case weigh the same
  bool countTable = true;
  // Text the code page cannot hold rendered with what it can (see
  // dictionary/transliteration.h) before the rest becomes '?'.
  bool transliterate = false;
  std::size_t pageSize = 16000;  // largest decompressed page
};

// The largest page a handheld reader takes.
inline constexpr std::size_t kMaxPageSize = 32000;

struct BuildReport {
  std::size_t entries = 0;         // written
  std::size_t skippedEmpty = 0;    // empty headwords, which cannot be stored
  std::size_t replaced = 0;        // characters the code page cannot hold, written as '?'
  std::size_t transliterated = 0;  // characters it cannot hold, rendered with --transliterate
  std::size_t pages = 0;
  std::size_t literalPages = 0;  // pages arj would have stored, written as literals
};

// Stages the caller may show progress for.
enum class BuildStage { Converting, Compressing, Writing };
using BuildProgress = std::function<void(BuildStage, std::size_t done, std::size_t total)>;

// The whole file in `file`, made of `source`, entries in UTF-8 with LF line
// breaks. False with `error` set, in words for the user, when the entries
// cannot make a dictionary.
bool BuildDictionary(const std::vector<DictEntry>& source, const BuildOptions& options, Bytes& file,
                     BuildReport& report, std::string& error, const BuildProgress& progress = {});
