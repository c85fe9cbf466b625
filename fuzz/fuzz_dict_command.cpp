// fuzz_dict_command: a libFuzzer target over the DICT server's command
// lines and the layout of its text responses.
//
// The input is what a client sends. It is parsed as one command line, and
// every word it gives must come back unchanged from its quoted form; it is
// laid out as a text response, whose every line must end with CRLF, stay
// within 1024 octets and have a leading dot doubled; and it is fed to a
// session without databases in pieces whose sizes the first byte picks,
// which must answer every line it completes with lines that end in CRLF and
// hold no more of it than the line bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/dict_session.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Each line of a response ends with CRLF and holds no other CR or LF.
void CheckLines(std::string_view out, std::size_t longest) {
  while (!out.empty()) {
    const std::size_t end = out.find("\r\n");
    Check(end != std::string_view::npos);
    const std::string_view line = out.substr(0, end);
    Check(line.find('\n') == std::string_view::npos && line.find('\r') == std::string_view::npos);
    Check(line.size() + 2 <= longest);
    out.remove_prefix(end + 2);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = data[0] % 16 + 1;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  // The words of one line, and back from their quoted forms.
  const std::string_view line = input.substr(0, input.find('\n'));
  if (const auto words = ParseDictCommand(line)) {
    std::string quoted;
    for (const std::string& word : *words) quoted += DictQuoted(word) + " ";
    const auto again = ParseDictCommand(quoted);
    Check(again.has_value() && *again == *words);
  }

  // The input as a text response: folded lines, leading dots doubled.
  std::string text;
  AppendDictText(text, input);
  CheckLines(text, kDictMaxTextLine);
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find("\r\n", start);
    if (text[start] == '.') Check(end > start + 1 && text[start + 1] == '.');
    start = end + 2;
  }

  // A session fed in pieces.
  std::vector<DictDatabase> databases;
  DictSession session(databases, DictServerInfo{});
  std::string out;
  for (std::size_t i = 0; i < input.size(); i += chunk) {
    session.Receive(input.substr(i, chunk));
    while (session.AnswerNext(out)) {
    }
    Check(session.Ended() || session.PendingInput() <= kDictLineBuffer + 1);
  }
  CheckLines(out, kDictMaxTextLine);
  return 0;
}
