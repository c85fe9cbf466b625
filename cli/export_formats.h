// Writers for the formats `vocari-dict export` produces: tab-separated text,
// StarDict 2.4.2 and dictd. Each takes the entries one at a time, in the
// dictionary's own order, as UTF-8 with LF line breaks, and keeps in memory
// only what its index needs.
//
// Nothing is written under an output name until the whole export is done:
// every file goes to a hidden temporary name in the same folder and is
// renamed into place by Finish (OutputFile, which also says what happens to
// links, devices and FIFOs). A writer that is dropped before Finish (an
// error, an interrupted export) removes its temporary files.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/dict_entry.h"

enum class ExportFormat { Tsv, Stardict, Dictd };

// "tsv", "stardict", "dictd"; none for anything else.
std::optional<ExportFormat> ParseExportFormat(std::string_view name);

struct ExportInfo {
  std::string name;         // the dictionary's display name, UTF-8
  std::string description;  // one line for the formats that carry one
};

class ExportWriter {
 public:
  virtual ~ExportWriter();

  // Takes an entry in UTF-8 with LF line breaks, its headword not empty.
  // False on a write error; Error() then says which file and what is wrong.
  virtual bool Add(const DictEntry& entry) = 0;
  // Writes the indexes and renames every file into place.
  virtual bool Finish() = 0;

  const std::string& Error() const { return m_error; }
  // Things worth telling that did not stop the export, one line each.
  const std::vector<std::string>& Warnings() const { return m_warnings; }
  // The files Finish puts in place, in the order it renames them.
  virtual std::vector<std::string> OutputFiles() const = 0;

 protected:
  bool Fail(std::string error);
  std::string m_error;
  std::vector<std::string> m_warnings;
};

// The writer for `format`. `output` is the file for TSV and the base name of
// the files for StarDict (OUT.ifo, OUT.idx, OUT.dict) and dictd (OUT.index,
// OUT.dict). None, with `error` set, when `output` names a folder (ends in
// '/' or is one) or the temporary files cannot be made.
std::unique_ptr<ExportWriter> MakeExportWriter(ExportFormat format, const std::string& output,
                                               const ExportInfo& info, std::string& error);

// The base name of a multi-file output given as one of its own files
// ("words.ifo" for StarDict, "words.index" for dictd), or as it is.
std::string OutputBase(ExportFormat format, const std::string& output);

// The files an export in `format` to `output` writes, as the writer's
// OutputFiles gives them.
std::vector<std::string> ExportFiles(ExportFormat format, const std::string& output);

// Exports of different formats to one base name share a file (NAME.dict of
// StarDict and of dictd), and replacing it would break the other set. When
// the existing `file` belongs to a dictionary of another format than
// `format`, the file that marks that dictionary: NAME.ifo when `file` is
// NAME.ifo, .idx, .idx.gz, .dict, .dict.dz or .syn and NAME.ifo exists;
// NAME.index when it is NAME.index, .dict or .dict.dz and NAME.index exists.
// None when `file` does not exist or belongs to no other set. (A TSV file
// has no marks: every export may replace one.)
struct ExportSet {
  ExportFormat format;
  std::string mark;  // NAME.ifo or NAME.index
};
std::optional<ExportSet> OtherFormatsSet(ExportFormat format, const std::string& file);

// ---- the pieces, for the readers and the tests ----

// A TSV field: LF as \n, TAB as \t, backslash as \\ (after CR LF and CR have
// become LF, as NormalizeLineBreaks makes them).
std::string EscapeTsvField(std::string_view text);

// StarDict's index order: ASCII letters folded (g_ascii_strcasecmp), then
// plain byte order to break ties. Negative, zero or positive.
int StardictCompare(std::string_view a, std::string_view b);

// StarDict stores words shorter than 256 bytes.
inline constexpr std::size_t kStardictMaxWordBytes = 255;

// dictd's numbers: base 64 with the digits A-Z a-z 0-9 + /, most significant
// digit first, no padding; 0 is "A".
std::string DictdNumber(std::uint64_t value);

// The first column of a dictd index line, which the lines are sorted by as
// bytes: every character lower-cased (the C.UTF-8 locale's towlower, as a
// UTF-8 dictd folds what it looks up). The export declares
// 00-database-allchars, so no character is skipped.
std::string DictdSortKey(std::string_view headword);

// What dictd compares words by: letter case folded and, unless the
// database declares 00-database-allchars, only letters, digits and spaces
// kept. Without the C.UTF-8 locale only ASCII is folded and kept.
std::string DictdKey(std::string_view text, bool allChars);

// A headword as a dictd index line can hold it: TAB, LF and CR become
// spaces.
std::string DictdHeadword(std::string_view headword);
