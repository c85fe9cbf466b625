// vocari-dict build: a new dictionary file from a TSV, dictd or StarDict
// source.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "commands.h"
#include "dictionary_builder.h"
#include "progress.h"
#include "sources.h"

namespace {

std::string BaseName(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  for (const char* ext : {".index", ".ifo", ".tsv", ".txt"}) {
    const std::string e = ext;
    if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) {
      name.resize(name.size() - e.size());
      break;
    }
  }
  return name;
}

// Writes the file under a temporary name beside the output and renames it
// when complete, so nothing half-written is left under the output's name.
bool WriteFileAtomically(const std::string& path, const Bytes& bytes, std::string& error) {
  std::string temp = path + ".tmp-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    error = "cannot write beside " + path;
    return false;
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const bool ok = written == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    error = "cannot write " + path;
    return false;
  }
  // mkstemp makes the file private; a dictionary is for reading by anyone.
  ::chmod(path.c_str(), 0644);
  return true;
}

int Build(Context& c) {
  const std::string& source = c.args.positionals[0];
  const auto output = c.args.Option("-o");
  if (!output) {
    std::fprintf(stderr, "vocari-dict build: -o OUT.pdb is needed\n");
    return kExitUsage;
  }
  const std::string from = c.args.Option("--from").value_or("tsv");
  BuildOptions options;
  options.codePage = c.codePage;
  options.name = c.args.Option("--name").value_or(BaseName(source));
  options.countTable = !c.args.Has("--no-counts");
  const auto method = ParseNumber(c.args.Option("--method").value_or("1"), 1, 4);
  const auto pageSize = ParseNumber(c.args.Option("--page-size").value_or("16000"), 16, kMaxPageSize);
  const std::string collation = c.args.Option("--collation").value_or("none");
  if (!method || !pageSize || (collation != "none" && collation != "fold") ||
      (from != "tsv" && from != "dictd" && from != "stardict")) {
    std::fprintf(stderr,
                 "vocari-dict build: --from takes tsv, dictd or stardict; --method 1 to 4; --collation none or "
                 "fold; --page-size 16 to %zu\n",
                 kMaxPageSize);
    return kExitUsage;
  }
  options.method = static_cast<int>(*method);
  options.pageSize = static_cast<std::size_t>(*pageSize);
  options.foldCollation = collation == "fold";

  std::vector<SourceEntry> entries;
  std::string error;
  const bool read = from == "tsv" ? ReadTsv(source, entries, error)
                    : from == "dictd" ? ReadDictd(source, entries, error)
                                      : ReadStardict(source, entries, error);
  if (!read) {
    std::fprintf(stderr, "vocari-dict build: %s: %s\n", source.c_str(), error.c_str());
    return kExitBadFile;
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
    std::fprintf(stderr, "vocari-dict build: %s: %s\n", source.c_str(), error.c_str());
    return kExitBadFile;
  }
  if (!WriteFileAtomically(*output, file, error)) {
    std::fprintf(stderr, "vocari-dict build: %s\n", error.c_str());
    return kExitBadFile;
  }
  if (report.skippedEmpty > 0)
    std::fprintf(stderr, "vocari-dict build: warning: skipped %zu entries with an empty headword\n",
                 report.skippedEmpty);
  if (report.replaced > 0)
    std::fprintf(stderr, "vocari-dict build: warning: %zu characters that %s cannot hold were replaced by '?'\n",
                 report.replaced, options.codePage.Name().c_str());
  std::printf("%s: %zu headwords in %zu pages (%s, ARJ method %d)\n", output->c_str(), report.entries, report.pages,
              options.codePage.Name().c_str(), options.method);
  return kExitOk;
}

}  // namespace

Command BuildCommand() {
  return {{"build", "build SOURCE -o OUT.pdb [--from tsv|dictd|stardict] [options]",
           "Builds a dictionary file from a TSV file, a dictd dictionary or a StarDict dictionary.", 1,
           {"--no-counts"}, {"--encoding", "-o", "--from", "--name", "--method", "--collation", "--page-size"},
           "  -o OUT.pdb        the file to write\n"
           "  --from FORMAT     tsv (headword TAB article, with \\n \\t \\\\ escaped; the default),\n"
           "                    dictd (SOURCE is NAME.index beside NAME.dict or NAME.dict.dz),\n"
           "                    stardict (SOURCE is NAME.ifo)\n"
           "  --name NAME       the display name (default: the source's base name)\n"
           "  --method 1|2|3|4  ARJ method of the pages (default 1)\n"
           "  --collation none|fold  byte order, or a table where a letter and its other case weigh the same\n"
           "  --no-counts       leave the count table out of the page index\n"
           "  --page-size BYTES largest decompressed page (default 16000, at most 32000)\n"},
          Build};
}
