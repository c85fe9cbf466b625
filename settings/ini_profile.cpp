// The profile's INI file read the way QSettings reads it: lines first (where
// one ends, where its '=' is), then sections and entries, then each value's
// quotes and escapes.
#include "settings/ini_profile.h"

#include <cstdlib>

#include "platform/code_page.h"
#include "platform/file_system.h"
#include "settings/profile_names.h"
#include "settings/profile_store.h"

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// What QSettings passes over before a line and between lines.
bool IsLineSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// What QSettings trims around a section name.
bool IsTrimSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsTrimSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsTrimSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// ---- lines ----

// One logical line: where it starts, its length and its first '=' outside
// double quotes (kNone without one).
struct IniLine {
  std::size_t start = 0;
  std::size_t length = 0;
  std::size_t equals = kNone;
};

// The next line from `pos` on, with `pos` moved past it; false at the end.
// A line runs to the first LF or CR outside double quotes, or to a ';'
// outside quotes; a backslash takes the character after it (a line break
// too) into the line. Blank lines and comment lines (';' first) are passed
// over.
bool NextLine(std::string_view data, std::size_t& pos, IniLine& line) {
  const std::size_t size = data.size();
  bool inQuotes = false;
  line.equals = kNone;
  std::size_t start = pos;
  while (start < size && IsLineSpace(data[start])) ++start;
  std::size_t i = start;
  while (i < size) {
    const char c = data[i++];
    if (c == '=') {
      if (!inQuotes && line.equals == kNone) line.equals = i - 1;
    } else if (c == '\n' || c == '\r') {
      if (i == start + 1) {
        ++start;
      } else if (!inQuotes) {
        --i;
        break;
      }
    } else if (c == '\\') {
      if (i < size) {
        const char next = data[i++];
        // A line break of two characters goes with the backslash whole.
        if (i < size && ((next == '\n' && data[i] == '\r') || (next == '\r' && data[i] == '\n'))) ++i;
      }
    } else if (c == '"') {
      inQuotes = !inQuotes;
    } else if (c == ';') {
      if (i == start + 1) {
        // A comment: the rest of the line goes, and the line starts again.
        while (i < size && data[i] != '\n' && data[i] != '\r') ++i;
        while (i < size && IsLineSpace(data[i])) ++i;
        start = i;
      } else if (!inQuotes) {
        --i;
        break;
      }
    }
  }
  pos = i;
  line.start = start;
  line.length = i - start;
  return line.length > 0;
}

// ---- names ----

// A section name or key with QSettings' escapes undone: '\' is '/', "%XX"
// and "%UXXXX" the unit of that number (a '%' that begins neither stays).
// Keys are looked up by the ASCII keys EncodeProfileName gives, so a unit
// past ASCII is kept only as a byte that no such key holds.
std::string UnescapedName(std::string_view text) {
  std::string name;
  name.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\\') {
      name += '/';
      ++i;
      continue;
    }
    if (c != '%' || i + 1 == text.size()) {
      name += c;
      ++i;
      continue;
    }
    const bool wide = text[i + 1] == 'U';
    const std::size_t first = i + (wide ? 2 : 1);
    const std::size_t digits = wide ? 4 : 2;
    unsigned unit = 0;
    bool ok = first + digits <= text.size();
    for (std::size_t k = 0; ok && k < digits; ++k) {
      const int digit = HexDigit(text[first + k]);
      ok = digit >= 0;
      unit = unit * 16 + static_cast<unsigned>(digit);
    }
    if (!ok) {
      name += '%';
      ++i;
      continue;
    }
    name += unit < 0x80 ? static_cast<char>(unit) : '\xFF';
    i = first + digits;
  }
  return name;
}

// ---- values ----

// What a value stands for, as QSettings reads it.
enum class ValueKind { Text, List, Other };

// The C escapes of a value and what they stand for, in pairs.
constexpr char kSimpleEscapes[] = "a\ab\bf\fn\nr\rt\tv\v\"\"\?\?''\\\\";

// The text of a value as written after its '=': spaces and tabs around it
// go (but those inside double quotes and those an escape ends), the quotes
// go, and the escapes are undone. A ',' outside quotes makes a list.
ValueKind UnescapedValue(std::string_view raw, std::u16string& text) {
  text.clear();
  bool list = false;
  bool inQuotes = false;
  bool quoted = false;   // the current item had quotes: its trailing spaces stay
  bool chop = true;      // false when the value ends in the middle of an escape
  std::size_t keep = 0;  // units of `text` the trailing trim may not take
  std::size_t i = 0;
  const auto skipSpaces = [&]() {
    while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t')) ++i;
  };
  const auto chopTrailingSpaces = [&]() {
    while (text.size() > keep && (text.back() == u' ' || text.back() == u'\t')) text.pop_back();
  };
  skipSpaces();
  while (i < raw.size()) {
    const char c = raw[i];
    if (c == '\\') {
      ++i;
      if (i >= raw.size()) {
        chop = false;
        break;
      }
      const char e = raw[i++];
      bool simple = false;
      for (std::size_t k = 0; k + 1 < sizeof kSimpleEscapes; k += 2) {
        if (e == kSimpleEscapes[k]) {
          text += static_cast<char16_t>(kSimpleEscapes[k + 1]);
          simple = true;
          break;
        }
      }
      if (simple) {
        // done
      } else if (e == 'x') {
        // As many hex digits as follow, in 16 bits; without one the escape
        // gives nothing.
        if (i >= raw.size()) {
          chop = false;
          break;
        }
        if (HexDigit(raw[i]) >= 0) {
          char16_t unit = 0;
          for (; i < raw.size() && HexDigit(raw[i]) >= 0; ++i)
            unit = static_cast<char16_t>((unit << 4) + HexDigit(raw[i]));
          text += unit;
        }
      } else if (e >= '0' && e <= '7') {
        // As many octal digits as follow, in 16 bits.
        char16_t unit = static_cast<char16_t>(e - '0');
        for (; i < raw.size() && raw[i] >= '0' && raw[i] <= '7'; ++i)
          unit = static_cast<char16_t>((unit << 3) + (raw[i] - '0'));
        text += unit;
      } else if (e == '\n' || e == '\r') {
        // The value goes on in the next line; the break is no part of it.
        if (i < raw.size() && (raw[i] == '\n' || raw[i] == '\r') && raw[i] != e) ++i;
      }
      // Any other escaped character is dropped.
      keep = text.size();
    } else if (c == '"') {
      ++i;
      quoted = true;
      inQuotes = !inQuotes;
      if (!inQuotes) {
        skipSpaces();
        keep = text.size();
      }
    } else if (c == ',' && !inQuotes) {
      if (!quoted) chopTrailingSpaces();
      list = true;
      text.clear();
      quoted = false;
      ++i;
      skipSpaces();
      keep = 0;
    } else {
      std::size_t j = i + 1;
      while (j < raw.size() && raw[j] != '\\' && raw[j] != '"' && raw[j] != ',') ++j;
      text += Utf8ToUtf16(raw.substr(i, j - i));
      i = j;
    }
  }
  if (!quoted && chop) chopTrailingSpaces();
  if (list) return ValueKind::List;
  // QSettings' notation for values of other types.
  const std::u16string_view view = text;
  if (!view.empty() && view.front() == u'@') {
    if (view.back() == u')') {
      if (view.starts_with(u"@String(")) {
        text = std::u16string(view.substr(8, view.size() - 9));
        return ValueKind::Text;
      }
      for (const std::u16string_view other :
           {u"@ByteArray(", u"@Variant(", u"@DateTime(", u"@Rect(", u"@Size(", u"@Point(", u"@Invalid("})
        if (view.starts_with(other)) return ValueKind::Other;
    }
    if (view.starts_with(u"@@")) text.erase(0, 1);
  }
  return ValueKind::Text;
}

}  // namespace

IniProfile IniProfile::Read(const std::string& path) {
  const FileHandle file = OpenFileForReading(path);
  if (!file.IsValid()) return {};
  const std::optional<std::uint64_t> size = FileSize(file);
  if (!size || *size > kMaxIniProfileBytes) return {};
  // One byte more than the file's size tells a file that grew since: the
  // window replaces its profile as a whole and never writes into it, so
  // such a file is no profile of its.
  std::string text(static_cast<std::size_t>(*size) + 1, '\0');
  std::size_t have = 0;
  while (have < text.size()) {
    std::size_t got = 0;
    if (!ReadFile(file, text.data() + have, text.size() - have, &got)) return {};
    if (got == 0) break;
    have += got;
  }
  if (have == text.size()) return {};
  text.resize(have);
  return Parse(text);
}

IniProfile IniProfile::Parse(std::string_view text) {
  IniProfile profile;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // The current section with its '/'; empty before the first section and in
  // [General], whose entries are not kept.
  std::string section;
  std::size_t pos = 0;
  IniLine line;
  while (NextLine(text, pos, line)) {
    const std::string_view content = text.substr(line.start, line.length);
    if (content.front() == '[') {
      const std::size_t close = content.find(']');
      const std::string_view name =
          Trimmed(close == kNone ? content.substr(1) : content.substr(1, close - 1));
      if (EqualsIgnoringCase(name, "general")) {
        section.clear();
      } else if (EqualsIgnoringCase(name, "%general")) {
        section = std::string(name.substr(1)) + '/';
      } else {
        section = UnescapedName(name) + '/';
      }
      if (!section.empty()) profile.m_sections.insert(section);
      continue;
    }
    if (section.empty() || line.equals == kNone) continue;
    std::size_t keyEnd = line.equals;
    while (keyEnd > line.start && (text[keyEnd - 1] == ' ' || text[keyEnd - 1] == '\t')) --keyEnd;
    std::string key = section + UnescapedName(text.substr(line.start, keyEnd - line.start));
    profile.m_values[std::move(key)] =
        std::string(text.substr(line.equals + 1, line.start + line.length - line.equals - 1));
  }
  return profile;
}

std::string IniProfile::UserProfilePath(std::string_view organization, std::string_view application) {
  std::string folder;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && *config != '\0') {
    folder = config;
  } else {
    const char* home = std::getenv("HOME");
    if (home != nullptr) folder = home;
    folder += "/.config";
  }
  if (folder.back() != '/') folder += '/';
  return folder + std::string(organization) + '/' + std::string(application) + ".conf";
}

std::optional<std::int32_t> IniProfile::ReadInt(std::u16string_view section,
                                                std::u16string_view entry) const {
  const std::string group = EncodeProfileName(section) + '/';
  const std::string key = group + EncodeProfileName(entry);
  // The one section QSettings reads for the key.
  auto read = m_sections.upper_bound(key);
  if (read == m_sections.begin() || *--read != group) return std::nullopt;
  const auto it = m_values.find(key);
  if (it == m_values.end()) return std::nullopt;
  std::u16string text;
  if (UnescapedValue(it->second, text) != ValueKind::Text) return std::nullopt;
  return ParseProfileInt(text);
}
