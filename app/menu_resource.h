// The menu bar as stored: four drop-down buttons, each with its popup.
#pragma once

#include "framework/menu.h"

// File (Quit alone until it is first opened), Edit, Prefs (Side by side and
// the Encoding submenu), Help.
const MenuBarResource& MainMenuBar();
