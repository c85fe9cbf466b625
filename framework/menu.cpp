#include "framework/menu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

#include "framework/dialog.h"
#include "framework/qt_widgets.h"

namespace {

// The command id rides on the action.
int ActionId(const QAction* action) {
  if (action == nullptr) return -1;
  if (action->isSeparator()) return 0;
  if (action->menu() != nullptr) return -1;
  bool ok = false;
  const int id = action->data().toInt(&ok);
  return ok ? id : -1;
}

}  // namespace

int CMenu::GetMenuItemCount() const { return static_cast<int>(m_menu->actions().size()); }

QAction* CMenu::ActionAt(int position) const {
  const QList<QAction*> actions = m_menu->actions();
  return position >= 0 && position < actions.size() ? actions[position] : nullptr;
}

int CMenu::GetMenuItemID(int position) const { return ActionId(ActionAt(position)); }

CMenu* CMenu::GetSubMenu(int position) const {
  const QAction* action = ActionAt(position);
  if (action == nullptr || action->menu() == nullptr) return nullptr;
  for (const auto& sub : m_submenus) {
    if (sub->Menu() == action->menu()) return sub.get();
  }
  return nullptr;
}

std::u16string CMenu::GetMenuString(int position) const {
  const QAction* action = ActionAt(position);
  return action != nullptr ? FromQString(action->text()) : std::u16string();
}

bool CMenu::IsItemEnabled(int position) const {
  const QAction* action = ActionAt(position);
  return action != nullptr && action->isEnabled();
}

bool CMenu::IsItemChecked(int position) const {
  const QAction* action = ActionAt(position);
  return action != nullptr && action->isCheckable() && action->isChecked();
}

void CMenu::DeleteMenu(int position) {
  QAction* action = ActionAt(position);
  if (action == nullptr) return;
  if (action->menu() != nullptr) {
    std::erase_if(m_submenus, [&](const auto& sub) { return sub->Menu() == action->menu(); });
  }
  m_menu->removeAction(action);
  action->deleteLater();
}

void CMenu::AppendMenu(int id, const std::u16string& text, bool checked) {
  QAction* action = m_menu->addAction(ToQString(text));
  action->setData(id);
  // Only a marked item is checkable: Qt draws an empty box beside every
  // checkable item that is not checked.
  action->setCheckable(checked);
  action->setChecked(checked);
  CDialog* owner = &m_owner;
  QObject::connect(action, &QAction::triggered, m_menu, [owner, action] {
    // Qt flips a checkable item when it is chosen; its mark is the update
    // rule's to set, so the flip is undone before the command runs.
    if (action->isCheckable()) action->setChecked(!action->isChecked());
    owner->DispatchCommand(ActionId(action));
  });
}

void CMenu::AppendSeparator() { m_menu->addSeparator(); }

CMenu* CMenu::AppendPopup(const std::u16string& text) {
  auto* sub = new QMenu(ToQString(text), m_menu);
  m_menu->addMenu(sub);
  m_submenus.push_back(std::make_unique<CMenu>(sub, m_owner));
  CMenu* menu = m_submenus.back().get();
  CDialog* owner = &m_owner;
  QObject::connect(sub, &QMenu::aboutToShow, sub, [owner, menu] { owner->PopupOpening(*menu); });
  return menu;
}

void CMenu::EnableMenuItem(int position, bool enabled) {
  if (QAction* action = ActionAt(position)) action->setEnabled(enabled);
}

void CMenu::CheckMenuItem(int position, bool checked) {
  if (QAction* action = ActionAt(position)) {
    action->setCheckable(checked);
    action->setChecked(checked);
  }
}

void CMenu::ShowShortcut(int position, StandardShortcut key) {
  QAction* action = ActionAt(position);
  if (action == nullptr) return;
  // Qt draws an action's own shortcut beside it. Bound to the menu alone,
  // it never meets the window's shortcut for the same key, which would
  // make the key ambiguous and do nothing.
  action->setShortcut(ToKeySequence(key));
  action->setShortcutContext(Qt::WidgetShortcut);
}

// ------------------------------------------------------------ CMenuBar ----

namespace {

void Fill(CMenu& menu, const std::vector<MenuItemResource>& items) {
  for (const MenuItemResource& item : items) {
    if (!item.popup.empty()) {
      Fill(*menu.AppendPopup(item.text), item.popup);
    } else if (item.id == 0 && item.text.empty()) {
      menu.AppendSeparator();
    } else {
      menu.AppendMenu(item.id, item.text);
    }
  }
}

// Qt leaves the keyboard focus to the menu bar when a popup is closed with
// Escape (in the bar's keyboard mode, where letters open menus by their
// mnemonics), and to no control at all after some choices: the focus goes
// back to the window's control that had it last, once no popup is open.
void KeepFocusAcrossMenus(QMenuBar* bar, QWidget* frame, const std::vector<QMenu*>& popups) {
  auto last = std::make_shared<QPointer<QWidget>>();
  const auto isControl = [bar, frame](const QWidget* widget) {
    return widget != nullptr && widget->window() == frame && widget != bar && !bar->isAncestorOf(widget);
  };
  QObject::connect(qApp, &QApplication::focusChanged, bar, [last, isControl](QWidget*, QWidget* now) {
    if (isControl(now)) *last = now;
  });
  const auto giveBack = [last, isControl, frame] {
    if (QApplication::activePopupWidget() != nullptr) return;
    // A box or dialog above the window has the keyboard; the window gets
    // its own focus back when that goes.
    const QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != frame) return;
    if (*last == nullptr || !(*last)->isVisible() || isControl(QApplication::focusWidget())) return;
    (*last)->setFocus(Qt::OtherFocusReason);
  };
  for (QMenu* popup : popups) {
    QObject::connect(popup, &QMenu::aboutToHide, bar, [bar, giveBack] {
      // After the popup has gone and the command chosen has run.
      QTimer::singleShot(0, bar, giveBack);
    });
  }
}

}  // namespace

CMenuBar::~CMenuBar() = default;

CMenu* CMenuBar::Create(CDialog& owner, int /*id*/, const MenuBarResource& resource) {
  QWidget* frame = owner.Frame();
  if (frame == nullptr) return nullptr;
  auto* window = static_cast<DialogWindow*>(frame);
  m_bar = new QMenuBar(frame);
  // The bar's menu: a menu whose popups are the buttons' drop-downs.
  auto* root = new QMenu(m_bar);
  m_menu = std::make_unique<CMenu>(root, owner);
  std::vector<QMenu*> popups;
  for (const MenuBarResource::Button& button : resource.buttons) {
    CMenu* popup = m_menu->AppendPopup(button.label);
    Fill(*popup, button.items);
    m_bar->addMenu(popup->Menu());
    popups.push_back(popup->Menu());
  }
  KeepFocusAcrossMenus(m_bar, frame, popups);
  window->SetMenuBar(m_bar);
  return m_menu.get();
}
