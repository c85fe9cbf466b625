// window_bench: the viewer window's speed and memory on a large dictionary.
//
//   window_bench FOLDER [--runs N] [--words N] [--seed S] [--max-letters N]
//                [--word-file FILE] [--paint-profile]
//
// FOLDER holds the dictionaries; the window opens the first one listed, as
// the viewer does, with a profile that zooms the text to 120 % in a font
// named by the profile. The program starts itself N times (--runs, 5 unless
// told) as a fresh process that makes the application and the window and
// reports back; the last of them then also types the words. Measured:
//
//   start    from right before the process is started (so the loading of
//            the Qt libraries and their static initialisation count) to the
//            window shown with its word list painted: CDictionaryDlg::
//            Create() returned, then events processed until the list's
//            viewport has had its first paint event, which asks the dialog
//            for the text of every row in view. Best and median of the runs;
//            the part from right before QApplication is made is shown too.
//   typing   the headwords (--words, 200 unless told: spread evenly over the
//            dictionary, each of at most --max-letters letters; or the lines
//            of --word-file) typed letter by letter into the empty entry
//            field. For every letter, the time from the key press to the
//            lookup done and the window repainted (the key event sent, then
//            one pass over the pending events, which paints what the
//            lookup changed); median, 95th percentile and maximum.
//   memory   VmRSS and VmHWM of the window's process after the start and
//            after the typing, with the share of the dictionary file's
//            mapping and of the shared libraries.
//
// --paint-profile adds, for the typing, the paint time of every widget (the
// sum over all letters), to see where a repaint goes; it costs a little
// time itself, so its figures are for reading, not for the targets.
//
// Targets: start under 300 ms (the median of the runs, from before the
// process), a letter under 16 ms (the 95th percentile), resident memory
// under 80 MB (the peak, VmHWM, after the typing). Exit status 0 when every
// target is met, 3 when one is missed, 1 when the measurement failed (the
// dictionary does not open, the window never painted, a run crashed), 2 on
// bad usage.
//
// With neither DISPLAY nor WAYLAND_DISPLAY set, the runs use Qt's offscreen
// platform.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/dictionary_dlg.h"
#include "app/resource.h"
#include "dictionary/dictionary.h"
#include "framework/window_types.h"
#include "platform/code_page.h"
#include "settings/profile_store.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The targets.
constexpr double kStartTargetMs = 300.0;
constexpr double kLetterTargetMs = 16.0;
constexpr double kResidentTargetMb = 80.0;

// The entry field takes at most 64 units (the dialog's limit).
constexpr int kEntryLimit = 64;
// How long a run waits for the word list's first paint before it gives up.
constexpr auto kPaintTimeout = std::chrono::seconds(20);

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double Ms(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }

int Usage() {
  std::fprintf(stderr,
               "usage: window_bench FOLDER [--runs N] [--words N] [--seed S] [--max-letters N]\n"
               "                    [--word-file FILE] [--paint-profile]\n");
  return 2;
}

struct Stats {
  double median = 0;
  double p95 = 0;
  double max = 0;
  double min = 0;
};

// Nearest-rank percentiles.
Stats Summarise(std::vector<double> samples) {
  Stats s;
  if (samples.empty()) return s;
  std::sort(samples.begin(), samples.end());
  const auto rank = [&](double p) {
    std::size_t k = static_cast<std::size_t>(p * static_cast<double>(samples.size()) + 0.999999);
    k = std::clamp<std::size_t>(k, 1, samples.size());
    return samples[k - 1];
  };
  s.median = rank(0.5);
  s.p95 = rank(0.95);
  s.max = samples.back();
  s.min = samples.front();
  return s;
}

// The lines of /proc/self/status this benchmark reads, in kB.
std::map<std::string, long> ReadMemory() {
  std::map<std::string, long> values;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    for (const char* key : {"VmRSS", "VmHWM", "RssAnon", "RssFile", "RssShmem"}) {
      const std::size_t n = std::strlen(key);
      if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') {
        values[key] = std::atol(line.c_str() + n + 1);
      }
    }
  }
  // Where the resident pages are: mappings of dictionary files and of
  // shared libraries, from /proc/self/smaps.
  std::ifstream smaps("/proc/self/smaps");
  long* target = nullptr;
  values["RssDictionary"] = 0;
  values["RssLibraries"] = 0;
  while (std::getline(smaps, line)) {
    // A mapping's line starts with its address range ("5599d1c00000-5599d1c21000"),
    // the lines after it with a field name and a colon.
    const std::string first = line.substr(0, line.find(' '));
    if (first.find('-') != std::string::npos && first.find(':') == std::string::npos) {
      const std::size_t slash = line.find('/');
      const std::string path = slash == std::string::npos ? std::string() : line.substr(slash);
      const auto endsWith = [&](const char* tail) {
        const std::size_t n = std::strlen(tail);
        return path.size() >= n && path.compare(path.size() - n, n, tail) == 0;
      };
      if (endsWith(".pdb")) {
        target = &values["RssDictionary"];
      } else if (path.find(".so") != std::string::npos) {
        target = &values["RssLibraries"];
      } else {
        target = nullptr;
      }
    } else if (target != nullptr && line.compare(0, 4, "Rss:") == 0) {
      *target += std::atol(line.c_str() + 4);
    }
  }
  return values;
}

// ===================================================== the measured run ====

// Counts the paint events a widget receives. The filter sees an event before
// the widget handles it, so a paint is complete once the event processing
// that delivered it has returned.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// The viewer's dialog, counting the row texts its word list asks for.
class CountingDialog : public CDictionaryDlg {
 public:
  using CDictionaryDlg::CDictionaryDlg;
  bool HandleNotify(NotifyHeader& header, std::intptr_t& result) override {
    if (header.idFrom == IDC_WORD_LIST && header.code == LVN_GETDISPINFOW) ++rowTexts;
    return CDictionaryDlg::HandleNotify(header, result);
  }
  int rowTexts = 0;
};

// For --paint-profile: the time of every paint event of the application,
// by widget. The filter delivers the event itself and times that, so each
// widget's own drawing is measured (its children get paint
// events of their own). Keyed by the widget's class, its parent's class and
// its size.
class PaintProfiler : public QObject {
 public:
  PaintProfiler() { qApp->installEventFilter(this); }
  // Paints count from right before a key press to the end of the pass over
  // the events after it.
  void BeginPass() { m_active = true; }
  void EndPass() { m_active = false; }
  void Print() const {
    std::vector<std::pair<std::string, Total>> rows(m_totals.begin(), m_totals.end());
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.second.ns > b.second.ns; });
    for (const auto& [name, total] : rows) {
      std::printf("@paint %.6f %d %s\n", Ms(total.ns), total.count, name.c_str());
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!m_active || m_inside || event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    const QWidget* parent = widget->parentWidget();
    std::string name = widget->metaObject()->className();
    if (parent != nullptr) name += std::string(" in ") + parent->metaObject()->className();
    name += " " + std::to_string(widget->width()) + "x" + std::to_string(widget->height());
    m_inside = true;
    const std::int64_t start = NowNs();
    // Delivered again, the way it came (the widget's own filters, such as the
    // scroll area's on its viewport, included); this filter lets it pass then.
    QCoreApplication::sendEvent(watched, event);
    Total& total = m_totals[name];
    total.ns += NowNs() - start;
    total.count++;
    m_inside = false;
    return true;
  }

 private:
  struct Total {
    std::int64_t ns = 0;
    int count = 0;
  };
  std::map<std::string, Total> m_totals;
  bool m_active = false;
  bool m_inside = false;
};

void Report(const char* key, double value) { std::printf("@%s %.6f\n", key, value); }

void ReportMemory(const char* when) {
  for (const auto& [key, kb] : ReadMemory()) {
    std::printf("@mem_%s_%s %ld\n", when, key.c_str(), kb);
  }
}

// The key code a typed character's key event carries. The events go through
// the application, as the keyboard's do, so that the dialog's key filter
// sees them too. Letters, digits and the space carry their key's code; every
// other character goes as text alone, which the field inserts just the same.
Qt::Key KeyFor(QChar c) {
  const char16_t u = c.toUpper().unicode();
  if (u >= u'A' && u <= u'Z') return static_cast<Qt::Key>(Qt::Key_A + (u - u'A'));
  if (u >= u'0' && u <= u'9') return static_cast<Qt::Key>(Qt::Key_0 + (u - u'0'));
  if (u == u' ') return Qt::Key_Space;
  return Qt::Key_unknown;
}

int RunWindow(int argc, char** argv, const std::string& folder, bool typing, bool paintProfile) {
  const std::int64_t atMain = NowNs();
  QApplication application(argc, argv);
  const std::int64_t appMade = NowNs();

  // The text zoomed and in a font of its own, as a user's profile may have
  // it: the window starts with both applied.
  MemoryProfileStore profile;
  profile.WriteInt(u"View", u"Zoom", 120);
  profile.WriteString(
      u"View", u"FontFamily",
      std::u16string(reinterpret_cast<const char16_t*>(QApplication::font().family().utf16())));
  profile.WriteInt(u"View", u"FontSize", 11);
  CountingDialog dialog(nullptr, &profile, folder);
  dialog.Create();
  const std::int64_t created = NowNs();

  auto* list = qobject_cast<QAbstractItemView*>(dialog.m_wordList.Widget());
  QPlainTextEdit* article = dialog.m_article.Edit();
  QLineEdit* edit = dialog.m_wordCombo.Combo() != nullptr ? dialog.m_wordCombo.Combo()->lineEdit() : nullptr;
  if (list == nullptr || article == nullptr || edit == nullptr) {
    std::fprintf(stderr, "window_bench: the window has no word list, article pane or entry field\n");
    return 1;
  }
  if (!dialog.m_dictionary.IsOpen() || dialog.m_wordList.GetItemCount() == 0) {
    std::fprintf(stderr, "window_bench: the window opened no dictionary from %s\n", folder.c_str());
    return 1;
  }
  PaintCounter listPaints(list->viewport());
  PaintCounter articlePaints(article->viewport());
  const int textsBeforePaint = dialog.rowTexts;

  const auto deadline = Clock::now() + kPaintTimeout;
  while (listPaints.paints == 0 && Clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  const std::int64_t painted = NowNs();
  if (listPaints.paints == 0) {
    std::fprintf(stderr, "window_bench: the word list was not painted within %lld s\n",
                 static_cast<long long>(kPaintTimeout.count()));
    return 1;
  }
  Report("t_main", static_cast<double>(atMain));
  Report("t_app", static_cast<double>(appMade));
  Report("t_created", static_cast<double>(created));
  Report("t_painted", static_cast<double>(painted));
  Report("rows", dialog.m_wordList.GetItemCount());
  Report("rows_in_view", dialog.m_wordList.GetCountPerPage());
  Report("texts_before_paint", textsBeforePaint);
  Report("texts_at_paint", dialog.rowTexts - textsBeforePaint);
  ReportMemory("start");
  std::fflush(stdout);
  if (!typing) return 0;

  // The words come on standard input, one a line, in UTF-8.
  std::vector<QString> words;
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) words.push_back(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
  }

  dialog.Frame()->activateWindow();
  dialog.m_wordCombo.SetFocus();
  QCoreApplication::processEvents(QEventLoop::AllEvents);

  std::unique_ptr<PaintProfiler> profiler;
  if (paintProfile) profiler = std::make_unique<PaintProfiler>();

  std::vector<double> total, lookup, repaint;
  struct Slow {
    double ms;
    QString typed;
  };
  std::vector<Slow> slowest;
  int noArticlePaint = 0, noListPaint = 0, found = 0, withArticle = 0;
  for (const QString& word : words) {
    // A program change of the field: no lookup runs.
    edit->clear();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    const QString typed = word.left(kEntryLimit);
    for (qsizetype i = 0; i < typed.size(); ++i) {
      const QChar c = typed.at(i);
      const Qt::Key key = KeyFor(c);
      const int articleBefore = articlePaints.paints;
      const int listBefore = listPaints.paints;
      if (profiler) profiler->BeginPass();
      const std::int64_t t0 = NowNs();
      QTest::sendKeyEvent(QTest::Press, edit, key, QString(c), Qt::NoModifier);
      const std::int64_t t1 = NowNs();
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      const std::int64_t t2 = NowNs();
      if (profiler) profiler->EndPass();
      QTest::sendKeyEvent(QTest::Release, edit, key, QString(c), Qt::NoModifier);
      QCoreApplication::processEvents(QEventLoop::AllEvents);

      total.push_back(Ms(t2 - t0));
      lookup.push_back(Ms(t1 - t0));
      repaint.push_back(Ms(t2 - t1));
      if (articlePaints.paints == articleBefore) ++noArticlePaint;
      if (listPaints.paints == listBefore) ++noListPaint;
      slowest.push_back({Ms(t2 - t0), typed.left(i + 1)});
      std::sort(slowest.begin(), slowest.end(), [](const Slow& a, const Slow& b) { return a.ms > b.ms; });
      if (slowest.size() > 5) slowest.pop_back();
    }
    const int row = dialog.m_wordList.GetNextItem(-1, LVNI_SELECTED);
    if (row >= 0) {
      const std::u16string shown = dialog.m_wordList.GetItemText(row);
      if (QString::fromUtf16(shown.data(), static_cast<qsizetype>(shown.size())) == typed) ++found;
    }
    if (!dialog.m_article.GetWindowText().empty()) ++withArticle;
  }
  const Stats t = Summarise(total), l = Summarise(lookup), r = Summarise(repaint);
  Report("words", static_cast<double>(words.size()));
  Report("letters", static_cast<double>(total.size()));
  Report("words_found", found);
  Report("words_with_article", withArticle);
  Report("keys_without_article_paint", noArticlePaint);
  Report("keys_without_list_paint", noListPaint);
  Report("key_median", t.median);
  Report("key_p95", t.p95);
  Report("key_max", t.max);
  Report("lookup_median", l.median);
  Report("lookup_p95", l.p95);
  Report("lookup_max", l.max);
  Report("repaint_median", r.median);
  Report("repaint_p95", r.p95);
  Report("repaint_max", r.max);
  for (const Slow& s : slowest) std::printf("@slow %.6f %s\n", s.ms, s.typed.toUtf8().constData());
  ReportMemory("typed");
  if (profiler) profiler->Print();
  std::fflush(stdout);
  return 0;
}

// ======================================================= the coordinator ====

// Headwords spread over the whole dictionary: one from each of `count` equal
// stretches of rows, at a random place in it, the first from there on that
// a keyboard types as plain text and that is not too long.
std::vector<std::string> PickWords(const std::string& path, int count, unsigned seed, int maxLetters) {
  std::vector<std::string> words;
  CDictionary dictionary(CodePage::FromEnvironment());
  if (!dictionary.Open(path)) {
    std::fprintf(stderr, "window_bench: %s: %s\n", path.c_str(), dictionary.LastOpenErrorText().c_str());
    return words;
  }
  const std::int32_t rows = dictionary.GetWordCount();
  if (rows <= 0 || count <= 0) return words;
  std::mt19937 random(seed);
  std::vector<char16_t> buffer(1024);
  std::set<std::u16string> seen;
  const auto typeable = [&](const std::u16string& text) {
    if (text.empty() || static_cast<int>(text.size()) > maxLetters) return false;
    for (char16_t u : text) {
      // Latin-1 printable characters: what a German or English keyboard
      // layout types directly.
      if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u > 0xFF) return false;
    }
    return text.front() != u' ' && text.back() != u' ';
  };
  for (int i = 0; i < count; ++i) {
    const std::int64_t first = static_cast<std::int64_t>(rows) * i / count;
    const std::int64_t end = static_cast<std::int64_t>(rows) * (i + 1) / count;
    if (end <= first) continue;
    std::uniform_int_distribution<std::int64_t> place(first, end - 1);
    const std::int64_t start = place(random);
    for (std::int64_t step = 0; step < end - first; ++step) {
      const std::int64_t row = first + (start - first + step) % (end - first);
      if (dictionary.GetWordText(static_cast<std::int32_t>(row), buffer.data(),
                                 static_cast<int>(buffer.size())) <= 0)
        continue;
      const std::u16string text(buffer.data());
      if (!typeable(text) || !seen.insert(text).second) continue;
      words.push_back(Utf16ToUtf8(text));
      break;
    }
  }
  return words;
}

struct RunResult {
  std::int64_t spawned = 0;
  std::map<std::string, double> values;
  std::vector<std::pair<double, std::string>> slow;
  std::vector<std::string> paints;
  bool ok = false;
};

// Starts this program as a measured run and collects what it reports.
RunResult SpawnRun(const std::string& folder, const std::vector<std::string>* words, bool paintProfile) {
  RunResult result;
  int out[2], in[2] = {-1, -1};
  if (pipe(out) != 0 || (words != nullptr && pipe(in) != 0)) {
    std::perror("window_bench: pipe");
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  if (words != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[0]);
    posix_spawn_file_actions_addclose(&actions, in[1]);
  }
  // This program's file, found before the start so that the timing holds
  // only the start itself.
  static const std::string self = [] {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string("/proc/self/exe");
  }();
  std::vector<std::string> args = {"window_bench", "--run", folder};
  if (words != nullptr) args.push_back("--type");
  if (words != nullptr && paintProfile) args.push_back("--paint-profile");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  result.spawned = NowNs();
  const int error = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (words != nullptr) close(in[0]);
  if (error != 0) {
    std::fprintf(stderr, "window_bench: cannot start a run: %s\n", std::strerror(error));
    close(out[0]);
    if (words != nullptr) close(in[1]);
    return result;
  }
  if (words != nullptr) {
    // The run reads its words only after its start is measured; whatever
    // does not fit the pipe waits for it there.
    std::string text;
    for (const std::string& w : *words) text += w + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
      const ssize_t n = write(in[1], text.data() + written, text.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    close(in[1]);
  }
  std::string output;
  char chunk[4096];
  for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;)
    output.append(chunk, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);

  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 2 || line[0] != '@') {
      std::printf("%s\n", line.c_str());
      continue;
    }
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string key = line.substr(1, space - 1);
    if (key == "paint") {
      result.paints.push_back(line.substr(space + 1));
    } else if (key == "slow") {
      const std::size_t second = line.find(' ', space + 1);
      if (second == std::string::npos) continue;
      result.slow.emplace_back(std::atof(line.c_str() + space + 1), line.substr(second + 1));
    } else {
      result.values[key] = std::atof(line.c_str() + space + 1);
    }
  }
  if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "window_bench: a run was ended by signal %d (%s)\n", WTERMSIG(status),
                 strsignal(WTERMSIG(status)));
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "window_bench: a run failed (exit status %d)\n", WEXITSTATUS(status));
  } else {
    result.ok = true;
  }
  return result;
}

std::string Format(const char* format, double a) {
  char text[64];
  std::snprintf(text, sizeof text, format, a);
  return text;
}

class Table {
 public:
  void Add(const std::string& what, const std::string& value, const std::string& target = "",
           int verdict = -1) {
    m_rows.push_back({what, value, target, verdict});
    if (verdict == 0) m_failed = true;
  }
  void Print() const {
    std::printf("\n%-50s %-24s %-10s %s\n", "measure", "value", "target", "result");
    std::printf("%s\n", std::string(92, '-').c_str());
    for (const Row& row : m_rows) {
      std::printf("%-50s %-24s %-10s %s\n", row.what.c_str(), row.value.c_str(), row.target.c_str(),
                  row.verdict == 1   ? "PASS"
                  : row.verdict == 0 ? "FAIL"
                                     : "");
    }
  }
  bool Failed() const { return m_failed; }

 private:
  struct Row {
    std::string what, value, target;
    int verdict;
  };
  std::vector<Row> m_rows;
  bool m_failed = false;
};

int Coordinate(const std::string& folder, int runs, int wordCount, unsigned seed, int maxLetters,
               const std::string& wordFile, bool paintProfile) {
  std::vector<std::string> files;
  CDictionary::ListDictionaryFiles(&folder, files);
  if (files.empty()) {
    std::fprintf(stderr, "window_bench: no .pdb dictionary in %s\n", folder.c_str());
    return 1;
  }
  std::vector<std::string> words;
  if (!wordFile.empty()) {
    std::ifstream in(wordFile);
    if (!in) {
      std::fprintf(stderr, "window_bench: cannot read %s\n", wordFile.c_str());
      return 2;
    }
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) words.push_back(line);
    }
  } else {
    words = PickWords(files.front(), wordCount, seed, maxLetters);
  }
  if (words.empty()) {
    std::fprintf(stderr, "window_bench: no words to type\n");
    return 1;
  }
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
      std::getenv("QT_QPA_PLATFORM") == nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  std::printf("dictionary: %s\nplatform: %s; %d process runs, the last one typing %zu words\n",
              files.front().c_str(), platform != nullptr ? platform : "(Qt's default)", runs, words.size());
  std::fflush(stdout);

  std::vector<RunResult> results;
  for (int i = 0; i < runs; ++i) {
    results.push_back(SpawnRun(folder, i + 1 == runs ? &words : nullptr, paintProfile));
    if (!results.back().ok) return 1;
  }

  std::vector<double> fromProcess, fromApp, loading, appMaking, creating, painting;
  std::printf(
      "\nrun  process->main  QApplication  Create()  first paint  | from process  from QApplication\n");
  for (std::size_t i = 0; i < results.size(); ++i) {
    const RunResult& r = results[i];
    const auto v = [&](const char* key) { return r.values.count(key) ? r.values.at(key) : 0.0; };
    const double spawned = static_cast<double>(r.spawned);
    const double a = (v("t_main") - spawned) / 1e6, b = (v("t_app") - v("t_main")) / 1e6,
                 c = (v("t_created") - v("t_app")) / 1e6, d = (v("t_painted") - v("t_created")) / 1e6;
    loading.push_back(a);
    appMaking.push_back(b);
    creating.push_back(c);
    painting.push_back(d);
    fromProcess.push_back(a + b + c + d);
    fromApp.push_back(b + c + d);
    std::printf("%3zu  %10.1f ms  %9.1f ms  %6.1f ms  %8.1f ms  | %9.1f ms  %14.1f ms\n", i + 1, a, b, c, d,
                a + b + c + d, b + c + d);
  }
  const RunResult& last = results.back();
  const auto v = [&](const char* key) { return last.values.count(key) ? last.values.at(key) : 0.0; };
  const auto mb = [&](const char* key) { return v(key) / 1024.0; };

  const Stats process = Summarise(fromProcess), app = Summarise(fromApp);
  Table table;
  table.Add("rows in the word list", Format("%.0f", v("rows")));
  table.Add("rows in view; row texts asked by the first paint",
            Format("%.0f", v("rows_in_view")) + "; " + Format("%.0f", v("texts_at_paint")));
  table.Add("start, from process (median of runs)", Format("%.1f ms", process.median),
            Format("< %.0f ms", kStartTargetMs), process.median < kStartTargetMs ? 1 : 0);
  table.Add("start, from process (best of runs)", Format("%.1f ms", process.min));
  table.Add("start, from QApplication (median; best)",
            Format("%.1f ms", app.median) + "; " + Format("%.1f ms", app.min));
  table.Add("  of which: exec and library loading (median)", Format("%.1f ms", Summarise(loading).median));
  table.Add("  of which: QApplication (median)", Format("%.1f ms", Summarise(appMaking).median));
  table.Add("  of which: Create() (median)", Format("%.1f ms", Summarise(creating).median));
  table.Add("  of which: to the list's first paint (median)", Format("%.1f ms", Summarise(painting).median));
  table.Add("typed: words; letters", Format("%.0f", v("words")) + "; " + Format("%.0f", v("letters")));
  table.Add("words whose row was selected; with an article",
            Format("%.0f", v("words_found")) + "; " + Format("%.0f", v("words_with_article")));
  table.Add(
      "letters without an article repaint; list",
      Format("%.0f", v("keys_without_article_paint")) + "; " + Format("%.0f", v("keys_without_list_paint")));
  table.Add("letter, key press to repainted (median)", Format("%.2f ms", v("key_median")));
  table.Add("letter, key press to repainted (95th pct)", Format("%.2f ms", v("key_p95")),
            Format("< %.0f ms", kLetterTargetMs), v("key_p95") < kLetterTargetMs ? 1 : 0);
  table.Add("letter, key press to repainted (max)", Format("%.2f ms", v("key_max")));
  table.Add("  lookup, in the key event (median; p95; max)", Format("%.2f", v("lookup_median")) + "; " +
                                                                 Format("%.2f", v("lookup_p95")) + "; " +
                                                                 Format("%.2f ms", v("lookup_max")));
  table.Add("  repaint, the events after (median; p95; max)", Format("%.2f", v("repaint_median")) + "; " +
                                                                  Format("%.2f", v("repaint_p95")) + "; " +
                                                                  Format("%.2f ms", v("repaint_max")));
  table.Add("VmRSS after start; after typing",
            Format("%.1f MB", mb("mem_start_VmRSS")) + "; " + Format("%.1f MB", mb("mem_typed_VmRSS")));
  table.Add("  anonymous; file; shared (after typing)", Format("%.1f", mb("mem_typed_RssAnon")) + "; " +
                                                            Format("%.1f", mb("mem_typed_RssFile")) + "; " +
                                                            Format("%.1f MB", mb("mem_typed_RssShmem")));
  table.Add(
      "  dictionary file; libraries (after start)",
      Format("%.1f", mb("mem_start_RssDictionary")) + "; " + Format("%.1f MB", mb("mem_start_RssLibraries")));
  table.Add(
      "  dictionary file; libraries (after typing)",
      Format("%.1f", mb("mem_typed_RssDictionary")) + "; " + Format("%.1f MB", mb("mem_typed_RssLibraries")));
  table.Add("VmHWM after start", Format("%.1f MB", mb("mem_start_VmHWM")));
  table.Add("VmHWM after typing (peak resident)", Format("%.1f MB", mb("mem_typed_VmHWM")),
            Format("< %.0f MB", kResidentTargetMb), mb("mem_typed_VmHWM") < kResidentTargetMb ? 1 : 0);
  table.Print();
  if (!last.slow.empty()) {
    std::printf("\nslowest letters (the text in the field after the key):\n");
    for (const auto& [ms, typed] : last.slow) std::printf("  %8.2f ms  \"%s\"\n", ms, typed.c_str());
  }
  if (!last.paints.empty()) {
    std::printf("\nrepaint time by widget over the %.0f letters (total ms, paint events, widget):\n",
                v("letters"));
    for (const std::string& line : last.paints) {
      double ms = 0;
      int count = 0, used = 0;
      if (std::sscanf(line.c_str(), "%lf %d %n", &ms, &count, &used) >= 2) {
        std::printf("  %9.1f ms %7d  %s\n", ms, count, line.c_str() + used);
      }
    }
  }
  std::printf("\n%s\n", table.Failed() ? "FAIL: a target is missed" : "PASS: every target is met");
  return table.Failed() ? 3 : 0;
}

bool ParseInt(const char* text, int low, int& value) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || n < low || n > 1000000) return false;
  value = static_cast<int>(n);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--run") == 0) {
    bool typing = false, paintProfile = false;
    for (int i = 3; i < argc; ++i) {
      if (std::strcmp(argv[i], "--type") == 0) typing = true;
      if (std::strcmp(argv[i], "--paint-profile") == 0) paintProfile = true;
    }
    return RunWindow(argc, argv, argv[2], typing, paintProfile);
  }
  std::string folder, wordFile;
  int runs = 5, words = 200, seed = 1, maxLetters = 32;
  bool paintProfile = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--runs" && hasValue) {
      if (!ParseInt(argv[++i], 1, runs)) return Usage();
    } else if (arg == "--words" && hasValue) {
      if (!ParseInt(argv[++i], 1, words)) return Usage();
    } else if (arg == "--seed" && hasValue) {
      if (!ParseInt(argv[++i], 0, seed)) return Usage();
    } else if (arg == "--max-letters" && hasValue) {
      if (!ParseInt(argv[++i], 1, maxLetters)) return Usage();
      maxLetters = std::min(maxLetters, kEntryLimit);
    } else if (arg == "--paint-profile") {
      paintProfile = true;
    } else if (arg == "--word-file" && hasValue) {
      wordFile = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && folder.empty()) {
      folder = arg;
    } else {
      return Usage();
    }
  }
  if (folder.empty()) return Usage();
  return Coordinate(folder, runs, words, static_cast<unsigned>(seed), maxLetters, wordFile, paintProfile);
}
