// vocari-dict export: a dictionary's entries carried to the formats other
// viewers read (tab-separated text, StarDict, dictd).
//
// The entries go out in the dictionary's own order, duplicates and all, as
// UTF-8 with LF line breaks. Pages are read and converted over all cores
// (the parallel page walk) and written in order, so an export reads each
// page once.
#include <algorithm>
#include <cstdio>
#include <functional>

#include "cli/commands.h"
#include "cli/export_formats.h"
#include "cli/progress.h"
#include "cli/text.h"
#include "dictionary/dictionary.h"
#include "dictionary/page_walk.h"
#include "dictionary/parallel_walk.h"
#include "platform/cleanup.h"
#include "platform/output_file.h"

namespace {

const char* FormatName(ExportFormat format) {
  return format == ExportFormat::Stardict ? "StarDict" : format == ExportFormat::Dictd ? "dictd" : "TSV";
}

struct ExportResult {
  std::int64_t exported = 0;
  std::int64_t skipped = 0;           // rows of damaged pages
  std::vector<std::int32_t> damaged;  // those pages
};

// A page's rows as the writer takes them, converted by a worker.
struct ExportedPage {
  std::vector<DictEntry> entries;
  std::int32_t lacking = 0;  // rows of its count it does not hold
};

// Hands every row of the dictionary to the writer, in order. A page that
// does not decompress, or holds fewer entries than its count, loses the
// rows it lacks; they are counted, not written. False when the writer
// fails.
bool ExportRows(CDictionary& dictionary, unsigned jobs, ExportWriter& writer, ExportResult& result,
                const std::function<void(std::int64_t done, std::int64_t total)>& progress) {
  const std::vector<DictPage>& pages = dictionary.Pages();
  const std::int64_t total = dictionary.GetWordCount();
  bool written = true;
  PageWalkSetup setup{0, pages.size(), PageWalkThreads(jobs, pages.size())};
  // Each result is a page's text, and the writer is slower than the
  // workers anyway: a few a thread are enough.
  setup.resultsPerThread = 4;
  WalkPages<ExportedPage>(
      dictionary, setup,
      [&](const PageWorker& worker, const PageContent& content, ExportedPage& page) {
        const std::int32_t count = pages[static_cast<std::size_t>(content.page)].count;
        // Only the complete entries before the empty headword are walked, and
        // at most as many as the page's count: the rows the store itself gives.
        const std::int32_t present =
            content.present ? std::min(count, CompleteEntries(content.data, content.size)) : 0;
        page.entries.resize(static_cast<std::size_t>(present));
        page.lacking = count - present;
        const char* word = reinterpret_cast<const char*>(content.data);
        for (DictEntry& entry : page.entries) {
          const std::string_view headword(word);
          const char* article = word + headword.size() + 1;
          entry.headword = Utf16ToUtf8(worker.codePage->Decode(headword));
          entry.article = NormalizeLineBreaks(Utf16ToUtf8(worker.codePage->Decode(article)));
          word = NextEntry(word);
        }
      },
      [&](std::int32_t k, const ExportedPage& page) {
        for (const DictEntry& entry : page.entries) {
          if (!writer.Add(entry)) {
            written = false;
            return false;
          }
          ++result.exported;
        }
        if (page.lacking > 0) {
          result.skipped += page.lacking;
          result.damaged.push_back(k);
        }
        if (progress) progress(pages[static_cast<std::size_t>(k)].cumulative, total);
        return true;
      });
  return written;
}

std::string PageList(const std::vector<std::int32_t>& pages) {
  std::string out;
  const std::size_t shown = std::min<std::size_t>(pages.size(), 10);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(pages[i]);
  }
  if (shown < pages.size()) out += ", ...";
  return out;
}

int RunExport(Context& c) {
  const std::string& path = c.args.positionals[0];
  const std::optional<std::string> formatName = c.args.Option("--format");
  const std::optional<ExportFormat> format = formatName ? ParseExportFormat(*formatName) : std::nullopt;
  if (!format) {
    std::fprintf(stderr, "vocari-dict export: --format must be tsv, stardict or dictd\n%s",
                 SynopsisLines("usage: vocari-dict ", c.usage).c_str());
    return kExitFailed;
  }
  const std::optional<std::string> output = c.args.Option("-o");
  if (!output || output->empty()) {
    std::fprintf(stderr, "vocari-dict export: -o OUT names the output\n%s",
                 SynopsisLines("usage: vocari-dict ", c.usage).c_str());
    return kExitFailed;
  }

  std::string jobsError;
  const std::optional<unsigned> jobs = JobsValue(c.args, jobsError);
  if (!jobs) {
    std::fprintf(stderr, "vocari-dict export: %s\n", jobsError.c_str());
    return kExitFailed;
  }

  CDictionary dictionary(c.codePage);
  if (!OpenForCommand(dictionary, path, "export")) return kExitFailed;

  ExportInfo info;
  info.name = Utf16ToUtf8(dictionary.GetName());
  if (info.name.empty()) info.name = BaseName(path, {".pdb"});
  info.description = "Exported by vocari-dict from " + BaseName(path) + ".";

  // What the export would replace: never the dictionary itself, and a file
  // of another format's dictionary only when asked to.
  for (const std::string& file : ExportFiles(*format, *output)) {
    if (IsSameFile(file, path)) {
      std::fprintf(stderr,
                   "vocari-dict export: %s: is the dictionary being exported; choose another output\n",
                   file.c_str());
      return kExitFailed;
    }
    if (c.args.Has("--force")) continue;
    if (const std::optional<ExportSet> set = OtherFormatsSet(*format, file)) {
      std::fprintf(stderr, "vocari-dict export: %s: belongs to the %s dictionary %s; --force replaces it\n",
                   file.c_str(), FormatName(set->format), set->mark.c_str());
      return kExitFailed;
    }
  }

  // An interruption from here on removes the temporary files.
  CleanUpOnInterruption();
  std::string error;
  std::unique_ptr<ExportWriter> writer = MakeExportWriter(*format, *output, info, error);
  if (!writer) {
    std::fprintf(stderr, "vocari-dict export: %s\n", error.c_str());
    return kExitFailed;
  }

  ExportResult result;
  Progress progress("exporting");
  const bool exported =
      ExportRows(dictionary, *jobs, *writer, result, [&](std::int64_t done, std::int64_t total) {
        progress.Update(static_cast<std::size_t>(done), static_cast<std::size_t>(total));
      });
  progress.Clear();
  if (!exported || !writer->Finish()) {
    std::fprintf(stderr, "vocari-dict export: %s\n", writer->Error().c_str());
    return kExitFailed;
  }
  for (const std::string& warning : writer->Warnings())
    std::fprintf(stderr, "vocari-dict export: %s\n", warning.c_str());
  if (result.skipped > 0) {
    std::fprintf(stderr,
                 "vocari-dict export: %s: %lld of %d rows skipped, their page%s damaged (page%s %s)\n",
                 path.c_str(), static_cast<long long>(result.skipped), dictionary.GetWordCount(),
                 result.damaged.size() == 1 ? " is" : "s are", result.damaged.size() == 1 ? "" : "s",
                 PageList(result.damaged).c_str());
    return kExitIncomplete;
  }
  return kExitOk;
}

}  // namespace

Command ExportCommand() {
  return {{.name = "export",
           .arguments = {"DICT"},
           .options = {{.name = "--format",
                        .value = "tsv|stardict|dictd",
                        .required = true,
                        .help = "tsv: one entry a line, headword TAB article, with \\n, \\t and \\\\\n"
                                "     standing for a line break, a TAB and a backslash\n"
                                "stardict: OUT.ifo, OUT.idx and OUT.dict (StarDict 2.4.2)\n"
                                "dictd: OUT.index and OUT.dict (plain, not dictzip)"},
                       {.name = "-o",
                        .alias = "--output",
                        .value = "OUT",
                        .required = true,
                        .help = "the file (tsv) or the files' base name (stardict, dictd)"},
                       {.name = "--force",
                        .help = "replace files of a dictionary of another format too (OUT.dict\n"
                                "of a StarDict dictionary when writing dictd, and so on)"},
                       JobsOption()},
           .summary = "Writes a dictionary's entries as tab-separated text, StarDict or dictd files.",
           .notes = "Text is UTF-8 with LF line breaks; entries keep the dictionary's order.\n"
                    "Rows of damaged pages are skipped, counted, and make the exit status 1."},
          RunExport};
}
