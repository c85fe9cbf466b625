// The source readers for `vocari-dict build`. Files are read in order
// through a SourceReader, a bounded buffer over read(2) or, for compressed
// files (.dz, .gz), zlib's gzread, which reads dictzip files as the plain
// gzip files they also are. Lines are taken from the buffer up to a limit;
// the data files of dictd and StarDict are read once from start to end, the
// entries' places sorted first, so that each entry's data is taken as the
// reading passes it and nothing but the entries outlives the reading.
#include "cli/sources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "cli/export_formats.h"
#include "cli/text.h"
#include "platform/code_page.h"

namespace {

bool Exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// ---- reading a file in order ----

// What one read(2) or gzread asks for.
constexpr std::size_t kReadChunk = 1 << 16;

// A file read from start to end through a buffer that holds what the caller
// still wants and one chunk more. Errors name the file and carry the
// system's or zlib's reason.
class SourceReader {
 public:
  SourceReader() = default;
  ~SourceReader() { Close(); }
  SourceReader(const SourceReader&) = delete;
  SourceReader& operator=(const SourceReader&) = delete;

  // `.dz` and `.gz` files go through zlib.
  bool Open(const std::string& path, std::string& error) {
    m_path = path;
    m_compressed = EndsWith(path, ".dz") || EndsWith(path, ".gz");
    errno = 0;
    if (m_compressed) {
      m_gz = ::gzopen(path.c_str(), "rb");
      if (m_gz != nullptr) ::gzbuffer(m_gz, 1 << 17);
    } else {
      m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (m_gz == nullptr && m_fd < 0) {
      error = path + ": cannot open: " + (errno != 0 ? std::strerror(errno) : "out of memory");
      return false;
    }
    return true;
  }

  // Makes at least `n` bytes available from the current position, fewer
  // only at the end of the file. False on a read error (Error() says it).
  bool Want(std::size_t n) {
    while (m_buffer.size() - m_start < n && !m_end) {
      if (m_start > 0) {
        m_buffer.erase(0, m_start);
        m_start = 0;
      }
      const std::size_t have = m_buffer.size();
      m_buffer.resize(have + kReadChunk);
      const long got = ReadChunk(m_buffer.data() + have, kReadChunk);
      m_buffer.resize(have + static_cast<std::size_t>(std::max(got, 0L)));
      if (got < 0) return false;
      if (got == 0) m_end = true;
    }
    return true;
  }
  std::string_view Available() const { return std::string_view(m_buffer).substr(m_start); }
  void Consume(std::size_t n) {
    m_start += n;
    m_position += n;
  }
  // Where Available() begins in the file.
  std::uint64_t Position() const { return m_position; }
  bool AtEnd() const { return m_end && m_start == m_buffer.size(); }

  // Reads over `n` bytes; stops early at the end of the file.
  bool Skip(std::uint64_t n) {
    while (n > 0) {
      if (!Want(1)) return false;
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, Available().size()));
      if (take == 0) return true;
      Consume(take);
      n -= take;
    }
    return true;
  }

  // The next line without its LF, at most `limit` bytes; the last line of
  // a file need not end in LF. The view lasts until the next call.
  enum class Line { Read, End, TooLong, Failed };
  Line NextLine(std::string_view& line, std::size_t limit) {
    Consume(m_lineLength);
    m_lineLength = 0;
    std::size_t scanned = 0;
    for (;;) {
      const std::string_view rest = Available();
      const std::size_t lf = rest.find('\n', scanned);
      if (lf != std::string_view::npos && lf <= limit) {
        line = rest.substr(0, lf);
        m_lineLength = lf + 1;
        return Line::Read;
      }
      if (rest.size() > limit) return Line::TooLong;
      if (m_end) {
        if (rest.empty()) return Line::End;
        line = rest;
        m_lineLength = rest.size();
        return Line::Read;
      }
      scanned = rest.size();
      if (!Want(rest.size() + 1)) return Line::Failed;
    }
  }

  const std::string& Error() const { return m_error; }
  const std::string& Path() const { return m_path; }

  // Closes the file. For a compressed one this is where zlib tells a stream
  // cut short from a whole one, so a reader that read it to its end asks.
  bool Close() {
    bool ok = true;
    if (m_gz != nullptr) {
      ok = ::gzclose(m_gz) == Z_OK;
      m_gz = nullptr;
      if (!ok && m_error.empty()) m_error = m_path + ": cannot decompress: the compressed data is cut short";
    }
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    return ok;
  }

 private:
  long ReadChunk(char* to, std::size_t size) {
    if (m_gz == nullptr) {
      for (;;) {
        const ssize_t got = ::read(m_fd, to, size);
        if (got >= 0) return static_cast<long>(got);
        if (errno == EINTR) continue;
        m_error = m_path + ": cannot read: " + std::strerror(errno);
        return -1;
      }
    }
    const int got = ::gzread(m_gz, to, static_cast<unsigned>(size));
    // A stream cut short ends the reads like the end of the file does; only
    // the error state tells them apart.
    int code = Z_OK;
    const char* message = ::gzerror(m_gz, &code);
    if (got < 0 || (got == 0 && code != Z_OK)) {
      m_error = m_path + ": cannot decompress: " +
                (code == Z_ERRNO       ? std::string(std::strerror(errno))
                 : code == Z_BUF_ERROR ? std::string("the compressed data is cut short")
                                       : std::string(message));
      return -1;
    }
    return got;
  }

  std::string m_path;
  bool m_compressed = false;
  int m_fd = -1;
  gzFile m_gz = nullptr;
  std::string m_buffer;
  std::size_t m_start = 0;       // where Available() begins in m_buffer
  std::uint64_t m_position = 0;  // where it begins in the file
  std::size_t m_lineLength = 0;  // the last line given, with its LF, not consumed yet
  bool m_end = false;
  std::string m_error;
};

// "PATH: line 12: "
std::string LineWhere(const std::string& path, std::size_t line) {
  return path + ": line " + std::to_string(line) + ": ";
}

std::string TooLongText(std::size_t limit) {
  return "longer than " + std::to_string(limit) + " bytes, more than an entry that fits a page can take";
}

// Hands `take` every line of the file in order with its number, counted
// from 1, without its LF and a CR before it. False, with `error` set, when
// the file cannot be read or a line is longer than kMaxSourceLineBytes, or
// when `take` gives false (having set `error` itself).
bool ReadLines(SourceReader& reader,
               const std::function<bool(std::size_t number, std::string_view line)>& take,
               std::string& error) {
  std::string_view line;
  for (std::size_t number = 1;; ++number) {
    switch (reader.NextLine(line, kMaxSourceLineBytes)) {
      case SourceReader::Line::End:
        return true;
      case SourceReader::Line::Failed:
        error = reader.Error();
        return false;
      case SourceReader::Line::TooLong:
        error = LineWhere(reader.Path(), number) + TooLongText(kMaxSourceLineBytes);
        return false;
      case SourceReader::Line::Read:
        break;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!take(number, line)) return false;
  }
}

// Gathers a reader's warnings: the first kMaxSourceWarnings as they come,
// then how many more there were.
class Warner {
 public:
  explicit Warner(SourceWarnings* out) : m_out(out) {}
  void Warn(std::string text) {
    if (m_out != nullptr && m_count < kMaxSourceWarnings) m_out->push_back(std::move(text));
    ++m_count;
  }
  void Finish(const std::string& what) {
    if (m_out != nullptr && m_count > kMaxSourceWarnings)
      m_out->push_back(what + ": and " + std::to_string(m_count - kMaxSourceWarnings) + " more");
  }

 private:
  SourceWarnings* m_out;
  std::size_t m_count = 0;
};

constexpr const char* kNotUtf8 = "not valid UTF-8; what is not becomes '?' in the dictionary";

// One entry's place in a data file, and the entry it belongs to.
struct Span {
  std::uint64_t offset = 0, length = 0;
  std::size_t item = 0;
};

// Hands every span's bytes to `take`, reading the file once from its start
// to its end, the end included, so that a compressed file's check at its
// end is made: memory holds one span and a chunk, not the file. False with
// `error` set when the file fails or `take` does; `pastEnd` then tells
// whether a span ran past the end of the file, and `size` gives the file's
// size for the message.
bool ReadSpans(SourceReader& reader, std::vector<Span> spans,
               const std::function<bool(const Span&, std::string_view)>& take, bool& pastEnd,
               std::uint64_t& size, std::string& error) {
  pastEnd = false;
  std::stable_sort(spans.begin(), spans.end(),
                   [](const Span& a, const Span& b) { return a.offset < b.offset; });
  const auto endOfFile = [&]() {
    size = reader.Position() + reader.Available().size();
    pastEnd = true;
    return false;
  };
  for (const Span& span : spans) {
    // Spans come in the order of their offsets and nothing at or after the
    // current one has been passed, so this only ever reads forward.
    if (span.offset > reader.Position()) {
      if (!reader.Skip(span.offset - reader.Position())) {
        error = reader.Error();
        return false;
      }
      if (reader.Position() < span.offset) return endOfFile();
    }
    if (!reader.Want(static_cast<std::size_t>(span.length))) {
      error = reader.Error();
      return false;
    }
    if (reader.Available().size() < span.length) return endOfFile();
    if (!take(span, reader.Available().substr(0, static_cast<std::size_t>(span.length)))) return false;
  }
  if (!reader.Skip(UINT64_MAX) || !reader.Close()) {
    error = reader.Error();
    return false;
  }
  return true;
}

// The first of `candidates` that exists, or none.
std::optional<std::string> FirstExisting(std::initializer_list<std::string> candidates) {
  for (const std::string& path : candidates) {
    if (Exists(path)) return path;
  }
  return std::nullopt;
}

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

void DropByteOrderMark(std::string_view& text) {
  if (StartsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
}

// Assumes, but does not check, that the bytes are there.
std::uint64_t BigEndian(std::string_view data, std::size_t at, std::size_t bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value = (value << 8) | static_cast<unsigned char>(data[at + i]);
  return value;
}

// ---- dictd headwords ----

// The bytes of the UTF-8 sequence that begins at text[i], at least 1 and
// never past the end.
std::size_t SequenceLength(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return std::min(length, text.size() - i);
}

// The start of `line` that is a word whose dictd key is `key`, or none.
// dictfmt writes the key (folded, and without punctuation unless the
// database has all characters) in the index and the headword as it was at
// the start of the entry's first line, often followed by more
// ("apple /ˈæpl/"). The word is the shortest start with that key, with the
// characters after it that leave the key as it is, up to a space ("U.S.A."
// and "Trick or treat!" whole, not cut before their punctuation); a letter
// or digit right after it means the line begins with another word (the key
// "ob" on the line of "obstetrics (OB)").
std::optional<std::string_view> PrefixWithKey(std::string_view line, std::string_view key, bool allChars) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
  std::string folded;
  for (std::size_t i = 0; i < line.size();) {
    std::size_t length = SequenceLength(line, i);
    folded += DictdKey(line.substr(i, length), allChars);
    i += length;
    if (folded.size() > key.size() || key.compare(0, folded.size(), folded) != 0) return std::nullopt;
    if (folded.size() < key.size() || folded.empty()) continue;
    for (; i < line.size() && !isSpace(line[i]); i += length) {
      length = SequenceLength(line, i);
      if (!DictdKey(line.substr(i, length), allChars).empty()) break;
    }
    if (i < line.size() && !isSpace(line[i]) &&
        !DictdKey(line.substr(i, SequenceLength(line, i)), false).empty()) {
      return std::nullopt;
    }
    return line.substr(0, i);
  }
  return std::nullopt;
}

// ---- StarDict fields ----

bool IsMarkupType(char type) { return type == 'h' || type == 'g' || type == 'x' || type == 'k'; }

// One field of an entry's data as text, or nothing for the fields that are
// no text.
std::optional<std::string> FieldText(char type, std::string_view data) {
  if (type < 'a' || type > 'z' || type == 'n') return std::nullopt;
  if (IsMarkupType(type)) return StripMarkup(data);
  // 'l' is text in the encoding of whoever made the dictionary.
  if (type == 'l' && !IsValidUtf8(data)) return Latin1ToUtf8(data);
  return std::string(data);
}

// The text of an entry's data: its text fields that are not empty, joined
// by LF. `types` is the sametypesequence, empty when every field carries
// its own type. False when a field runs past the data.
bool EntryText(std::string_view data, std::string_view types, std::string& text) {
  text.clear();
  bool first = true;
  const auto add = [&](char type, std::string_view field) {
    std::optional<std::string> part = FieldText(type, field);
    if (!part || part->empty()) return;
    if (!first) text += '\n';
    text += *part;
    first = false;
  };
  std::size_t pos = 0;
  // A field at pos: lower-case types end with a NUL, upper-case ones begin
  // with their 32-bit size; with a sametypesequence the last field has
  // neither and runs to the end of the data.
  const auto field = [&](char type, bool last) -> bool {
    const std::string_view rest = data.substr(pos);
    if (last) {
      add(type, rest);
      pos = data.size();
      return true;
    }
    if (type >= 'a' && type <= 'z') {
      const std::size_t nul = rest.find('\0');
      // A missing NUL at the very end is forgiven.
      add(type, rest.substr(0, nul));
      pos = nul == std::string_view::npos ? data.size() : pos + nul + 1;
      return true;
    }
    if (rest.size() < 4) return false;
    const std::uint64_t size = BigEndian(rest, 0, 4);
    if (size > rest.size() - 4) return false;
    add(type, rest.substr(4, size));
    pos += 4 + size;
    return true;
  };
  if (!types.empty()) {
    for (std::size_t i = 0; i < types.size(); ++i) {
      if (!field(types[i], i + 1 == types.size())) return false;
    }
  } else {
    while (pos < data.size()) {
      const char type = data[pos++];
      if (!field(type, false)) return false;
    }
  }
  text = NormalizeLineBreaks(text);
  return true;
}

}  // namespace

// ---- TSV ----

std::string UnescapeTsvField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next == 'n' || next == 't' || next == '\\') {
        out += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool ReadTsv(const std::string& path, std::vector<DictEntry>& entries, std::string& error) {
  return ReadTsv(path, entries, error, nullptr);
}

bool ReadTsv(const std::string& path, std::vector<DictEntry>& entries, std::string& error,
             SourceWarnings* warnings) {
  SourceReader reader;
  if (!reader.Open(path, error)) return false;
  std::vector<DictEntry> read;
  Warner warner(warnings);
  const auto takeLine = [&](std::size_t lineNumber, std::string_view line) {
    if (lineNumber == 1) DropByteOrderMark(line);
    if (line.empty()) return true;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      error = LineWhere(path, lineNumber) + "no TAB between headword and article";
      return false;
    }
    if (!IsValidUtf8(line)) warner.Warn(LineWhere(path, lineNumber) + kNotUtf8);
    read.push_back(
        {UnescapeTsvField(line.substr(0, tab)), NormalizeLineBreaks(UnescapeTsvField(line.substr(tab + 1)))});
    return true;
  };
  if (!ReadLines(reader, takeLine, error)) return false;
  warner.Finish(path + ": lines that are not valid UTF-8");
  entries = std::move(read);
  return true;
}

// ---- dictd ----

std::optional<std::uint64_t> ParseDictdNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= 'A' && c <= 'Z') {
      digit = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      digit = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      digit = c - '0' + 52;
    } else if (c == '+') {
      digit = 62;
    } else if (c == '/') {
      digit = 63;
    } else {
      return std::nullopt;
    }
    if (value > (UINT64_MAX >> 6)) return std::nullopt;
    value = (value << 6) | static_cast<std::uint64_t>(digit);
  }
  return value;
}

bool ReadDictd(const std::string& path, std::vector<DictEntry>& entries, std::string& error) {
  return ReadDictd(path, entries, error, nullptr);
}

bool ReadDictd(const std::string& path, std::vector<DictEntry>& entries, std::string& error,
               SourceWarnings* warnings) {
  if (!EndsWith(path, ".index") || path.size() == 6) {
    error = path + ": a dictd source is NAME.index beside NAME.dict or NAME.dict.dz";
    return false;
  }
  const std::string base = path.substr(0, path.size() - 6);
  SourceReader index;
  if (!index.Open(path, error)) return false;
  const std::optional<std::string> dataPath = FirstExisting({base + ".dict.dz", base + ".dict"});
  if (!dataPath) {
    error = path + ": neither " + base + ".dict.dz nor " + base + ".dict is there";
    return false;
  }

  struct Line {
    std::string headword;
    bool original;  // from a fourth column: the headword as it was
    std::size_t number;
  };
  std::vector<Line> lines;
  std::vector<Span> spans;
  bool utf8 = false;
  bool allChars = false;
  const auto takeLine = [&](std::size_t lineNumber, std::string_view line) {
    if (line.empty()) return true;
    const std::string where = LineWhere(path, lineNumber);
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
      const std::size_t tab = line.find('\t', start);
      fields.push_back(
          line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    if (fields.size() < 3) {
      error = where + "expected headword TAB offset TAB length";
      return false;
    }
    const std::optional<std::uint64_t> offset = ParseDictdNumber(fields[1]);
    const std::optional<std::uint64_t> length = ParseDictdNumber(fields[2]);
    if (!offset || !length) {
      error = where + "the offset and length are no dictd numbers";
      return false;
    }
    if (*length > kMaxSourceEntryBytes) {
      error = where + "the entry's data takes " + std::to_string(*length) + " bytes, more than " +
              std::to_string(kMaxSourceEntryBytes) + ", so it cannot fit a page";
      return false;
    }
    const bool original = fields.size() >= 4 && !fields[3].empty();
    const std::string_view headword = original ? fields[3] : fields[0];
    if (StartsWith(headword, "00-database-") || StartsWith(headword, "00database")) {
      if (headword == "00-database-utf8" || headword == "00databaseutf8") utf8 = true;
      if (headword == "00-database-allchars" || headword == "00databaseallchars") allChars = true;
      return true;
    }
    spans.push_back({*offset, *length, lines.size()});
    lines.push_back({std::string(headword), original, lineNumber});
    return true;
  };
  if (!ReadLines(index, takeLine, error)) return false;
  index.Close();

  SourceReader data;
  if (!data.Open(*dataPath, error)) return false;
  std::vector<DictEntry> read(lines.size());
  std::vector<std::size_t> notUtf8;  // index lines of entries that are not valid UTF-8
  const auto take = [&](const Span& span, std::string_view bytes) {
    Line& indexLine = lines[span.item];
    std::string headword = std::move(indexLine.headword);
    std::string article(bytes);
    if (!utf8) {
      if (!IsValidUtf8(headword)) headword = Latin1ToUtf8(headword);
      if (!IsValidUtf8(article)) article = Latin1ToUtf8(article);
    } else if (!IsValidUtf8(headword) || !IsValidUtf8(article)) {
      notUtf8.push_back(indexLine.number);
    }
    article = NormalizeLineBreaks(article);
    const std::size_t eol = article.find('\n');
    const std::string_view firstLine = Trim(std::string_view(article).substr(0, eol));
    if (!indexLine.original) {
      // The index holds the key; the headword itself begins the data.
      if (const auto prefix = PrefixWithKey(firstLine, headword, allChars)) headword = Trim(*prefix);
    }
    if (firstLine == Trim(headword)) article.erase(0, eol == std::string::npos ? article.size() : eol + 1);
    if (!article.empty() && article.back() == '\n') article.pop_back();
    read[span.item] = {std::move(headword), std::move(article)};
    return true;
  };
  bool pastEnd = false;
  std::uint64_t size = 0;
  if (!ReadSpans(data, spans, take, pastEnd, size, error)) {
    if (pastEnd) {
      // The first index line whose entry the file does not hold.
      for (const Span& span : spans) {
        if (span.offset > size || span.length > size - span.offset) {
          error = LineWhere(path, lines[span.item].number) + "the entry runs past the end of " + *dataPath +
                  " (" + std::to_string(size) + " bytes)";
          break;
        }
      }
    }
    return false;
  }
  std::sort(notUtf8.begin(), notUtf8.end());
  Warner warner(warnings);
  for (const std::size_t number : notUtf8) warner.Warn(LineWhere(path, number) + "the entry is " + kNotUtf8);
  warner.Finish(path + ": entries that are not valid UTF-8");
  entries = std::move(read);
  return true;
}

// ---- StarDict ----

bool ReadStardict(const std::string& path, std::vector<DictEntry>& entries, std::string& error) {
  return ReadStardict(path, entries, error, nullptr);
}

bool ReadStardict(const std::string& path, std::vector<DictEntry>& entries, std::string& error,
                  SourceWarnings* warnings) {
  if (!EndsWith(path, ".ifo") || path.size() == 4) {
    error = path + ": a StarDict source is NAME.ifo beside NAME.idx and NAME.dict";
    return false;
  }
  const std::string base = path.substr(0, path.size() - 4);
  SourceReader ifo;
  if (!ifo.Open(path, error)) return false;

  // The information file: a fixed first line, then key=value lines.
  std::optional<std::uint64_t> wordCount;
  int offsetBits = 32;
  std::string types;
  bool firstLine = true;
  const auto takeLine = [&](std::size_t lineNumber, std::string_view line) {
    if (lineNumber == 1) DropByteOrderMark(line);
    if (firstLine) {
      if (line != "StarDict's dict ifo file") {
        error =
            path + ": not a StarDict information file (its first line is not \"StarDict's dict ifo file\")";
        return false;
      }
      firstLine = false;
      return true;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return true;
    const std::string_view key = Trim(line.substr(0, eq));
    const std::string value(Trim(line.substr(eq + 1)));
    if (key == "wordcount") {
      char* stop = nullptr;
      errno = 0;
      const unsigned long long n = std::strtoull(value.c_str(), &stop, 10);
      if (value.empty() || *stop != '\0' || errno != 0) {
        error = path + ": wordcount=" + value + " is no number";
        return false;
      }
      wordCount = n;
    } else if (key == "idxoffsetbits") {
      if (value != "32" && value != "64") {
        error = path + ": idxoffsetbits=" + value + " is neither 32 nor 64";
        return false;
      }
      offsetBits = value == "64" ? 64 : 32;
    } else if (key == "sametypesequence") {
      types = value;
    }
    return true;
  };
  if (!ReadLines(ifo, takeLine, error)) return false;
  ifo.Close();
  if (firstLine) {
    error = path + ": the file is empty";
    return false;
  }
  if (!wordCount) {
    error = path + ": no wordcount= line";
    return false;
  }

  const std::optional<std::string> idxPath = FirstExisting({base + ".idx.gz", base + ".idx"});
  const std::optional<std::string> dictPath = FirstExisting({base + ".dict.dz", base + ".dict"});
  if (!idxPath) {
    error = path + ": neither " + base + ".idx.gz nor " + base + ".idx is there";
    return false;
  }
  if (!dictPath) {
    error = path + ": neither " + base + ".dict.dz nor " + base + ".dict is there";
    return false;
  }

  // The index: a word, a NUL, the data's offset (32 or 64 bits) and size
  // (32 bits), both big-endian.
  SourceReader idx;
  if (!idx.Open(*idxPath, error)) return false;
  const std::size_t numberBytes = static_cast<std::size_t>(offsetBits / 8);
  std::vector<DictEntry> read;
  std::vector<Span> spans;
  for (;;) {
    if (!idx.Want(1)) {
      error = idx.Error();
      return false;
    }
    if (idx.AtEnd()) break;
    const std::string cutShort = *idxPath + ": entry " + std::to_string(read.size() + 1) + " is cut short";
    std::size_t nul = std::string_view::npos;
    for (std::size_t scanned = 0;;) {
      nul = idx.Available().find('\0', scanned);
      if (nul != std::string_view::npos || idx.Available().size() > kMaxSourceLineBytes) break;
      scanned = idx.Available().size();
      if (!idx.Want(scanned + 1)) {
        error = idx.Error();
        return false;
      }
      if (idx.Available().size() == scanned) break;  // the end of the file
    }
    if (nul == std::string_view::npos || nul > kMaxSourceLineBytes) {
      error = idx.Available().size() > kMaxSourceLineBytes
                  ? *idxPath + ": entry " + std::to_string(read.size() + 1) + ": its word is " +
                        TooLongText(kMaxSourceLineBytes)
                  : cutShort;
      return false;
    }
    if (!idx.Want(nul + 1 + numberBytes + 4)) {
      error = idx.Error();
      return false;
    }
    const std::string_view record = idx.Available();
    if (record.size() < nul + 1 + numberBytes + 4) {
      error = cutShort;
      return false;
    }
    std::string word(record.substr(0, nul));
    const std::uint64_t offset = BigEndian(record, nul + 1, numberBytes);
    const std::uint64_t size = BigEndian(record, nul + 1 + numberBytes, 4);
    idx.Consume(nul + 1 + numberBytes + 4);
    if (size > kMaxSourceEntryBytes) {
      error = *idxPath + ": entry " + std::to_string(read.size() + 1) + " (" + Quoted(word) +
              "): its data takes " + std::to_string(size) + " bytes, more than " +
              std::to_string(kMaxSourceEntryBytes) + ", so it cannot fit a page";
      return false;
    }
    spans.push_back({offset, size, read.size()});
    read.push_back({std::move(word), std::string()});
  }
  if (!idx.Close()) {
    error = idx.Error();
    return false;
  }
  if (read.size() != *wordCount) {
    error = *idxPath + ": holds " + std::to_string(read.size()) + " words, " + path + " says " +
            std::to_string(*wordCount);
    return false;
  }

  SourceReader dict;
  if (!dict.Open(*dictPath, error)) return false;
  std::vector<std::size_t> notUtf8;  // entries, counted from 1, that are not valid UTF-8
  std::string text;
  const auto take = [&](const Span& span, std::string_view bytes) {
    DictEntry& entry = read[span.item];
    if (!EntryText(bytes, types, text)) {
      error = *dictPath + ": the data of " + Quoted(entry.headword) + " is cut short";
      return false;
    }
    if (!IsValidUtf8(entry.headword) || !IsValidUtf8(text)) notUtf8.push_back(span.item + 1);
    entry.article = text;
    return true;
  };
  bool pastEnd = false;
  std::uint64_t dictSize = 0;
  if (!ReadSpans(dict, spans, take, pastEnd, dictSize, error)) {
    if (pastEnd) {
      for (const Span& span : spans) {
        if (span.offset > dictSize || span.length > dictSize - span.offset) {
          error = *idxPath + ": the data of " + Quoted(read[span.item].headword) + " runs past the end of " +
                  *dictPath;
          break;
        }
      }
    }
    return false;
  }

  // Synonyms: a word, a NUL and the 32-bit number of the entry in the index.
  if (const std::optional<std::string> synPath = FirstExisting({base + ".syn"})) {
    SourceReader syn;
    if (!syn.Open(*synPath, error)) return false;
    const std::size_t words = read.size();
    for (;;) {
      if (!syn.Want(kMaxSourceLineBytes + 5)) {
        error = syn.Error();
        return false;
      }
      const std::string_view record = syn.Available();
      if (record.empty()) break;
      const std::size_t nul = record.find('\0');
      if (nul == std::string_view::npos || record.size() - nul - 1 < 4) {
        error = *synPath + ": an entry is cut short";
        return false;
      }
      std::string word(record.substr(0, nul));
      const std::uint64_t target = BigEndian(record, nul + 1, 4);
      syn.Consume(nul + 5);
      if (target >= words) {
        error = *synPath + ": " + Quoted(word) + " points to entry " + std::to_string(target) + " of " +
                std::to_string(words);
        return false;
      }
      read.push_back({std::move(word), read[target].article});
    }
  }
  std::sort(notUtf8.begin(), notUtf8.end());
  Warner warner(warnings);
  for (const std::size_t number : notUtf8)
    warner.Warn(*idxPath + ": entry " + std::to_string(number) + " (" + Quoted(read[number - 1].headword) +
                ") is " + kNotUtf8);
  warner.Finish(*idxPath + ": entries that are not valid UTF-8");
  entries = std::move(read);
  return true;
}

// ---- markup ----

std::string StripMarkup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '<') {
      const std::size_t close = text.find('>', i + 1);
      if (close == std::string_view::npos) {
        out += text.substr(i);
        break;
      }
      // The tag's name, lower-cased; a closing tag keeps its slash.
      std::string name;
      std::size_t k = i + 1;
      if (k < close && text[k] == '/') name += text[k++];
      while (k < close && std::isalnum(static_cast<unsigned char>(text[k]))) {
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(text[k++])));
      }
      // Line breaks and the ends of blocks begin a new line.
      if (name == "br" || name == "/br" || name == "/p" || name == "/div") {
        out += '\n';
      }
      i = close + 1;
    } else if (c == '&') {
      const std::size_t semicolon = text.find(';', i + 1);
      const std::string_view entity = semicolon == std::string_view::npos || semicolon - i > 10
                                          ? std::string_view()
                                          : text.substr(i + 1, semicolon - i - 1);
      std::optional<char32_t> decoded;
      if (entity == "lt")
        decoded = U'<';
      else if (entity == "gt")
        decoded = U'>';
      else if (entity == "amp")
        decoded = U'&';
      else if (entity == "quot")
        decoded = U'"';
      else if (entity == "apos")
        decoded = U'\'';
      else if (entity == "nbsp")
        decoded = U' ';
      else if (entity.size() >= 2 && entity[0] == '#') {
        const bool hex = entity[1] == 'x' || entity[1] == 'X';
        const std::string digits(entity.substr(hex ? 2 : 1));
        char* stop = nullptr;
        const unsigned long value = digits.empty() ? 0 : std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
        if (!digits.empty() && *stop == '\0' && value > 0 && value <= 0x10FFFF &&
            (value < 0xD800 || value > 0xDFFF) && std::isxdigit(static_cast<unsigned char>(digits[0]))) {
          decoded = static_cast<char32_t>(value);
        }
      }
      if (decoded) {
        AppendUtf8(out, *decoded);
        i = semicolon + 1;
      } else {
        out += c;
        ++i;
      }
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}
