// vocari-dict build: a new dictionary file from a TSV, dictd or StarDict
// source.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <vector>

#include "cli/commands.h"
#include "cli/progress.h"
#include "cli/sources.h"
#include "cli/text.h"
#include "dictionary/dictionary_builder.h"
#include "dictionary/pdb_format.h"
#include "platform/cleanup.h"
#include "platform/output_file.h"

namespace {

// The files a source is read from: NAME.index with NAME.dict or
// NAME.dict.dz (dictd), NAME.ifo with NAME.idx or NAME.idx.gz, NAME.dict or
// NAME.dict.dz and NAME.syn (StarDict); the output must be none of them.
std::vector<std::string> SourceFiles(const std::string& from, const std::string& source) {
  const auto base = [&](const std::string& suffix) {
    return source.size() > suffix.size() &&
                   source.compare(source.size() - suffix.size(), suffix.size(), suffix) == 0
               ? source.substr(0, source.size() - suffix.size())
               : source;
  };
  std::vector<std::string> files = {source};
  if (from == "dictd") {
    const std::string name = base(".index");
    files.insert(files.end(), {name + ".dict", name + ".dict.dz"});
  } else if (from == "stardict") {
    const std::string name = base(".ifo");
    files.insert(files.end(),
                 {name + ".idx", name + ".idx.gz", name + ".dict", name + ".dict.dz", name + ".syn"});
  }
  return files;
}

// Whether `path` is where standard output goes (-o /dev/stdout): the report
// then goes to standard error, not into the dictionary.
bool IsStandardOutput(const std::string& path) {
  struct stat a, b;
  return ::stat(path.c_str(), &a) == 0 && ::fstat(STDOUT_FILENO, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// The source format a file name stands for when --from does not say: none,
// with `error` set, for the files that are parts of a dictionary named by
// another of its files, or no text to read.
std::optional<std::string> FormatOfSource(const std::string& source, std::string& error) {
  std::string name = BaseName(source);
  for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const auto endsWith = [&](const char* ext) {
    const std::string e = ext;
    return name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
  };
  if (endsWith(".index")) return "dictd";
  if (endsWith(".ifo")) return "stardict";
  if (endsWith(".dict") || endsWith(".dict.dz")) {
    error = source +
            " is the data of a dictd or StarDict dictionary; build reads it through its NAME.index "
            "(dictd) or NAME.ifo (StarDict)";
  } else if (endsWith(".idx") || endsWith(".idx.gz") || endsWith(".syn")) {
    error = source + " is part of a StarDict dictionary; build reads it through its NAME.ifo";
  } else if (endsWith(".pdb")) {
    error = source + " is a dictionary file already; 'vocari-dict export' makes a source of it";
  } else if (endsWith(".gz") || endsWith(".dz") || endsWith(".bz2") || endsWith(".xz") || endsWith(".zst") ||
             endsWith(".zip")) {
    error = source + " is compressed; build reads TSV text as it is: decompress it first";
  } else {
    return "tsv";
  }
  error += " (or say what it is with --from)";
  return std::nullopt;
}

// The display name as the file keeps it: at most kPdbNameSize - 1 bytes in
// the code page, so that the name field ends with its NUL, cut between
// characters. `cut` tells whether anything was left off.
std::string NameThatFits(const std::string& name, const CodePage& codePage, bool& cut) {
  const std::u16string text = Utf8ToUtf16(name);
  cut = codePage.Encode(text).size() > kPdbNameSize - 1;
  if (!cut) return name;
  std::size_t units = 0;
  for (std::size_t next = 0; next < text.size(); units = next) {
    next = units + (text[units] >= 0xD800 && text[units] <= 0xDBFF && units + 1 < text.size() ? 2 : 1);
    if (codePage.Encode(std::u16string_view(text).substr(0, next)).size() > kPdbNameSize - 1) break;
  }
  return Utf16ToUtf8(std::u16string_view(text).substr(0, units));
}

int Build(Context& c) {
  const std::string& source = c.args.positionals[0];
  const std::optional<std::string> output = c.args.Option("-o");
  if (!output || output->empty()) {
    std::fprintf(stderr, "vocari-dict build: -o OUT.pdb (or --output OUT.pdb) names the file to write\n");
    return kExitFailed;
  }
  std::string error;
  const auto method = NumberOption(c.args, "--method", 1, 1, 4, error);
  const auto pageSize =
      NumberOption(c.args, "--page-size", 16000, 16, static_cast<long long>(kMaxPageSize), error);
  const std::string collation = c.args.Option("--collation").value_or("none");
  if (!method || !pageSize) {
    std::fprintf(stderr, "vocari-dict build: %s\n", error.c_str());
    return kExitFailed;
  }
  if (collation != "none" && collation != "fold") {
    std::fprintf(stderr, "vocari-dict build: --collation must be none or fold (not '%s')\n",
                 collation.c_str());
    return kExitFailed;
  }
  std::optional<std::string> from = c.args.Option("--from");
  if (from && *from != "tsv" && *from != "dictd" && *from != "stardict") {
    std::fprintf(stderr, "vocari-dict build: --from must be tsv, dictd or stardict (not '%s')\n",
                 from->c_str());
    return kExitFailed;
  }
  if (!from) from = FormatOfSource(source, error);
  if (!from) {
    std::fprintf(stderr, "vocari-dict build: %s\n", error.c_str());
    return kExitFailed;
  }
  BuildOptions options;
  options.codePage = c.codePage;
  bool nameCut = false;
  const std::string name =
      c.args.Option("--name").value_or(BaseName(source, {".index", ".ifo", ".tsv", ".txt"}));
  options.name = NameThatFits(name, c.codePage, nameCut);
  options.countTable = !c.args.Has("--no-counts");
  options.method = static_cast<int>(*method);
  options.pageSize = static_cast<std::size_t>(*pageSize);
  options.foldCollation = collation == "fold";
  options.transliterate = c.args.Has("--transliterate");
  if (nameCut)
    std::fprintf(
        stderr,
        "vocari-dict build: warning: the name takes %zu bytes in %s, more than the %zu a file holds; "
        "it is cut to \"%s\"\n",
        c.codePage.Encode(Utf8ToUtf16(name)).size(), c.codePage.Name().c_str(), kPdbNameSize - 1,
        options.name.c_str());

  // The output is opened before the work, so that an output that cannot be
  // written is told at once. Never over the source: the rename would put the
  // dictionary in the source's place.
  for (const std::string& file : SourceFiles(*from, source)) {
    if (IsSameFile(*output, file)) {
      std::fprintf(stderr, "vocari-dict build: %s: is the source being built from; choose another output\n",
                   output->c_str());
      return kExitFailed;
    }
  }
  const bool toStandardOutput = IsStandardOutput(*output);
  // An interruption from here on removes the temporary files and ends arj.
  CleanUpOnInterruption();
  OutputFile out;
  if (!out.Open(*output)) {
    std::fprintf(stderr, "vocari-dict build: %s\n", out.Error().c_str());
    return kExitFailed;
  }

  std::vector<DictEntry> entries;
  SourceWarnings warnings;
  const bool read = *from == "tsv"     ? ReadTsv(source, entries, error, &warnings)
                    : *from == "dictd" ? ReadDictd(source, entries, error, &warnings)
                                       : ReadStardict(source, entries, error, &warnings);
  for (const std::string& warning : warnings)
    std::fprintf(stderr, "vocari-dict build: warning: %s\n", warning.c_str());
  if (!read) {
    // The readers' errors name the file.
    std::fprintf(stderr, "vocari-dict build: %s\n", error.c_str());
    return kExitFailed;
  }

  Progress progress("building");
  BuildReport report;
  Bytes file;
  const bool built = BuildDictionary(entries, options, file, report, error,
                                     [&](BuildStage stage, std::size_t done, std::size_t total) {
                                       progress.SetLabel(stage == BuildStage::Converting    ? "converting"
                                                         : stage == BuildStage::Compressing ? "compressing"
                                                                                            : "writing");
                                       progress.Update(done, total);
                                     });
  progress.Clear();
  if (!built) {
    // What the entries cannot make, or why the temporary folder or arj
    // failed; the message says which, without the source's name.
    std::fprintf(stderr, "vocari-dict build: %s\n", error.c_str());
    return kExitFailed;
  }
  if (!out.Write(file.data(), file.size()) || !out.Commit()) {
    std::fprintf(stderr, "vocari-dict build: %s\n", out.Error().c_str());
    return kExitFailed;
  }
  if (report.skippedEmpty > 0)
    std::fprintf(stderr, "vocari-dict build: warning: skipped %zu entries with an empty headword\n",
                 report.skippedEmpty);
  if (report.transliterated > 0)
    std::fprintf(stderr,
                 "vocari-dict build: %zu characters that %s cannot hold were transliterated (letters without "
                 "their marks, IPA as X-SAMPA)\n",
                 report.transliterated, options.codePage.Name().c_str());
  if (report.replaced > 0)
    std::fprintf(stderr,
                 "vocari-dict build: warning: %zu characters that %s cannot hold were replaced by '?'\n",
                 report.replaced, options.codePage.Name().c_str());
  std::fprintf(toStandardOutput ? stderr : stdout, "%s: %zu headwords in %zu pages (%s, ARJ method %d)\n",
               output->c_str(), report.entries, report.pages, options.codePage.Name().c_str(),
               options.method);
  return kExitOk;
}

}  // namespace

Command BuildCommand() {
  return {
      {.name = "build",
       .arguments = {"SOURCE"},
       .options = {{.name = "-o",
                    .alias = "--output",
                    .value = "OUT.pdb",
                    .required = true,
                    .help = "the file to write"},
                   {.name = "--from",
                    .value = "tsv|dictd|stardict",
                    .help = "tsv (headword TAB article, with \\n \\t \\\\ escaped),\n"
                            "dictd (SOURCE is NAME.index beside NAME.dict or NAME.dict.dz),\n"
                            "stardict (SOURCE is NAME.ifo); without it, NAME.index is dictd,\n"
                            "NAME.ifo StarDict and other names TSV"},
                   {.name = "--name",
                    .value = "NAME",
                    .help = "the display name, at most 31 bytes in the code page\n"
                            "(default: the source's base name)"},
                   {.name = "--method", .value = "1|2|3|4", .help = "ARJ method of the pages (default 1)"},
                   {.name = "--collation",
                    .value = "none|fold",
                    .help = "byte order, or a table where a letter and its other case weigh the same"},
                   {.name = "--no-counts", .help = "leave the count table out of the page index"},
                   {.name = "--transliterate",
                    .help = "render what the code page cannot hold with what it can: letters\n"
                            "without their marks, IPA as X-SAMPA (its ASCII rendering);\n"
                            "what is left becomes '?'"},
                   {.name = "--page-size",
                    .value = "BYTES",
                    .help = "largest decompressed page (default 16000, at most 32000)"}},
       .summary = "Builds a dictionary file from a TSV file, a dictd dictionary or a StarDict dictionary.",
       .readsDictionaries = false},
      Build};
}
