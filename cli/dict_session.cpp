#include "cli/dict_session.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "cli/text.h"
#include "dictionary/dictionary.h"
#include "dictionary/headword_search.h"
#include "platform/code_page.h"

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

// Characters (UTF-8 lead bytes, or any byte that is not a continuation).
std::size_t CharacterCount(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// One line of text, for a status line: line breaks and other control
// characters become spaces.
std::string OneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

// A literal for a PCRE2 pattern: every ASCII character but letters and
// digits written as \x{..}, the others as they are.
std::string RegexLiteral(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x{%02x}", u);
      out += escaped;
    }
  }
  return out;
}

// The strategies MATCH takes, with what SHOW STRAT says of them.
struct DictStrategy {
  const char* name;
  const char* description;
};

constexpr DictStrategy kStrategies[] = {
    {"exact", "Match headwords exactly"},
    {"prefix", "Match prefixes"},
    {"substring", "Match substring occurring anywhere in a headword"},
    {"suffix", "Match suffixes"},
    {"re", "Regular expression search anywhere in a headword (PCRE2)"},
    {"regexp", "Regular expression search anywhere in a headword (PCRE2, as re)"},
    {"wildcard", "Match the whole headword against a glob: * ? [...] and \\ escapes"},
    {"lev", "Match headwords within Levenshtein distance one"},
    {"word", "Match a whole word within a headword"},
    {"first", "Match the first word of a headword"},
    {"last", "Match the last word of a headword"},
};

// The strategy "." stands for.
constexpr const char* kDefaultStrategy = "lev";

// The search a strategy makes of a word: the options and the pattern.
std::optional<std::pair<SearchOptions, std::string>> SearchFor(std::string_view strategy,
                                                               const std::string& word) {
  SearchOptions options;
  std::string pattern = word;
  if (strategy == "exact") {
    options.strategy = SearchStrategy::Exact;
  } else if (strategy == "prefix") {
    options.strategy = SearchStrategy::Prefix;
  } else if (strategy == "substring") {
    options.strategy = SearchStrategy::Substring;
  } else if (strategy == "suffix") {
    options.strategy = SearchStrategy::Suffix;
  } else if (strategy == "re" || strategy == "regexp") {
    options.strategy = SearchStrategy::Regex;
  } else if (strategy == "wildcard") {
    options.strategy = SearchStrategy::Wildcard;
  } else if (strategy == "lev") {
    options.strategy = SearchStrategy::Fuzzy;
    options.distance = 1;
  } else if (strategy == "word") {
    options.strategy = SearchStrategy::Regex;
    pattern = "(?<!\\w)" + RegexLiteral(word) + "(?!\\w)";
  } else if (strategy == "first") {
    options.strategy = SearchStrategy::Regex;
    pattern = "^" + RegexLiteral(word) + "(?!\\w)";
  } else if (strategy == "last") {
    options.strategy = SearchStrategy::Regex;
    pattern = "(?<!\\w)" + RegexLiteral(word) + "$";
  } else {
    return std::nullopt;
  }
  return std::make_pair(options, pattern);
}

// Exact and prefix read only the few pages that can hold their matches:
// on the calling thread, which costs less than starting a pool for them.
// The other strategies read every page, over all cores.
SearchControl WalkFor(SearchStrategy strategy) {
  SearchControl control;
  if (strategy == SearchStrategy::Exact || strategy == SearchStrategy::Prefix) control.jobs = 1;
  return control;
}

constexpr std::string_view kMimeHeader =
    "Content-type: text/plain; charset=utf-8\r\nContent-transfer-encoding: 8bit\r\n\r\n";

}  // namespace

// ---- command lines ----

std::optional<std::vector<std::string>> ParseDictCommand(std::string_view line, std::string* error) {
  std::vector<std::string> words;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (true) {
    while (i < n && IsSpace(line[i])) ++i;
    if (i >= n) break;
    std::string word;
    while (i < n && !IsSpace(line[i])) {
      const char c = line[i];
      if (c == '"' || c == '\'') {
        const char quote = c;
        ++i;
        bool closed = false;
        while (i < n) {
          if (line[i] == '\\') {
            if (i + 1 >= n) break;
            word += line[i + 1];
            i += 2;
          } else if (line[i] == quote) {
            ++i;
            closed = true;
            break;
          } else {
            word += line[i++];
          }
        }
        if (!closed) {
          if (error) *error = "a quote left open";
          return std::nullopt;
        }
      } else if (c == '\\') {
        if (i + 1 >= n) {
          if (error) *error = "a backslash at the end of the line";
          return std::nullopt;
        }
        word += line[i + 1];
        i += 2;
      } else {
        word += c;
        ++i;
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

std::string DictQuoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string DictDatabaseName(std::string_view fileName) {
  std::string name(fileName);
  if (name.size() > 4) {
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = AsciiUpper(c);
    if (tail == ".PDB") name.resize(name.size() - 4);
  }
  for (char& c : name) {
    const bool atom =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
    if (!atom) c = '_';
  }
  return name.empty() ? "_" : name;
}

std::vector<DictDatabase> MakeDictDatabases(std::vector<std::unique_ptr<CDictionary>> dictionaries) {
  std::vector<DictDatabase> databases;
  std::unordered_set<std::string> taken;
  for (auto& dictionary : dictionaries) {
    DictDatabase database;
    database.path = dictionary->GetPath();
    const std::size_t slash = database.path.rfind('/');
    const std::string base =
        DictDatabaseName(slash == std::string::npos ? std::string_view(database.path)
                                                    : std::string_view(database.path).substr(slash + 1));
    std::string name = base;
    for (int k = 2; taken.count(name) > 0; ++k) name = base + "-" + std::to_string(k);
    taken.insert(name);
    database.name = name;
    database.description = Utf16ToUtf8(dictionary->GetName());
    database.dictionary = std::move(dictionary);
    databases.push_back(std::move(database));
  }
  return databases;
}

void AppendDictText(std::string& out, std::string_view text) {
  const std::string normalized = NormalizeLineBreaks(text);
  std::string_view rest = normalized;
  if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
  // The octets a line may have before its CRLF, a doubled dot included.
  constexpr std::size_t kRoom = kDictMaxTextLine - 2;
  while (true) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    do {
      const bool dot = !line.empty() && line[0] == '.';
      const std::size_t room = kRoom - (dot ? 1 : 0);
      std::size_t cut = line.size();
      if (cut > room) {
        cut = room;
        // Never inside a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        const std::size_t space = line.substr(0, cut).rfind(' ');
        if (space != std::string_view::npos && space + 1 > room / 2) cut = space + 1;
        if (cut == 0) cut = room;  // no boundary at all: not UTF-8, cut anyway
      }
      if (dot) out += '.';
      out.append(line.substr(0, cut));
      out += "\r\n";
      line.remove_prefix(cut);
    } while (!line.empty());
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

// ---- the session ----

DictSession::DictSession(std::vector<DictDatabase>& databases, DictServerInfo info)
    : m_databases(databases), m_info(std::move(info)) {}

std::string DictSession::Banner() const {
  return "220 " + m_info.host + " " + OneLine(m_info.text) + " <mime> " + m_info.msgId + "\r\n";
}

void DictSession::Receive(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    if (m_discarding) {
      if (lf == std::string_view::npos) return;
      m_input += '\n';
      m_discarding = false;
      m_lineLength = 0;
      bytes.remove_prefix(lf + 1);
      continue;
    }
    const std::size_t part = lf == std::string_view::npos ? bytes.size() : lf;
    const std::size_t room = kDictLineBuffer - m_lineLength;
    if (part > room) {
      // Too long to be a command: its start is kept, to be answered 500.
      m_input.append(bytes.substr(0, room));
      m_lineLength = kDictLineBuffer;
      m_discarding = true;
      bytes.remove_prefix(room);
      continue;
    }
    if (lf == std::string_view::npos) {
      m_input.append(bytes);
      m_lineLength += bytes.size();
      return;
    }
    m_input.append(bytes.substr(0, lf + 1));
    m_lineLength = 0;
    bytes.remove_prefix(lf + 1);
  }
}

bool DictSession::HasCommand() const { return !m_ended && m_input.find('\n') != std::string::npos; }

bool DictSession::AnswerNext(std::string& out) {
  if (m_ended) return false;
  const std::size_t lf = m_input.find('\n');
  if (lf == std::string::npos) return false;
  std::string line = m_input.substr(0, lf);
  m_input.erase(0, lf + 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (CharacterCount(line) > kDictMaxCommandLine) {
    ++m_commands;
    out += "500 line too long\r\n";
    return true;
  }
  Answer(line, out);
  return true;
}

void DictSession::BeginText(std::string& out, std::string_view status) {
  out.append(status);
  out += "\r\n";
  if (m_mime) out.append(kMimeHeader);
}

void DictSession::EndText(std::string& out) { out += ".\r\n"; }

std::vector<DictDatabase*> DictSession::Databases(const std::string& name) {
  std::vector<DictDatabase*> found;
  for (DictDatabase& database : m_databases)
    if (name == "*" || name == "!" || database.name == name) found.push_back(&database);
  return found;
}

void DictSession::Answer(std::string_view line, std::string& out) {
  ++m_commands;
  // CLIENT takes free text, which clients do not always quote ("CLIENT
  // Bob's reader 1.0"): it is noted, not parsed.
  {
    std::string_view rest = line;
    while (!rest.empty() && IsSpace(rest.front())) rest.remove_prefix(1);
    if (rest.size() > 7 && SameName(rest.substr(0, 6), "CLIENT") && IsSpace(rest[6]) &&
        rest.find_first_not_of(" \t", 7) != std::string_view::npos) {
      out += "250 ok\r\n";
      return;
    }
  }
  std::string error;
  const auto parsed = ParseDictCommand(line, &error);
  if (!parsed) {
    out += "501 syntax error, illegal parameters: " + error + "\r\n";
    return;
  }
  const std::vector<std::string>& words = *parsed;
  if (words.empty()) {
    out += "500 syntax error, command not recognized\r\n";
    return;
  }
  const std::string& command = words[0];
  if (SameName(command, "DEFINE")) {
    Define(words, out);
  } else if (SameName(command, "MATCH")) {
    Match(words, out);
  } else if (SameName(command, "SHOW")) {
    Show(words, out);
  } else if (SameName(command, "CLIENT")) {
    out += words.size() >= 2 ? "250 ok\r\n" : "501 syntax error, illegal parameters\r\n";
  } else if (SameName(command, "STATUS")) {
    out += "210 status: " + std::to_string(m_databases.size()) + " databases, " + std::to_string(m_commands) +
           " commands on this connection\r\n";
  } else if (SameName(command, "HELP")) {
    BeginText(out, "113 help text follows");
    AppendDictText(out,
                   "DEFINE database word         -- look up word in database\n"
                   "MATCH database strategy word -- match word in database using strategy\n"
                   "SHOW DB                      -- list all accessible databases\n"
                   "SHOW DATABASES               -- list all accessible databases\n"
                   "SHOW STRAT                   -- list available matching strategies\n"
                   "SHOW STRATEGIES              -- list available matching strategies\n"
                   "SHOW INFO database           -- provide information about the database\n"
                   "SHOW SERVER                  -- provide site-specific information\n"
                   "OPTION MIME                  -- use MIME headers\n"
                   "CLIENT info                  -- identify client to server\n"
                   "STATUS                       -- display timing information\n"
                   "HELP                         -- display this help information\n"
                   "QUIT                         -- terminate connection\n"
                   "\n"
                   "A database is a name SHOW DB lists, * for all of them, or ! for the first\n"
                   "that has a match; the strategy . is " +
                       std::string(kDefaultStrategy) + ".\n");
    EndText(out);
    out += "250 ok\r\n";
  } else if (SameName(command, "QUIT")) {
    out += "221 bye\r\n";
    m_ended = true;
  } else if (SameName(command, "OPTION")) {
    if (words.size() == 2 && SameName(words[1], "MIME")) {
      m_mime = true;
      out += "250 ok - MIME headers follow\r\n";
    } else {
      out += "501 syntax error, illegal parameters: the option is MIME\r\n";
    }
  } else if (SameName(command, "AUTH") || SameName(command, "SASLAUTH")) {
    out += "502 command not implemented\r\n";
  } else {
    out += "500 syntax error, command not recognized\r\n";
  }
}

void DictSession::Define(const std::vector<std::string>& words, std::string& out) {
  if (words.size() != 3) {
    out += "501 syntax error, illegal parameters: DEFINE database word\r\n";
    return;
  }
  const std::string& name = words[1];
  const std::string& word = words[2];
  const std::vector<DictDatabase*> databases = Databases(name);
  if (databases.empty()) {
    out += "550 invalid database, use \"SHOW DB\" for list of databases\r\n";
    return;
  }
  SearchOptions options;
  options.strategy = SearchStrategy::Exact;
  std::string error;
  if (!MakeHeadwordMatcher(word, options, &error)) {
    out += "501 syntax error, illegal parameters: " + OneLine(error) + "\r\n";
    return;
  }
  std::string texts;
  std::size_t count = 0;
  for (DictDatabase* database : databases) {
    if (count >= kDictMaxDefinitions) break;
    auto matcher = MakeHeadwordMatcher(word, options, &error);
    const SearchResult result = SearchHeadwords(*database->dictionary, *matcher, options.strategy,
                                                kDictMaxDefinitions - count, WalkFor(options.strategy));
    const std::size_t before = count;
    for (const SearchHit& hit : result.hits) {
      const auto article = database->dictionary->GetArticle(hit.row);
      if (!article) continue;  // on a damaged page
      BeginText(texts, "151 " + DictQuoted(hit.headword) + " " + database->name + " " +
                           DictQuoted(database->description));
      AppendDictText(texts, Utf16ToUtf8(*article));
      EndText(texts);
      ++count;
    }
    if (name == "!" && count > before) break;
  }
  if (count == 0) {
    out += "552 no match\r\n";
    return;
  }
  out += "150 " + std::to_string(count) + " definitions retrieved\r\n";
  out += texts;
  out += "250 ok\r\n";
}

void DictSession::Match(const std::vector<std::string>& words, std::string& out) {
  if (words.size() != 4) {
    out += "501 syntax error, illegal parameters: MATCH database strategy word\r\n";
    return;
  }
  const std::string& name = words[1];
  std::string strategy = words[2] == "." ? kDefaultStrategy : words[2];
  for (char& c : strategy)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const std::string& word = words[3];
  const std::vector<DictDatabase*> databases = Databases(name);
  if (databases.empty()) {
    out += "550 invalid database, use \"SHOW DB\" for list of databases\r\n";
    return;
  }
  const auto search = SearchFor(strategy, word);
  if (!search) {
    out += "551 invalid strategy, use \"SHOW STRAT\" for a list of strategies\r\n";
    return;
  }
  std::string error;
  if (!MakeHeadwordMatcher(search->second, search->first, &error)) {
    out += "501 syntax error, illegal parameters: " + OneLine(error) + "\r\n";
    return;
  }
  std::string lines;
  std::size_t count = 0;
  for (DictDatabase* database : databases) {
    auto matcher = MakeHeadwordMatcher(search->second, search->first, &error);
    const SearchResult result = SearchHeadwords(*database->dictionary, *matcher, search->first.strategy,
                                                kDictMaxMatchesPerDb, WalkFor(search->first.strategy));
    // A headword on several rows is one match.
    std::unordered_set<std::string> seen;
    for (const SearchHit& hit : result.hits) {
      if (!seen.insert(hit.headword).second) continue;
      // A database name never begins with a dot: the line needs no doubling.
      lines += database->name + " " + DictQuoted(hit.headword) + "\r\n";
      ++count;
    }
    if (name == "!" && !seen.empty()) break;
  }
  if (count == 0) {
    out += "552 no match\r\n";
    return;
  }
  BeginText(out, "152 " + std::to_string(count) + " matches found");
  out += lines;
  EndText(out);
  out += "250 ok\r\n";
}

void DictSession::Show(const std::vector<std::string>& words, std::string& out) {
  const std::string what = words.size() >= 2 ? words[1] : std::string();
  if (words.size() == 2 && (SameName(what, "DB") || SameName(what, "DATABASES"))) {
    if (m_databases.empty()) {
      out += "554 no databases present\r\n";
      return;
    }
    BeginText(out, "110 " + std::to_string(m_databases.size()) + " databases present");
    std::string text;
    for (const DictDatabase& database : m_databases)
      text += database.name + " " + DictQuoted(OneLine(database.description)) + "\n";
    AppendDictText(out, text);
    EndText(out);
    out += "250 ok\r\n";
  } else if (words.size() == 2 && (SameName(what, "STRAT") || SameName(what, "STRATEGIES"))) {
    BeginText(out, "111 " + std::to_string(std::size(kStrategies)) + " strategies available");
    std::string text;
    for (const DictStrategy& strategy : kStrategies)
      text += std::string(strategy.name) + " " + DictQuoted(strategy.description) + "\n";
    AppendDictText(out, text);
    EndText(out);
    out += "250 ok\r\n";
  } else if (words.size() == 3 && SameName(what, "INFO")) {
    const std::vector<DictDatabase*> databases =
        words[2] == "*" || words[2] == "!" ? std::vector<DictDatabase*>() : Databases(words[2]);
    if (databases.empty()) {
      out += "550 invalid database, use \"SHOW DB\" for list of databases\r\n";
      return;
    }
    const DictDatabase& database = *databases[0];
    const std::size_t slash = database.path.rfind('/');
    BeginText(out, "112 database information follows");
    AppendDictText(out, database.description + "\n\nFile: " +
                            (slash == std::string::npos ? database.path : database.path.substr(slash + 1)) +
                            "\nHeadwords: " + std::to_string(database.dictionary->GetWordCount()) +
                            "\nCode page: " + database.dictionary->GetCodePage().Name() + "\n");
    EndText(out);
    out += "250 ok\r\n";
  } else if (words.size() == 2 && SameName(what, "SERVER")) {
    BeginText(out, "114 server information follows");
    const std::size_t n = m_databases.size();
    AppendDictText(out, OneLine(m_info.text) + "\nVOCA dictionaries served over the DICT protocol: " +
                            std::to_string(n) + (n == 1 ? " database.\n" : " databases.\n"));
    EndText(out);
    out += "250 ok\r\n";
  } else {
    out += "501 syntax error, illegal parameters: SHOW DB, STRAT, INFO database or SERVER\r\n";
  }
}
