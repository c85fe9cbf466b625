// The DICT load client of bench/dict-speed: N connections to a server, each
// sending K commands of a list (one a line in a file) pipelined, every
// answer read; prints how many commands were answered in how long.
//
//   dictload --port P [--host 127.0.0.1] [--connections N] [--count K] [--depth D]
//            [--answers FILE] COMMANDS-FILE
//
// --answers writes the canonical answer to each command of the list (as the
// first connection read it, without the databases' descriptions, which
// differ from server to server): the command, the answer's lines each
// indented by two spaces, an empty line.
//
// Output, one line: "answered A seconds S per-second R". Exit status 0, 1
// when a connection failed or the run did not end in time, 2 on bad usage.
//
//   dictload --compare A B [--dictd-export]
//
// compares two such files command by command: prints "commands N same S
// same-status T found F", and the first few answers that differ. The
// status is the answer's first line (150 and 152 with their counts, or the
// error code); "found" counts A's answers that are definitions or matches.
// --dictd-export drops from B's definitions what dictd sends of the
// framing of a dictd export: a first line that repeats the headword and an
// empty last line. Exit status 0 when A
// found something for every command (asked for headwords and their
// prefixes, a server must), 1 when not.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/dict_load_client.h"

namespace {

int Usage() {
  std::cerr
      << "usage: dictload --port P [--host H] [--connections N] [--count K] [--depth D] [--answers FILE] "
         "COMMANDS-FILE\n";
  return 2;
}

struct Answers {
  std::vector<std::string> commands;
  std::vector<std::vector<std::string>> lines;
};

Answers ReadAnswers(const std::string& path) {
  Answers answers;
  std::ifstream file(path, std::ios::binary);
  for (std::string line; std::getline(file, line);) {
    if (line.empty()) continue;
    if (line.compare(0, 2, "  ") == 0 && !answers.lines.empty()) {
      answers.lines.back().push_back(line.substr(2));
    } else {
      answers.commands.push_back(line);
      answers.lines.emplace_back();
    }
  }
  return answers;
}

// The definitions of a dictd database made by `export --format dictd`, as
// dictd sends them, without what that format adds to each entry: a first
// line that repeats the headword and an empty last line.
std::vector<std::string> WithoutDictdFraming(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  bool inDefinition = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (inDefinition && lines[i] == ".") {
      if (!kept.empty() && kept.back().empty()) kept.pop_back();
      inDefinition = false;
    }
    kept.push_back(lines[i]);
    if (lines[i].compare(0, 5, "151 \"") != 0) continue;
    inDefinition = true;
    const std::size_t close = lines[i].find('"', 5);
    if (i + 1 < lines.size() && close != std::string::npos && lines[i + 1] == lines[i].substr(5, close - 5))
      ++i;
  }
  return kept;
}

int Compare(const std::string& a, const std::string& b, bool dictdExport) {
  const Answers first = ReadAnswers(a), second = ReadAnswers(b);
  if (first.commands != second.commands || first.commands.empty()) {
    std::cerr << "dictload: " << a << " and " << b << " do not answer the same commands\n";
    return 1;
  }
  std::size_t same = 0, sameStatus = 0, found = 0, shown = 0;
  for (std::size_t i = 0; i < first.commands.size(); ++i) {
    const std::vector<std::string>& x = first.lines[i];
    const std::vector<std::string> y = dictdExport ? WithoutDictdFraming(second.lines[i]) : second.lines[i];
    const bool statusSame = !x.empty() && !y.empty() && x.front() == y.front();
    sameStatus += statusSame;
    found += !x.empty() && (x.front().compare(0, 4, "150 ") == 0 || x.front().compare(0, 4, "152 ") == 0);
    if (x == y) {
      ++same;
      continue;
    }
    if (shown++ < 3) {
      std::cout << "differs: " << first.commands[i] << "\n";
      for (std::size_t k = 0; k < std::max(x.size(), y.size()) && k < 12; ++k) {
        const std::string l = k < x.size() ? x[k] : "", r = k < y.size() ? y[k] : "";
        std::cout << (l == r ? "    " : "  ! ") << l.substr(0, 60)
                  << (l == r ? "" : "  |  " + r.substr(0, 60)) << "\n";
      }
    }
  }
  std::cout << "commands " << first.commands.size() << " same " << same << " same-status " << sameStatus
            << " found " << found << "\n";
  return found == first.commands.size() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--compare") == 0) {
    if (argc > 5 || (argc == 5 && std::strcmp(argv[4], "--dictd-export") != 0)) return Usage();
    return Compare(argv[2], argv[3], argc == 5);
  }
  LoadPlan plan;
  plan.descriptions = false;
  plan.commandsPerConnection = -1;
  std::string commandsPath, answersPath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    auto number = [&](int& out) {
      const char* v = value();
      if (v == nullptr) return false;
      char* end = nullptr;
      const long n = std::strtol(v, &end, 10);
      if (*end != '\0' || n < 0 || n > 1000000) return false;
      out = static_cast<int>(n);
      return true;
    };
    if (arg == "--port") {
      if (!number(plan.port)) return Usage();
    } else if (arg == "--host") {
      const char* v = value();
      if (v == nullptr) return Usage();
      plan.host = v;
    } else if (arg == "--connections") {
      if (!number(plan.connections)) return Usage();
    } else if (arg == "--count") {
      if (!number(plan.commandsPerConnection)) return Usage();
    } else if (arg == "--depth") {
      if (!number(plan.pipelineDepth) || plan.pipelineDepth == 0) return Usage();
    } else if (arg == "--answers") {
      const char* v = value();
      if (v == nullptr) return Usage();
      answersPath = v;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage();
    } else if (commandsPath.empty()) {
      commandsPath = arg;
    } else {
      return Usage();
    }
  }
  if (plan.port == 0 || commandsPath.empty()) return Usage();
  std::ifstream file(commandsPath);
  for (std::string line; std::getline(file, line);)
    if (!line.empty()) plan.commands.push_back(line);
  if (plan.commands.empty()) {
    std::cerr << "dictload: no commands in " << commandsPath << "\n";
    return 2;
  }
  if (plan.commandsPerConnection < 0) plan.commandsPerConnection = static_cast<int>(plan.commands.size());
  // Each connection starts elsewhere in the list.
  plan.stride = plan.commands.size() / static_cast<std::size_t>(std::max(plan.connections, 1)) + 1;
  plan.deadline = std::chrono::seconds{600};

  const LoadResult result = RunLoad(plan);
  std::printf("answered %ld seconds %.4f per-second %.0f\n", result.answers, result.seconds,
              result.seconds > 0 ? static_cast<double>(result.answers) / result.seconds : 0.0);
  if (!answersPath.empty()) {
    std::ofstream out(answersPath, std::ios::binary);
    for (std::size_t i = 0; i < plan.commands.size(); ++i) {
      out << plan.commands[i] << "\n";
      const std::string& answer = result.seen[i];
      for (std::size_t at = 0; at <= answer.size() && !answer.empty();) {
        const std::size_t end = std::min(answer.find('\n', at), answer.size());
        out << "  " << answer.substr(at, end - at) << "\n";
        at = end + 1;
      }
      out << "\n";
    }
    if (!out) {
      std::cerr << "dictload: cannot write " << answersPath << "\n";
      return 1;
    }
  }
  if (result.timedOut || result.failedConnections != 0) {
    std::cerr << "dictload: " << (result.timedOut ? "the run did not end in time; " : "")
              << result.failedConnections << " connections failed; first: " << result.firstFailure << "\n";
    return 1;
  }
  return 0;
}
