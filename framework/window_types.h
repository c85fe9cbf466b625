// The vocabulary the dialog code speaks: rectangles in client coordinates,
// message and notification numbers, control and item flags, and the records
// that notifications carry. The numbers are those of the handheld's window
// system the dialog was first written for, so its code reads the same here;
// the framework below maps them onto Qt.
#pragma once

#include <cstdint>
#include <string>

struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  std::int32_t Width() const { return right - left; }
  std::int32_t Height() const { return bottom - top; }
  // Right and bottom are exclusive.
  bool Contains(std::int32_t x, std::int32_t y) const {
    return left <= x && x < right && top <= y && y < bottom;
  }
  bool operator==(const Rect&) const = default;
};

// A window as the dialog compares it (focus, parent): an identity, nothing
// more. Null is no window.
using WindowId = const void*;

// ---- messages the dialog can map ----
enum Message : std::uint32_t {
  WM_SIZE = 0x0005,
  WM_PAINT = 0x000F,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_INITMENUPOPUP = 0x0117,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_MOUSEWHEEL = 0x020A,
};

// Virtual key codes the key filter sees.
constexpr int VK_RETURN = 0x0D;
constexpr int VK_ESCAPE = 0x1B;

// A key message on its way to the focused control.
struct KeyMessage {
  Message message = WM_KEYDOWN;
  int key = 0;  // a VK_ code, or 0 for any other key
};

// ---- combo box, drop-down list, entry field ----
constexpr int CBN_SELCHANGE = 1;
constexpr int CBN_EDITCHANGE = 5;
constexpr int CBN_SELENDOK = 9;
constexpr int CB_ERR = -1;
constexpr int EN_CHANGE = 0x0300;

// ---- list view ----
constexpr int LVN_ITEMCHANGED = -101;
constexpr int LVN_ITEMACTIVATE = -114;
constexpr int LVN_GETDISPINFOW = -177;
constexpr int LVN_ODFINDITEMW = -179;

constexpr std::uint32_t LVIF_TEXT = 0x1;
constexpr std::uint32_t LVIF_STATE = 0x8;
constexpr std::uint32_t LVIS_SELECTED = 0x2;
constexpr std::uint32_t LVNI_SELECTED = 0x2;
constexpr std::uint32_t LVFI_STRING = 0x2;
constexpr std::uint32_t LVFI_PARTIAL = 0x8;
constexpr std::uint32_t LVFI_WRAP = 0x20;

// Every notification starts with who sent it and what it says.
struct NotifyHeader {
  int idFrom = 0;
  int code = 0;
};

// LVN_GETDISPINFOW: the list asks for a row's text, to be written into
// `text` (capacity `textMax` units, NUL included).
struct DisplayInfoRequest {
  NotifyHeader header;
  int item = 0;
  int subItem = 0;
  std::uint32_t mask = 0;
  char16_t* text = nullptr;
  int textMax = 0;
};

// LVN_ITEMCHANGED: a row's state changed (here: its selection).
struct ItemChange {
  NotifyHeader header;
  int item = 0;
  std::uint32_t changed = 0;
  std::uint32_t newState = 0;
  std::uint32_t oldState = 0;
};

// LVN_ODFINDITEMW: the list asks which row a text finds.
struct FindItemRequest {
  NotifyHeader header;
  int start = 0;
  std::uint32_t flags = 0;
  const char16_t* text = nullptr;
};

// ---- message boxes ----
// The buttons (low four bits) and the icon (the next four) of a box.
constexpr std::uint32_t MB_OK = 0x0;
constexpr std::uint32_t MB_YESNO = 0x4;
constexpr std::uint32_t MB_ICONQUESTION = 0x20;
constexpr std::uint32_t MB_ICONWARNING = 0x30;
constexpr std::uint32_t MB_ICONINFORMATION = 0x40;
constexpr std::uint32_t MB_ICONMASK = 0xF0;
constexpr int IDOK = 1;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// ---- system colours and metrics ----
enum class SystemColor { ButtonFace, WindowFrame };
enum class SystemMetric { CaptionHeight, HorizontalScrollArrowWidth };

// Pointer shapes over the dialog's own surface.
enum class PointerShape { Arrow, SplitVertical, SplitHorizontal };

// The desktop's own key sequences for the clipboard commands and Find.
// Quit is Ctrl+Q and Help F1 on every desktop; the others are the
// desktop's own keys for them.
enum class StandardShortcut { Copy, Cut, Paste, Find, Quit, Help };

// ---- the wheel, clicks in a pane, fonts ----
// WM_MOUSEWHEEL reaches the dialog for a turn of the wheel with Ctrl held
// over the word list or the article pane (a plain turn scrolls the pane):
// the keys held and the turn, WHEEL_DELTA a notch, up positive.
constexpr std::uint32_t MK_CONTROL = 0x0008;
constexpr int WHEEL_DELTA = 120;

// The article pane's clicks, sent as control notifications: a click (a
// press and release of the left button in one place, not the second of a
// double-click) and a double-click.
constexpr int NM_CLICK = -2;
constexpr int NM_DBLCLK = -3;

// A font as the window keeps it. An empty family is the desktop's font, a
// point size of 0 its size; weight from 1 to 1000, 400 regular, 700 bold.
struct FontSpec {
  std::u16string family;
  std::int32_t pointSize = 0;
  std::int32_t weight = 400;
  bool italic = false;
  bool operator==(const FontSpec&) const = default;
};
