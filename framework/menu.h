// The menu bar with its drop-down menus. Items are addressed by position, as
// the dialog's commands do; each carries a command id. Before a popup opens
// the dialog hears of it (WM_INITMENUPOPUP) and may rebuild it and run its
// update rules; choosing an item sends its command id to the dialog.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/window_types.h"

class CDialog;
class QMenu;
class QMenuBar;
class QAction;

// A menu's description: the items of one popup, in order. Id 0 with no
// text is a separator; an item with `popup` set opens a submenu.
struct MenuItemResource {
  int id = 0;
  std::u16string text;
  std::vector<MenuItemResource> popup;
};
struct MenuBarResource {
  struct Button {
    std::u16string label;
    std::vector<MenuItemResource> items;
  };
  std::vector<Button> buttons;
};

class CMenu {
 public:
  explicit CMenu(QMenu* menu, CDialog& owner) : m_menu(menu), m_owner(owner) {}
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  int GetMenuItemCount() const;
  // The item's command id; 0 for a separator, -1 for a submenu or a
  // position outside the menu.
  int GetMenuItemID(int position) const;
  // The submenu at the position, or none.
  CMenu* GetSubMenu(int position) const;
  std::u16string GetMenuString(int position) const;
  bool IsItemEnabled(int position) const;
  bool IsItemChecked(int position) const;

  void DeleteMenu(int position);
  void AppendMenu(int id, const std::u16string& text, bool checked = false);
  void AppendSeparator();
  CMenu* AppendPopup(const std::u16string& text);
  void EnableMenuItem(int position, bool enabled);
  void CheckMenuItem(int position, bool checked);
  // Shows the key beside the item, as its label only: the key itself is
  // the window's shortcut (CDialog::AddShortcut).
  void ShowShortcut(int position, StandardShortcut key);

  QMenu* Menu() const { return m_menu; }
  // The action at the position (for tests that choose an item), or none.
  QAction* ActionAt(int position) const;

 private:
  QMenu* m_menu;
  CDialog& m_owner;
  std::vector<std::unique_ptr<CMenu>> m_submenus;
};

// The dialog's menu bar; Create fills it from a description.
class CMenuBar {
 public:
  CMenuBar() = default;
  ~CMenuBar();
  CMenuBar(const CMenuBar&) = delete;
  CMenuBar& operator=(const CMenuBar&) = delete;

  // The menu the bar holds: one popup per button.
  CMenu* Create(CDialog& owner, int id, const MenuBarResource& resource);
  CMenu* GetMenu() { return m_menu.get(); }
  QMenuBar* Bar() const { return m_bar; }

 private:
  QMenuBar* m_bar = nullptr;
  std::unique_ptr<CMenu> m_menu;
};

// What an update rule may do to its item.
class CCmdUI {
 public:
  CCmdUI(CMenu& menu, int position) : m_menu(menu), m_position(position) {}
  void Enable(bool on = true) { m_menu.EnableMenuItem(m_position, on); }
  void SetCheck(bool on = true) { m_menu.CheckMenuItem(m_position, on); }
  int Id() const { return m_menu.GetMenuItemID(m_position); }

 private:
  CMenu& m_menu;
  int m_position;
};
