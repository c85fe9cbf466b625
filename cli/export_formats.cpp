// The export writers. See export_formats.h for what each format holds; the
// choices a format leaves open are written down where they are made.
#include "cli/export_formats.h"

#include <locale.h>
#include <sys/stat.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <numeric>

#include "platform/code_page.h"
#include "platform/output_file.h"

namespace {

// ---- files ----

bool Exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

bool OpenFile(OutputFile& file, const std::string& path, std::string& error) {
  if (file.Open(path)) return true;
  error = file.Error();
  return false;
}

// One line for a header field: every line break becomes a space, and the
// ends are trimmed.
std::string OneLine(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += ' ';
    } else {
      out += text[i];
    }
  }
  const std::size_t first = out.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return out.substr(first, out.find_last_not_of(" \t") - first + 1);
}

void PutBigEndian32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// ---- TSV ----

class TsvWriter final : public ExportWriter {
 public:
  bool Open(const std::string& path, std::string& error) { return OpenFile(m_file, path, error); }

  bool Add(const DictEntry& entry) override {
    m_line = EscapeTsvField(entry.headword);
    m_line += '\t';
    m_line += EscapeTsvField(entry.article);
    m_line += '\n';
    return m_file.Write(m_line) || Fail(m_file.Error());
  }

  bool Finish() override { return m_file.Commit() || Fail(m_file.Error()); }

  std::vector<std::string> OutputFiles() const override { return {m_file.Path()}; }

 private:
  OutputFile m_file;
  std::string m_line;
};

// ---- StarDict ----
//
// OUT.dict holds the articles back to back in the dictionary's order; with
// sametypesequence=m an article is its UTF-8 text alone, without a type
// character or a closing NUL. OUT.idx lists every word with the 32-bit
// offset and size of its article, sorted as StarDict's lookup requires;
// OUT.ifo is written last, since it is what readers look for.

class StardictWriter final : public ExportWriter {
 public:
  StardictWriter(std::string base, const ExportInfo& info) : m_base(std::move(base)), m_info(info) {}

  bool Open(std::string& error) {
    if (!OpenFile(m_dict, m_base + ".dict", error) || !OpenFile(m_idx, m_base + ".idx", error) ||
        !OpenFile(m_ifo, m_base + ".ifo", error)) {
      return false;
    }
    // StarDict readers take a compressed file and a synonym file over what
    // we write, so a stale one beside the export would shadow it.
    for (const char* suffix : {".dict.dz", ".idx.gz", ".syn"}) {
      if (Exists(m_base + suffix)) {
        m_warnings.push_back(m_base + suffix +
                             " exists beside the export and StarDict readers would use it; "
                             "remove it");
      }
    }
    return true;
  }

  bool Add(const DictEntry& entry) override {
    const std::uint64_t offset = m_dict.Size();
    // Offsets and sizes in a 2.4.2 index are 32 bits.
    if (offset + entry.article.size() > UINT32_MAX) {
      return Fail(m_dict.Path() + ": the articles pass 4 GiB, more than a StarDict index can address");
    }
    if (!m_dict.Write(entry.article)) return Fail(m_dict.Error());
    std::string_view word = entry.headword;
    if (word.size() > kStardictMaxWordBytes) {
      word = CutUtf8(word, kStardictMaxWordBytes);
      if (m_cutWords++ == 0) m_firstCut = entry.headword.substr(0, 40);
    }
    m_words.push_back({std::string(word), static_cast<std::uint32_t>(offset),
                       static_cast<std::uint32_t>(entry.article.size())});
    return true;
  }

  bool Finish() override {
    std::vector<std::size_t> order(m_words.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stable, so that duplicates keep the dictionary's order.
    std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
      return StardictCompare(m_words[a].word, m_words[b].word) < 0;
    });
    std::string chunk;
    for (std::size_t i : order) {
      const Word& w = m_words[i];
      chunk += w.word;
      chunk += '\0';
      PutBigEndian32(chunk, w.offset);
      PutBigEndian32(chunk, w.size);
      if (chunk.size() >= (1 << 16)) {
        if (!m_idx.Write(chunk)) return Fail(m_idx.Error());
        chunk.clear();
      }
    }
    if (!m_idx.Write(chunk)) return Fail(m_idx.Error());

    std::string bookname = OneLine(m_info.name);
    if (bookname.empty()) bookname = "Dictionary";
    std::string ifo = "StarDict's dict ifo file\nversion=2.4.2\n";
    ifo += "wordcount=" + std::to_string(m_words.size()) + "\n";
    ifo += "idxfilesize=" + std::to_string(m_idx.Size()) + "\n";
    ifo += "bookname=" + bookname + "\n";
    ifo += "sametypesequence=m\n";
    const std::string description = OneLine(m_info.description);
    if (!description.empty()) ifo += "description=" + description + "\n";
    if (!m_ifo.Write(ifo)) return Fail(m_ifo.Error());

    for (OutputFile* file : {&m_dict, &m_idx, &m_ifo}) {
      if (!file->Commit()) return Fail(file->Error());
    }
    if (m_cutWords > 0) {
      m_warnings.push_back(std::to_string(m_cutWords) + " headword" + (m_cutWords == 1 ? " was" : "s were") +
                           " longer than StarDict's 255 bytes and cut (the first: \"" + m_firstCut +
                           "...\")");
    }
    return true;
  }

  std::vector<std::string> OutputFiles() const override {
    return {m_dict.Path(), m_idx.Path(), m_ifo.Path()};
  }

 private:
  struct Word {
    std::string word;
    std::uint32_t offset;
    std::uint32_t size;
  };
  std::string m_base;
  ExportInfo m_info;
  OutputFile m_dict, m_idx, m_ifo;
  std::vector<Word> m_words;
  std::size_t m_cutWords = 0;
  std::string m_firstCut;
};

// ---- dictd ----
//
// OUT.dict is plain text (not dictzip): the header entries, then every
// article as "headword LF article LF" in the dictionary's order, the way
// dictfmt lays entries out, so that dictd clients and GoldenDict show the
// word above its article. OUT.index has a line "key TAB offset TAB length"
// for every entry, numbers in dictd's base 64, and a fourth column with the
// headword itself when it differs from its key, as dictfmt's
// --index-keep-orig writes it.
//
// The header entries declare UTF-8 text and "all characters", so dictd skips
// no character when it compares words. It folds the letter case of what is
// looked up but compares it with the first column as it stands: that column
// therefore holds the folded headword (DictdSortKey), the lines are sorted
// by it for dictd's binary search, and dictd shows the fourth column as the
// word found.

class DictdWriter final : public ExportWriter {
 public:
  DictdWriter(std::string base, const ExportInfo& info) : m_base(std::move(base)), m_info(info) {}

  bool Open(std::string& error) {
    if (!OpenFile(m_dict, m_base + ".dict", error) || !OpenFile(m_index, m_base + ".index", error))
      return false;
    if (Exists(m_base + ".dict.dz")) {
      m_warnings.push_back(m_base +
                           ".dict.dz exists beside the export and dictd readers may use it; remove it");
    }
    std::string name = OneLine(m_info.name);
    if (name.empty()) name = "Dictionary";
    const std::string description = OneLine(m_info.description);
    // The header entries, their data beginning with their own name as
    // dictfmt writes them; readers skip that first line.
    const std::pair<const char*, std::string> headers[] = {
        {"00-database-allchars", ""},
        {"00-database-info", description.empty() ? name : name + "\n\n" + description},
        {"00-database-short", name},
        {"00-database-url", "unknown"},
        {"00-database-utf8", ""},
    };
    for (const auto& [word, body] : headers) {
      if (!Put(word, body.empty() ? std::string(word) + "\n" : std::string(word) + "\n" + body + "\n")) {
        error = m_dict.Error();
        return false;
      }
    }
    return true;
  }

  bool Add(const DictEntry& entry) override {
    std::string word = DictdHeadword(entry.headword);
    std::string data = word;
    data += '\n';
    data += entry.article;
    // Always one LF more, so that a reader taking it off again gives the
    // article back exactly, a final LF of its own included.
    data += '\n';
    return Put(std::move(word), data) || Fail(m_dict.Error());
  }

  bool Finish() override {
    std::vector<std::size_t> order(m_words.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stable, so that duplicates keep the dictionary's order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      if (const int c = m_words[a].key.compare(m_words[b].key); c != 0) return c < 0;
      return m_words[a].word < m_words[b].word;
    });
    std::string chunk;
    for (std::size_t i : order) {
      const Word& w = m_words[i];
      chunk += w.key;
      chunk += '\t';
      chunk += DictdNumber(w.offset);
      chunk += '\t';
      chunk += DictdNumber(w.size);
      if (w.key != w.word) {
        chunk += '\t';
        chunk += w.word;
      }
      chunk += '\n';
      if (chunk.size() >= (1 << 16)) {
        if (!m_index.Write(chunk)) return Fail(m_index.Error());
        chunk.clear();
      }
    }
    if (!m_index.Write(chunk)) return Fail(m_index.Error());
    for (OutputFile* file : {&m_dict, &m_index}) {
      if (!file->Commit()) return Fail(file->Error());
    }
    return true;
  }

  std::vector<std::string> OutputFiles() const override { return {m_dict.Path(), m_index.Path()}; }

 private:
  struct Word {
    std::string key;
    std::string word;
    std::uint64_t offset;
    std::uint64_t size;
  };

  bool Put(std::string word, const std::string& data) {
    const std::uint64_t offset = m_dict.Size();
    if (!m_dict.Write(data)) return false;
    std::string key = DictdSortKey(word);
    m_words.push_back({std::move(key), std::move(word), offset, data.size()});
    return true;
  }

  std::string m_base;
  ExportInfo m_info;
  OutputFile m_dict, m_index;
  std::vector<Word> m_words;
};

// The C.UTF-8 locale for case folding, made once; none when the system
// lacks it, and then only ASCII letters fold.
locale_t FoldingLocale() {
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

// ---- the writer interface ----

ExportWriter::~ExportWriter() = default;

bool ExportWriter::Fail(std::string error) {
  m_error = std::move(error);
  return false;
}

std::optional<ExportFormat> ParseExportFormat(std::string_view name) {
  if (name == "tsv") return ExportFormat::Tsv;
  if (name == "stardict") return ExportFormat::Stardict;
  if (name == "dictd") return ExportFormat::Dictd;
  return std::nullopt;
}

std::string OutputBase(ExportFormat format, const std::string& output) {
  const auto strip = [&](std::string_view suffix) -> std::optional<std::string> {
    if (output.size() > suffix.size() &&
        output.compare(output.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        output[output.size() - suffix.size() - 1] != '/') {
      return output.substr(0, output.size() - suffix.size());
    }
    return std::nullopt;
  };
  if (format == ExportFormat::Stardict) {
    if (auto base = strip(".ifo")) return *base;
  } else if (format == ExportFormat::Dictd) {
    if (auto base = strip(".index")) return *base;
  }
  return output;
}

std::vector<std::string> ExportFiles(ExportFormat format, const std::string& output) {
  const std::string base = OutputBase(format, output);
  switch (format) {
    case ExportFormat::Tsv:
      return {output};
    case ExportFormat::Stardict:
      return {base + ".dict", base + ".idx", base + ".ifo"};
    case ExportFormat::Dictd:
      return {base + ".dict", base + ".index"};
  }
  return {};
}

std::optional<ExportSet> OtherFormatsSet(ExportFormat format, const std::string& file) {
  if (!Exists(file)) return std::nullopt;
  const struct {
    ExportFormat format;
    const char* mark;
    std::vector<std::string_view> suffixes;
  } sets[] = {
      {ExportFormat::Stardict, ".ifo", {".ifo", ".idx", ".idx.gz", ".dict", ".dict.dz", ".syn"}},
      {ExportFormat::Dictd, ".index", {".index", ".dict", ".dict.dz"}},
  };
  for (const auto& set : sets) {
    if (set.format == format) continue;
    for (std::string_view suffix : set.suffixes) {
      if (file.size() <= suffix.size() ||
          file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      const std::string mark = file.substr(0, file.size() - suffix.size()) + set.mark;
      if (Exists(mark)) return ExportSet{set.format, mark};
    }
  }
  return std::nullopt;
}

std::unique_ptr<ExportWriter> MakeExportWriter(ExportFormat format, const std::string& output,
                                               const ExportInfo& info, std::string& error) {
  // A folder would get hidden files such as "out/.dict", or files beside it.
  if (NamesFolder(output)) {
    error = output +
            ": names a folder; -o takes the name of the file (tsv) or the files' base name (stardict, dictd)";
    return nullptr;
  }
  switch (format) {
    case ExportFormat::Tsv: {
      auto writer = std::make_unique<TsvWriter>();
      if (!writer->Open(output, error)) return nullptr;
      return writer;
    }
    case ExportFormat::Stardict: {
      auto writer = std::make_unique<StardictWriter>(OutputBase(format, output), info);
      if (!writer->Open(error)) return nullptr;
      return writer;
    }
    case ExportFormat::Dictd: {
      auto writer = std::make_unique<DictdWriter>(OutputBase(format, output), info);
      if (!writer->Open(error)) return nullptr;
      return writer;
    }
  }
  error = "unknown export format";
  return nullptr;
}

// ---- the pieces ----

std::string EscapeTsvField(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '\r':
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += "\\n";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += text[i];
    }
  }
  return out;
}

int StardictCompare(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
  };
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int d = lower(a[i]) - lower(b[i]);
    if (d != 0) return d;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Equal but for ASCII letter case: plain bytes, unsigned, as strcmp.
  for (std::size_t i = 0; i < n; ++i) {
    const int d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
    if (d != 0) return d;
  }
  return 0;
}

std::string DictdNumber(std::uint64_t value) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  char buffer[16];
  std::size_t n = sizeof buffer;
  do {
    buffer[--n] = kDigits[value & 63];
    value >>= 6;
  } while (value != 0);
  return std::string(buffer + n, sizeof buffer - n);
}

std::string DictdKey(std::string_view text, bool allChars) {
  const locale_t locale = FoldingLocale();
  std::string key;
  key.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool valid = true;
    const char32_t cp = NextUtf8CodePoint(text, i, valid);
    if (!valid) {
      if (allChars) key += static_cast<char>(cp);
    } else if (cp < 0x80) {
      const auto c = static_cast<char>(cp);
      if (!allChars && !std::isalnum(static_cast<unsigned char>(c)) &&
          !std::isspace(static_cast<unsigned char>(c))) {
        continue;
      }
      key += c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    } else if (locale != static_cast<locale_t>(0)) {
      const auto wc = static_cast<wint_t>(cp);
      if (!allChars && !::iswalnum_l(wc, locale) && !::iswspace_l(wc, locale)) continue;
      AppendUtf8(key, static_cast<char32_t>(::towlower_l(wc, locale)));
    } else if (allChars) {
      AppendUtf8(key, cp);
    }
  }
  return key;
}

std::string DictdSortKey(std::string_view headword) { return DictdKey(headword, true); }

std::string DictdHeadword(std::string_view headword) {
  std::string out(headword);
  for (char& c : out) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return out;
}
