// How the text looks and where the article leads: the zoom of the article
// pane and the word list (View menu, Ctrl+= / Ctrl+- / Ctrl+0, Ctrl+wheel),
// the font of both and of the entry field (Prefs > Font...), kept in the
// profile; a click on a {reference} or a double-click on a word of the
// article looks it up as if typed; Alt+Left goes back (lookup.cpp).
#include <algorithm>
#include <climits>

#include "app/command_line.h"
#include "app/dictionary_dlg.h"
#include "app/resource.h"
#include "framework/services.h"
#include "settings/profile_store.h"

namespace {

const std::u16string kView = u"View";

constexpr int kNormalZoom = 100;
// What a font read back from the profile may be: a family name of a sane
// length without control characters, a size of a few points to a poster's.
constexpr std::size_t kMaxFamilyLength = 200;
constexpr int kMinPointSize = 4;
constexpr int kMaxPointSize = 96;

int BoundedZoom(long long percent) {
  const long long bounded =
      std::clamp<long long>(percent, CDictionaryDlg::kMinZoom, CDictionaryDlg::kMaxZoom);
  // On the steps' grid, counted from the normal size.
  const long long step = CDictionaryDlg::kZoomStep;
  const long long off = bounded - kNormalZoom;
  const long long rounded =
      kNormalZoom + (off >= 0 ? (off + step / 2) / step : -((-off + step / 2) / step)) * step;
  return static_cast<int>(std::clamp<long long>(rounded, CDictionaryDlg::kMinZoom, CDictionaryDlg::kMaxZoom));
}

int BoundedPointSize(int points) {
  // 0: the desktop's size.
  return points <= 0 ? 0 : std::clamp(points, kMinPointSize, kMaxPointSize);
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == 0x00A0; }

}  // namespace

void CDictionaryDlg::MapViewHandlers() {
  MapMessage(WM_MOUSEWHEEL, [this](MessageArgs& args) { OnControlWheel(args); });
  MapControl(IDC_ARTICLE, NM_CLICK, [this] { OnArticleClick(); });
  MapControl(IDC_ARTICLE, NM_DBLCLK, [this] { OnArticleDoubleClick(); });

  MapCommand(ID_VIEW_BACK, [this] { GoBack(); });
  MapCommand(ID_VIEW_ZOOM_IN, [this] { ZoomBy(1); });
  MapCommand(ID_VIEW_ZOOM_OUT, [this] { ZoomBy(-1); });
  MapCommand(ID_VIEW_ZOOM_RESET, [this] { ResetZoom(); });
  MapCommand(ID_CHOOSE_FONT, [this] { ChooseTextFont(); });

  MapUpdate(ID_VIEW_BACK, [this](CCmdUI& item) { item.Enable(BackTarget() >= 0); });
  MapUpdate(ID_VIEW_ZOOM_IN, [this](CCmdUI& item) { item.Enable(m_zoom < kMaxZoom); });
  MapUpdate(ID_VIEW_ZOOM_OUT, [this](CCmdUI& item) { item.Enable(m_zoom > kMinZoom); });
  MapUpdate(ID_VIEW_ZOOM_RESET, [this](CCmdUI& item) { item.Enable(m_zoom != kNormalZoom); });
}

void CDictionaryDlg::AddViewShortcuts() {
  if (m_menuBarMenu == nullptr) return;
  // Ctrl+= is Ctrl++ without Shift, on the keyboards where + lies over =.
  AddKeyShortcut(u"Ctrl+=", *m_menuBarMenu, ID_VIEW_ZOOM_IN);
  AddKeyShortcut(u"Ctrl++", *m_menuBarMenu, ID_VIEW_ZOOM_IN);
  AddKeyShortcut(u"Ctrl+-", *m_menuBarMenu, ID_VIEW_ZOOM_OUT);
  AddKeyShortcut(u"Ctrl+0", *m_menuBarMenu, ID_VIEW_ZOOM_RESET);
  AddKeyShortcut(u"Alt+Left", *m_menuBarMenu, ID_VIEW_BACK);
}

void CDictionaryDlg::ZoomBy(int steps) {
  const int zoom = BoundedZoom(static_cast<long long>(m_zoom) + static_cast<long long>(steps) * kZoomStep);
  if (zoom == m_zoom) return;
  m_zoom = zoom;
  ApplyTextAppearance();
}

void CDictionaryDlg::ResetZoom() {
  if (m_zoom == kNormalZoom) return;
  m_zoom = kNormalZoom;
  ApplyTextAppearance();
}

void CDictionaryDlg::OnControlWheel(const MessageArgs& args) {
  if ((args.keys & MK_CONTROL) == 0) return;
  const int delta = std::clamp(args.wheelDelta, -100 * WHEEL_DELTA, 100 * WHEEL_DELTA);
  // A turn the other way drops what was left of the last one; a touchpad's
  // small turns add up to a notch.
  if ((m_wheelRest > 0 && delta < 0) || (m_wheelRest < 0 && delta > 0)) m_wheelRest = 0;
  m_wheelRest += delta;
  const int steps = m_wheelRest / WHEEL_DELTA;
  m_wheelRest -= steps * WHEEL_DELTA;
  if (steps != 0) ZoomBy(steps);
}

void CDictionaryDlg::ChooseTextFont() {
  FontSpec font = m_textFont;
  // The dialog starts at the font shown, named.
  if (font.family.empty()) {
    const FontSpec shown = m_article.GetFont();
    font.family = shown.family;
    if (font.pointSize == 0) font.pointSize = BoundedPointSize(shown.pointSize * kNormalZoom / m_zoom);
  }
  if (!ChooseFont(*this, font)) return;
  font.pointSize = BoundedPointSize(font.pointSize);
  font.weight = std::clamp(font.weight, 1, 1000);
  m_textFont = font;
  ApplyTextAppearance();
}

void CDictionaryDlg::ApplyTextAppearance() {
  m_article.SetFont(m_textFont, m_zoom);
  m_wordList.SetFont(m_textFont, m_zoom);
  // The entry field keeps its size: a field that grew with the zoom would
  // take the panes' room.
  m_wordCombo.SetFont(m_textFont);
  // The field's height follows its font.
  LayoutPanes();
  const int row = m_wordList.GetNextItem(-1, LVNI_SELECTED);
  if (row >= 0) m_wordList.EnsureVisible(row);
}

void CDictionaryDlg::LoadTextAppearance() {
  m_zoom = BoundedZoom(m_profile.ReadInt(kView, u"Zoom", kNormalZoom));
  FontSpec font;
  font.family = m_profile.ReadString(kView, u"FontFamily", u"");
  if (font.family.size() > kMaxFamilyLength ||
      std::any_of(font.family.begin(), font.family.end(), [](char16_t c) { return c < 0x20 || c == 0x7F; }))
    font.family.clear();
  font.pointSize = BoundedPointSize(m_profile.ReadInt(kView, u"FontSize", 0));
  font.weight = std::clamp(m_profile.ReadInt(kView, u"FontWeight", 400), 1, 1000);
  font.italic = m_profile.ReadInt(kView, u"FontItalic", 0) != 0;
  m_textFont = font;
  // The desktop's font at its size is what the panes have already.
  if (m_zoom != kNormalZoom || !(m_textFont == FontSpec())) ApplyTextAppearance();
}

void CDictionaryDlg::SaveTextAppearance() {
  m_profile.WriteInt(kView, u"Zoom", m_zoom);
  m_profile.WriteString(kView, u"FontFamily", m_textFont.family);
  m_profile.WriteInt(kView, u"FontSize", m_textFont.pointSize);
  m_profile.WriteInt(kView, u"FontWeight", m_textFont.weight);
  m_profile.WriteInt(kView, u"FontItalic", m_textFont.italic ? 1 : 0);
}

std::u16string CDictionaryDlg::ReferenceAt(const std::u16string& text, int at) {
  if (at < 0 || static_cast<std::size_t>(at) >= text.size()) return {};
  const auto lineBreak = [](char16_t c) { return c == u'\r' || c == u'\n'; };
  // The opening brace: `at` itself, or the nearest before it on the line
  // with no closing brace between.
  std::size_t open = std::u16string::npos;
  for (std::size_t i = static_cast<std::size_t>(at);; --i) {
    const char16_t c = text[i];
    if (c == u'{') {
      open = i;
      break;
    }
    if ((c == u'}' && i != static_cast<std::size_t>(at)) || lineBreak(c) || i == 0) break;
  }
  if (open == std::u16string::npos) return {};
  std::size_t close = open + 1;
  while (close < text.size() && text[close] != u'}') {
    if (text[close] == u'{' || lineBreak(text[close])) return {};
    ++close;
  }
  if (close >= text.size() || close < static_cast<std::size_t>(at)) return {};
  std::size_t first = open + 1;
  std::size_t last = close;
  while (first < last && IsSpace(text[first])) ++first;
  while (last > first && IsSpace(text[last - 1])) --last;
  return text.substr(first, last - first);
}

void CDictionaryDlg::LookUpAsTyped(const std::u16string& text) {
  if (!m_dictionary.IsOpen() || text.empty()) return;
  // The field's limit holds as for typing; a character of two units goes
  // whole or not at all.
  std::u16string word = text.substr(0, static_cast<std::size_t>(kEntryFieldLimit));
  if (word.size() < text.size() && IsHighSurrogate(word.back())) word.pop_back();
  m_wordCombo.SetWindowText(word);
  OnWordEditChange();
}

void CDictionaryDlg::OnArticleClick() {
  m_clickLookedUp = false;
  const std::u16string reference = ReferenceAt(m_article.GetWindowText(), m_article.GetClickChar());
  if (reference.empty()) return;
  m_clickLookedUp = true;
  LookUpAsTyped(reference);
}

void CDictionaryDlg::OnArticleDoubleClick() {
  // The double-click's first click went to a reference: the pane shows its
  // article now, and the second click is not meant for that text.
  if (m_clickLookedUp) {
    m_clickLookedUp = false;
    return;
  }
  LookUpAsTyped(m_article.GetClickWord());
}
