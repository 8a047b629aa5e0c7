/*
 * Decides which of WebKit's menu entries stay and which keys count as a reload; the menu filter
 * edits the menu in place, asking the action predicate about each entry.
 */
#include "shell/page_input.hpp"

#include <gdk/gdkkeysyms.h>

namespace orvanta {

bool keeps_context_menu_action(WebKitContextMenuAction action)
{
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        return true;
    default:
        return false;
    }
}

bool is_reload_key(guint keyval, GdkModifierType state)
{
    if (keyval == GDK_KEY_F5 || keyval == GDK_KEY_Reload)
        return true;
    // Shift or Caps Lock turns the key value into R, so both cases are tested.
    return (state & GDK_CONTROL_MASK) != 0 && (keyval == GDK_KEY_r || keyval == GDK_KEY_R);
}

bool keep_editing_entries(WebKitContextMenu* menu)
{
    // Removed from the end, so the positions still to look at do not move.
    for (guint position = webkit_context_menu_get_n_items(menu); position > 0; --position) {
        // The counter runs from the item count down to 1, so the unsigned value never wraps.
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, position - 1);
        if (!keeps_context_menu_action(webkit_context_menu_item_get_stock_action(item)))
            webkit_context_menu_remove(menu, item);
    }
    return webkit_context_menu_get_n_items(menu) > 0;
}

} // namespace orvanta
