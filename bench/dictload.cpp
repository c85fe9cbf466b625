// The DICT load client of bench/dict-speed: N connections to a server, each
// sending K commands of a list (one a line in a file) pipelined, every
// answer read; prints how many commands were answered in how long.
//
//   dictload --port P [--host 127.0.0.1] [--connections N] [--count K] [--depth D]
//            [--answers FILE] COMMANDS-FILE
//
// --answers writes the canonical answer to each command of the list (as the
// first connection read it, without the databases' descriptions, which
// differ from server to server), each followed by an empty line, so that
// two servers' answers can be compared with cmp.
//
// Output, one line: "answered A seconds S per-second R". Exit status 0, 1
// when a connection failed or the run did not end in time, 2 on bad usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "tests/support/dict_load_client.h"

namespace {

int Usage() {
  std::cerr
      << "usage: dictload --port P [--host H] [--connections N] [--count K] [--depth D] [--answers FILE] "
         "COMMANDS-FILE\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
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
    for (std::size_t i = 0; i < plan.commands.size(); ++i)
      out << plan.commands[i] << "\n" << result.seen[i] << "\n\n";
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
