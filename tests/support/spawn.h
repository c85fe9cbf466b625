// Starting a program from a test with its arguments as a list and an
// environment of the test's choosing (no shell), its standard streams set
// up by the caller: the one posix_spawn helper the tests share.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// Starts args[0] with args and `environment`; `streams` adds the file
// actions that set up the child's standard input, output and error. The
// child's process id, -1 when it did not start.
inline pid_t SpawnProgram(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                          const std::function<void(posix_spawn_file_actions_t&)>& streams) {
  if (args.empty()) return -1;
  std::vector<std::string> argStrings = args, envStrings = environment;
  std::vector<char*> argv, envp;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  streams(actions);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}
