#include "framework/menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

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
  for (const MenuBarResource::Button& button : resource.buttons) {
    CMenu* popup = m_menu->AppendPopup(button.label);
    Fill(*popup, button.items);
    m_bar->addMenu(popup->Menu());
  }
  window->SetMenuBar(m_bar);
  return m_menu.get();
}
