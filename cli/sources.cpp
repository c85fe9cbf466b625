// The source readers for `vocari-dict build`. Every file is read whole
// into memory (dictionaries of a few hundred megabytes at most); compressed
// ones (.dz, .gz) through zlib, which reads dictzip files as the plain gzip
// files they also are.
#include "sources.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "export_formats.h"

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

bool ReadPlainFile(const std::string& path, std::string& out, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  out.clear();
  char buffer[1 << 16];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, got);
  const bool failed = std::ferror(f) != 0;
  const int saved = errno;
  std::fclose(f);
  if (failed) {
    error = path + ": cannot read: " + std::strerror(saved);
    return false;
  }
  return true;
}

bool ReadGzipFile(const std::string& path, std::string& out, std::string& error) {
  gzFile f = ::gzopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  ::gzbuffer(f, 1 << 17);
  out.clear();
  char buffer[1 << 16];
  int got;
  while ((got = ::gzread(f, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(got));
  // A stream cut short ends the reads like the end of the file does; only
  // the error state tells them apart.
  int code = Z_OK;
  const char* message = ::gzerror(f, &code);
  if (got < 0 || code != Z_OK) {
    error = path + ": cannot decompress: " +
            (code == Z_ERRNO       ? std::string(std::strerror(errno))
             : code == Z_BUF_ERROR ? std::string("the compressed data is cut short")
                                   : std::string(message));
    ::gzclose(f);
    return false;
  }
  if (::gzclose(f) != Z_OK) {
    error = path + ": cannot decompress: the compressed data is cut short";
    return false;
  }
  return true;
}

// A file that may be compressed: `.dz` and `.gz` go through zlib.
bool ReadAnyFile(const std::string& path, std::string& out, std::string& error) {
  if (EndsWith(path, ".dz") || EndsWith(path, ".gz")) return ReadGzipFile(path, out, error);
  return ReadPlainFile(path, out, error);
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

void DropByteOrderMark(std::string& text) {
  if (StartsWith(text, "\xEF\xBB\xBF")) text.erase(0, 3);
}

std::string Quoted(std::string_view word) {
  std::string out = "\"";
  out += CutUtf8(word, 60);
  if (word.size() > 60) out += "...";
  return out += '"';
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

bool ReadTsv(const std::string& path, std::vector<SourceEntry>& entries, std::string& error) {
  std::string text;
  if (!ReadPlainFile(path, text, error)) return false;
  DropByteOrderMark(text);
  std::vector<SourceEntry> read;
  std::size_t lineNumber = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      error = path + ": line " + std::to_string(lineNumber) + ": no TAB between headword and article";
      return false;
    }
    read.push_back(
        {UnescapeTsvField(line.substr(0, tab)), NormalizeLineBreaks(UnescapeTsvField(line.substr(tab + 1)))});
  }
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

bool ReadDictd(const std::string& path, std::vector<SourceEntry>& entries, std::string& error) {
  if (!EndsWith(path, ".index") || path.size() == 6) {
    error = path + ": a dictd source is NAME.index beside NAME.dict or NAME.dict.dz";
    return false;
  }
  const std::string base = path.substr(0, path.size() - 6);
  std::string index;
  if (!ReadPlainFile(path, index, error)) return false;
  const std::optional<std::string> dataPath = FirstExisting({base + ".dict.dz", base + ".dict"});
  if (!dataPath) {
    error = path + ": neither " + base + ".dict.dz nor " + base + ".dict is there";
    return false;
  }
  std::string data;
  if (!ReadAnyFile(*dataPath, data, error)) return false;

  struct Line {
    std::string_view headword;
    bool original;  // from a fourth column: the headword as it was
    std::uint64_t offset, length;
  };
  std::vector<Line> lines;
  bool utf8 = false;
  bool allChars = false;
  std::size_t lineNumber = 0;
  for (std::size_t pos = 0; pos < index.size();) {
    std::size_t end = index.find('\n', pos);
    if (end == std::string::npos) end = index.size();
    std::string_view line(index.data() + pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
      const std::size_t tab = line.find('\t', start);
      fields.push_back(
          line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    const std::string where = path + ": line " + std::to_string(lineNumber) + ": ";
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
    if (*offset > data.size() || *length > data.size() - *offset) {
      error = where + "the entry runs past the end of " + *dataPath + " (" + std::to_string(data.size()) +
              " bytes)";
      return false;
    }
    const bool original = fields.size() >= 4 && !fields[3].empty();
    const std::string_view headword = original ? fields[3] : fields[0];
    if (StartsWith(headword, "00-database-") || StartsWith(headword, "00database")) {
      if (headword == "00-database-utf8" || headword == "00databaseutf8") utf8 = true;
      if (headword == "00-database-allchars" || headword == "00databaseallchars") allChars = true;
      continue;
    }
    lines.push_back({headword, original, *offset, *length});
  }

  std::vector<SourceEntry> read;
  read.reserve(lines.size());
  for (const Line& line : lines) {
    std::string headword(line.headword);
    std::string article = data.substr(line.offset, line.length);
    if (!utf8) {
      if (!IsValidUtf8(headword)) headword = Latin1ToUtf8(headword);
      if (!IsValidUtf8(article)) article = Latin1ToUtf8(article);
    }
    article = NormalizeLineBreaks(article);
    const std::size_t eol = article.find('\n');
    const std::string_view firstLine = Trim(std::string_view(article).substr(0, eol));
    if (!line.original) {
      // The index holds the key; the headword itself begins the data.
      if (const auto prefix = PrefixWithKey(firstLine, headword, allChars)) headword = Trim(*prefix);
    }
    if (firstLine == Trim(headword)) article.erase(0, eol == std::string::npos ? article.size() : eol + 1);
    if (!article.empty() && article.back() == '\n') article.pop_back();
    read.push_back({std::move(headword), std::move(article)});
  }
  entries = std::move(read);
  return true;
}

// ---- StarDict ----

bool ReadStardict(const std::string& path, std::vector<SourceEntry>& entries, std::string& error) {
  if (!EndsWith(path, ".ifo") || path.size() == 4) {
    error = path + ": a StarDict source is NAME.ifo beside NAME.idx and NAME.dict";
    return false;
  }
  const std::string base = path.substr(0, path.size() - 4);
  std::string ifo;
  if (!ReadPlainFile(path, ifo, error)) return false;
  DropByteOrderMark(ifo);

  // The information file: a fixed first line, then key=value lines.
  std::optional<std::uint64_t> wordCount;
  int offsetBits = 32;
  std::string types;
  bool firstLine = true;
  for (std::size_t pos = 0; pos < ifo.size();) {
    std::size_t end = ifo.find('\n', pos);
    if (end == std::string::npos) end = ifo.size();
    std::string_view line(ifo.data() + pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (firstLine) {
      if (line != "StarDict's dict ifo file") {
        error =
            path + ": not a StarDict information file (its first line is not \"StarDict's dict ifo file\")";
        return false;
      }
      firstLine = false;
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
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
  }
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
  std::string idx, dict;
  if (!ReadAnyFile(*idxPath, idx, error) || !ReadAnyFile(*dictPath, dict, error)) return false;

  const std::size_t numberBytes = offsetBits / 8;
  std::vector<SourceEntry> read;
  std::string text;
  for (std::size_t pos = 0; pos < idx.size();) {
    const std::size_t nul = idx.find('\0', pos);
    if (nul == std::string::npos || idx.size() - nul - 1 < numberBytes + 4) {
      error = *idxPath + ": entry " + std::to_string(read.size() + 1) + " is cut short";
      return false;
    }
    std::string word = idx.substr(pos, nul - pos);
    const std::uint64_t offset = BigEndian(idx, nul + 1, numberBytes);
    const std::uint64_t size = BigEndian(idx, nul + 1 + numberBytes, 4);
    pos = nul + 1 + numberBytes + 4;
    if (offset > dict.size() || size > dict.size() - offset) {
      error = *idxPath + ": the data of " + Quoted(word) + " runs past the end of " + *dictPath;
      return false;
    }
    if (!EntryText(std::string_view(dict).substr(offset, size), types, text)) {
      error = *dictPath + ": the data of " + Quoted(word) + " is cut short";
      return false;
    }
    read.push_back({std::move(word), text});
  }
  if (read.size() != *wordCount) {
    error = *idxPath + ": holds " + std::to_string(read.size()) + " words, " + path + " says " +
            std::to_string(*wordCount);
    return false;
  }

  // Synonyms: a word, a NUL and the 32-bit number of the entry in the index.
  if (const std::optional<std::string> synPath = FirstExisting({base + ".syn"})) {
    std::string syn;
    if (!ReadPlainFile(*synPath, syn, error)) return false;
    const std::size_t words = read.size();
    for (std::size_t pos = 0; pos < syn.size();) {
      const std::size_t nul = syn.find('\0', pos);
      if (nul == std::string::npos || syn.size() - nul - 1 < 4) {
        error = *synPath + ": an entry is cut short";
        return false;
      }
      std::string word = syn.substr(pos, nul - pos);
      const std::uint64_t target = BigEndian(syn, nul + 1, 4);
      pos = nul + 5;
      if (target >= words) {
        error = *synPath + ": " + Quoted(word) + " points to entry " + std::to_string(target) + " of " +
                std::to_string(words);
        return false;
      }
      read.push_back({std::move(word), read[target].article});
    }
  }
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
