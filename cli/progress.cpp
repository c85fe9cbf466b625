#include "cli/progress.h"

#include <unistd.h>

#include <cstdio>

#include "platform/cleanup.h"

namespace {
// Work quicker than this shows no bar at all.
constexpr auto kShowAfter = std::chrono::milliseconds(500);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;
}  // namespace

Progress::Progress(std::string label)
    : m_label(std::move(label)),
      m_terminal(::isatty(STDERR_FILENO) == 1),
      m_start(std::chrono::steady_clock::now()) {}

Progress::~Progress() { Clear(); }

void Progress::Update(std::size_t done, std::size_t total) {
  if (!m_terminal) return;
  const auto now = std::chrono::steady_clock::now();
  // The end of a stage is always drawn, so that a bar never stays on a
  // figure short of it.
  if (now - m_start < kShowAfter || (m_shown && now - m_lastDraw < kRedrawEvery && done < total)) return;
  m_lastDraw = now;
  m_shown = true;
  const double fraction = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
  const int filled = static_cast<int>(fraction * kBarWidth + 0.5);
  std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", m_label.c_str(), filled, "##############################",
               kBarWidth - filled, "", static_cast<int>(fraction * 100));
  std::fflush(stderr);
  // An interruption clears the line before the program ends.
  SetTerminalLineInUse(true);
}

void Progress::Clear() {
  if (!m_shown) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  m_shown = false;
  SetTerminalLineInUse(false);
}
