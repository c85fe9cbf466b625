// A dialog window and its dispatch. The dialog's code maps handlers by
// message number, by control id with notification code, by command id and
// by command id range, and update rules by command id; notifications come
// through HandleNotify. Everything is delivered synchronously on the one
// user-interface thread.
//
// The window is a frame with the menu bar at its top and the client area
// below it: client coordinates start at the client area's top-left corner,
// and the dialog's own surface there (what its controls leave free) is
// painted and clicked through WM_PAINT and the pointer messages.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/controls.h"
#include "framework/menu.h"
#include "framework/window_types.h"

class DialogWindow;
class DragOutline;
class QWidget;

// Drawing on the dialog's own surface, during WM_PAINT.
class CPaintContext {
 public:
  virtual ~CPaintContext() = default;
  virtual void FillSolidRect(const Rect& rect, SystemColor color) = 0;
};

// What a message carries: the pointer position for the pointer messages,
// the paint context for WM_PAINT, the popup for WM_INITMENUPOPUP.
struct MessageArgs {
  std::int32_t x = 0;
  std::int32_t y = 0;
  CPaintContext* paint = nullptr;
  CMenu* popup = nullptr;
  // WM_MOUSEWHEEL: the turn and the keys held (MK_CONTROL).
  std::int32_t wheelDelta = 0;
  std::uint32_t keys = 0;
};

class CDialog : public CWnd {
 public:
  CDialog();
  ~CDialog() override;

  // Creates the window and runs InitDialog; the window is then shown. For
  // a modal run use DoModal, which does this and waits until the dialog
  // ends.
  void Create();
  // Runs `work` from the event loop once the calls running now have
  // returned (after the window is shown, when posted from InitDialog);
  // dropped when the window goes first.
  void PostToEventLoop(std::function<void()> work);
  // A dialog shown over another one (its owner); before Create.
  void SetOwner(CDialog* owner) { m_owner = owner; }
  // The result given to EndDialog.
  int DoModal();
  void EndDialog(int result);
  bool IsRunning() const { return m_running; }

  // ---- hooks ----
  virtual bool InitDialog() { return true; }
  virtual void ExchangeData(bool /*saving*/) {}
  // Every key message bound for a window of the dialog passes here first;
  // true consumes it. The base lets Enter confirm the dialog.
  virtual bool FilterKeyMessage(const KeyMessage& message);
  virtual void ConfirmDialog() {}
  virtual void CancelDialog() { EndDialog(2); }
  // The window manager, the session or a signal asks the window to close.
  virtual void CloseRequested() { CancelDialog(); }
  // WM_NOTIFY: true when handled, with its result.
  virtual bool HandleNotify(NotifyHeader& header, std::intptr_t& result);

  // ---- the window ----
  void SetWindowText(const std::u16string& title);
  std::u16string GetWindowText() const;
  void SetIcon(const std::string& resourcePrefix);
  void CenterWindow();
  // Outer size and place, in screen pixels.
  void SetWindowSize(int width, int height);
  void SetWindowPosition(int x, int y);
  // Places the menu bar and the client area in the frame as it is now.
  void UpdateFrameLayout();
  Rect GetWindowPlacement() const;

  // The frame's place, size and state as the window system keeps them, in
  // a text of its own for the profile: Qt's saved geometry in base64.
  // Restoring puts the frame back exactly (decoration included) and the
  // maximised state with the size an un-maximise returns to; it is false,
  // and changes nothing, for a text that holds no such state.
  std::u16string SaveFrameState() const;
  bool RestoreFrameState(const std::u16string& saved);
  bool IsMaximized() const;
  // Before the window is shown: it opens maximised (or not).
  void SetMaximized(bool maximized);
  // Where an un-maximise returns to (the window as it is, when it is not
  // maximised): the frame's outer rectangle, its decoration included (before
  // the window is shown, a title bar is allowed for), and the size inside
  // the decoration.
  struct NormalPlacement {
    Rect frame;
    int width = 0;
    int height = 0;
  };
  NormalPlacement GetNormalPlacement() const;
  // Moves and sizes the frame's outer rectangle there, keeping the state.
  void SetNormalFrame(const Rect& frame);
  // The size inside the decoration that the user cannot shrink it below.
  void SetMinimumWindowSize(int width, int height);
  // The pointer shape over the dialog's own surface.
  void SetPointerShape(PointerShape shape);

  // Pointer capture: the dialog gets every pointer message until released.
  void SetCapture();
  void ReleaseCapture();
  bool HasCapture() const;

  // XOR drawing over the panes: inverting a rectangle shows an outline
  // there with the halftone look; inverting it again removes it. The panes
  // are not repainted.
  void InvertRect(const Rect& rect);
  // For the tests: the outlines shown, in client coordinates.
  std::vector<Rect> InvertedRects() const;

  // Runs the update rules of every item of a menu (and its submenus).
  void RunUpdateRules(CMenu& menu);
  // Runs the update rule of the command's menu item, if it has one, and
  // the command itself when the item is enabled: for key shortcuts.
  void RunCommandIfEnabled(CMenu& root, int id);
  // Dispatch, as the framework does; public for the key shortcuts and tests.
  void DispatchCommand(int id);
  void DispatchControl(int id, int code);
  void DispatchMessage(Message message, MessageArgs& args);
  // WM_INITMENUPOPUP for a popup about to open.
  void PopupOpening(CMenu& popup);

  // A key shortcut of the window that runs a command (through its update
  // rule, when it has one in `root`).
  void AddShortcut(StandardShortcut key, CMenu& root, int id);
  // The same for a key named in Qt's portable text ("Ctrl+=", "Alt+Left").
  void AddKeyShortcut(const std::u16string& keys, CMenu& root, int id);

  QWidget* ClientWidget() const;
  QWidget* Frame() const;

 protected:
  void MapMessage(Message message, std::function<void(MessageArgs&)> handler);
  void MapControl(int id, int code, std::function<void()> handler);
  void MapCommand(int id, std::function<void()> handler);
  void MapCommandRange(int first, int last, std::function<void(int)> handler);
  void MapUpdate(int id, std::function<void(CCmdUI&)> handler);
  void MapUpdateRange(int first, int last, std::function<void(CCmdUI&)> handler);

 private:
  friend class DialogWindow;
  struct Range {
    int first;
    int last;
  };

  CDialog* m_owner = nullptr;
  std::unique_ptr<DialogWindow> m_window;
  bool m_running = false;
  int m_result = 0;
  std::map<Message, std::function<void(MessageArgs&)>> m_messages;
  std::map<std::pair<int, int>, std::function<void()>> m_controls;
  std::map<int, std::function<void()>> m_commands;
  std::vector<std::pair<Range, std::function<void(int)>>> m_commandRanges;
  std::map<int, std::function<void(CCmdUI&)>> m_updates;
  std::vector<std::pair<Range, std::function<void(CCmdUI&)>>> m_updateRanges;
  std::vector<std::pair<Rect, std::unique_ptr<DragOutline>>> m_outlines;
  // Whether the window's place was last given as the frame's corner (a
  // move) rather than the inside's (a restored frame state).
  bool m_frameCornerGiven = false;
};
