// A progress bar on stderr for work that takes more than a moment: drawn
// only when stderr is a terminal, only after the work has run for a while,
// and redrawn at most a few times a second. Clear() takes it off its line
// (call it before printing anything else to stderr; the next Update draws
// it again); the interruption handler clears it too.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

class Progress {
 public:
  explicit Progress(std::string label);
  ~Progress();  // clears the bar
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Update(std::size_t done, std::size_t total);
  void SetLabel(std::string label) { m_label = std::move(label); }
  void Clear();

 private:
  std::string m_label;
  bool m_terminal;
  bool m_shown = false;
  std::chrono::steady_clock::time_point m_start;
  std::chrono::steady_clock::time_point m_lastDraw;
};
