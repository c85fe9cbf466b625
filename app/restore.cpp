// What one run leaves to the next: the data exchange between the window and
// the view settings (arrangement, splitter positions with the size they were
// taken at, the open dictionary) and the dictionary's history; the window's
// size and place; the code page chosen for each dictionary file.
#include <algorithm>
#include <climits>

#include "app/dictionary_dlg.h"
#include "app/window_place.h"
#include "framework/services.h"
#include "platform/code_page.h"
#include "settings/profile_store.h"

namespace {

const std::u16string kView = u"View";
const std::u16string kEncoding = u"Encoding";

// The first window on a desktop; then the size it was left at, within
// limits that keep a damaged profile from making it unusable. The minimum
// is also the least the user can shrink the window to: the entry field, the
// four menus' titles and both panes stay usable (side by side, the list
// keeps some 200 pixels, a dozen characters of a headword).
constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;
constexpr int kMinimumWidth = 400;
constexpr int kMinimumHeight = 300;
constexpr int kMaximumExtent = 16384;
constexpr std::int32_t kAbsent = INT32_MIN;

}  // namespace

void CDictionaryDlg::ExchangeData(bool saving) {
  if (saving) {
    m_settings.sideBySide = m_layout.sideBySide;
    m_settings.split0Num = m_layout.splitPos[0];
    m_settings.split1Num = m_layout.splitPos[1];
    m_settings.split0Denom = m_layout.clientRect.bottom;
    m_settings.split1Denom = m_layout.clientRect.right;
    m_settings.dictionaryPath =
        m_dictionary.IsOpen() ? FileNameToUtf16(m_dictionary.GetPath()) : std::u16string();
    std::vector<std::u16string> history;
    if (m_wordCombo.Exists() && m_dictionary.IsOpen()) {
      for (int i = 0; i < m_wordCombo.GetCount(); ++i) history.push_back(m_wordCombo.GetLBText(i));
    }
    m_dictionary.SetHistory(std::move(history));
    return;
  }
  if (!m_settings.loaded) return;
  m_layout.sideBySide = m_settings.sideBySide;
  m_layout.clientRect = GetClientRect();
  if (m_settings.split0Denom != 0) {
    m_layout.splitPos[0] =
        ScaleSplit(m_layout.clientRect.bottom, m_settings.split0Num, m_settings.split0Denom);
  }
  if (m_settings.split1Denom != 0) {
    m_layout.splitPos[1] =
        ScaleSplit(m_layout.clientRect.right, m_settings.split1Num, m_settings.split1Denom);
  }
  if (!m_settings.dictionaryPath.empty()) OpenDictionary(Utf16ToFileName(m_settings.dictionaryPath));
}

// The window comes back as the window system left it: the frame's place
// (decoration included, so that it does not creep by a title bar a run) and
// size, and whether it was maximised, from the saved frame state. Without
// one (a profile from before it was kept, or a damaged one), from the four
// numbers, which every run writes too: the frame's top-left corner and the
// size inside the decoration, as it is when not maximised. Either way a
// place that no screen shows whole any more (a screen unplugged, a smaller
// one) is moved onto the nearest screen.
void CDictionaryDlg::RestoreWindowPlacement() {
  SetMinimumWindowSize(kMinimumWidth, kMinimumHeight);
  if (!RestoreFrameState(m_profile.ReadString(kView, u"WindowState", u""))) {
    const int width = m_profile.ReadInt(kView, u"WindowWidth", kDefaultWidth);
    const int height = m_profile.ReadInt(kView, u"WindowHeight", kDefaultHeight);
    SetWindowSize(std::clamp(width, kMinimumWidth, kMaximumExtent),
                  std::clamp(height, kMinimumHeight, kMaximumExtent));
    SetMaximized(m_profile.ReadInt(kView, u"WindowMaximized", 0) == 1);
    const int left = m_profile.ReadInt(kView, u"WindowLeft", kAbsent);
    const int top = m_profile.ReadInt(kView, u"WindowTop", kAbsent);
    if (left == kAbsent || top == kAbsent) {
      // The first run: centred, a place every screen shows.
      CenterWindow();
      return;
    }
    SetWindowPosition(std::clamp(left, -kMaximumExtent, kMaximumExtent),
                      std::clamp(top, -kMaximumExtent, kMaximumExtent));
  }
  const Rect frame = GetNormalPlacement().frame;
  const Rect placed = PlaceOnScreens(frame, GetScreenWorkAreas());
  if (placed != frame) SetNormalFrame(placed);
}

void CDictionaryDlg::SaveWindowPlacement() {
  const NormalPlacement placement = GetNormalPlacement();
  if (placement.width <= 0 || placement.height <= 0) return;
  m_profile.WriteString(kView, u"WindowState", SaveFrameState());
  m_profile.WriteInt(kView, u"WindowLeft", placement.frame.left);
  m_profile.WriteInt(kView, u"WindowTop", placement.frame.top);
  m_profile.WriteInt(kView, u"WindowWidth", placement.width);
  m_profile.WriteInt(kView, u"WindowHeight", placement.height);
  m_profile.WriteInt(kView, u"WindowMaximized", IsMaximized() ? 1 : 0);
}

CodePage CDictionaryDlg::CodePageFor(const std::string& path) const {
  const int number = m_profile.ReadInt(kEncoding, FileNameToUtf16(path), 0);
  if (number != 0) {
    if (std::optional<CodePage> chosen = CodePage::FromNumber(number)) return *chosen;
  }
  return m_localeCodePage;
}

void CDictionaryDlg::RememberCodePage(const std::string& path, int number) {
  m_profile.WriteInt(kEncoding, FileNameToUtf16(path), number);
}
