/*
 * Checks two filters on user input to a page: which WebKit context menu entries an editable field
 * keeps, and which key presses count as a reload. Both are called with bare enum and key values,
 * so the tables need no window.
 */
#include "shell/page_input.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

using namespace orvanta;

TEST(PageInput, AnEditableFieldKeepsOnlyItsEditingEntries)
{
    struct Case {
        WebKitContextMenuAction action;
        bool kept;
    };
    // Only the four editing actions stay. Input methods and custom entries are dropped along with
    // navigation, inspection and downloads.
    Case const cases[] = {
        {WEBKIT_CONTEXT_MENU_ACTION_CUT, true},
        {WEBKIT_CONTEXT_MENU_ACTION_COPY, true},
        {WEBKIT_CONTEXT_MENU_ACTION_PASTE, true},
        {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, true},
        {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, false},
        {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, false},
        {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, false},
        {WEBKIT_CONTEXT_MENU_ACTION_STOP, false},
        {WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, false},
        {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, false},
        {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, false},
        {WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, false},
        {WEBKIT_CONTEXT_MENU_ACTION_CUSTOM, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.action));
        EXPECT_EQ(keeps_context_menu_action(c.action), c.kept);
    }
}

TEST(PageInput, TheReloadKeysAreSwallowedAndTheirNeighboursAreNot)
{
    auto const none = static_cast<GdkModifierType>(0);
    auto const ctrl = GDK_CONTROL_MASK;
    // Combining two masks gives an integer in C++, so the result has to be cast back to the enum.
    auto const ctrl_shift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    struct Case {
        char const* name;
        guint keyval;
        GdkModifierType state;
        bool reload;
    };
    // Shift or Caps Lock turns GDK_KEY_r into GDK_KEY_R, so both values must count when Control is
    // down. Caps Lock also adds its own bit to the state, so comparing the state with Control
    // alone would miss that case. Without Control both letters must pass, or they could not be
    // typed.
    Case const cases[] = {
        {"F5", GDK_KEY_F5, none, true},
        {"Ctrl+F5", GDK_KEY_F5, ctrl, true},
        {"Ctrl+R", GDK_KEY_r, ctrl, true},
        {"Ctrl+Shift+R", GDK_KEY_R, ctrl_shift, true},
        {"Ctrl+R with Caps Lock", GDK_KEY_R, static_cast<GdkModifierType>(ctrl | GDK_LOCK_MASK), true},
        {"the reload key", GDK_KEY_Reload, none, true},
        {"r typed in a field", GDK_KEY_r, none, false},
        {"R typed in a field", GDK_KEY_R, GDK_SHIFT_MASK, false},
        {"Ctrl+A", GDK_KEY_a, ctrl, false},
        {"Ctrl+C", GDK_KEY_c, ctrl, false},
        {"F4", GDK_KEY_F4, none, false},
        {"F6", GDK_KEY_F6, none, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_reload_key(c.keyval, c.state), c.reload);
    }
}
