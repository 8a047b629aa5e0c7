#pragma once

// What the web view's own browser behaviour may still do inside the program. Its context menu offers
// Back, Forward and Reload, and a reload (menu or key) drops the user back to the unlock screen with
// unsaved work gone; only the editing entries of an editable field stay.

#include <gdk/gdk.h>
#include <webkit2/webkit2.h>

namespace orvanta {

// Cut, copy, paste and select all: the entries an editable field keeps in its context menu.
bool keeps_context_menu_action(WebKitContextMenuAction action);

// F5, Ctrl+R and Ctrl+Shift+R (and the keyboard's own reload key): swallowed before the web view.
bool is_reload_key(guint keyval, GdkModifierType state);

// Removes every entry but those kept; true when any entry is left to show.
bool keep_editing_entries(WebKitContextMenu* menu);

} // namespace orvanta
