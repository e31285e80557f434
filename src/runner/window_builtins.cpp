/*
 * Turns script calls into calls on the window, the display device and frame pacing. A handler
 * converts its arguments with the Arg_ functions, calls into those modules and, for a getter,
 * writes the answer to result; a setter leaves result as it was handed in. No setting is stored
 * here, so apart from the fixed orientation a getter reads back what the other modules hold at
 * that moment. The table near the end ties script names to handlers and Window_Builtins hands it
 * out. Except for display_reset, the handlers read their arguments without looking at argc, so
 * they rely on the caller supplying the number given in the table.
 */
#include "runner/window_builtins.h"

#include <algorithm>
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/result_arrays.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_string.h"
#include "gfx/display_device.h"
#include "gfx/frame_pacing.h"
#include "platform/os/os_clock.h"
#include "runner/window.h"

namespace {

// Script numbers are doubles, so int answers are widened here without loss, and flags are passed
// in as 1 or 0.
void Real(RValue& result, double value) {
    RValue_FromReal(result, value);
}

// ---------------------------------------------------------------- the display

void F_DisplayGetWidth(RValue& result, CInstance*, CInstance*, int, RValue*) {
    int width = 0, height = 0;
    // One call fills both dimensions; the handler drops the one it was not asked for.
    Display_GetDesktopSize(width, height);
    Real(result, width);
}

void F_DisplayGetHeight(RValue& result, CInstance*, CInstance*, int, RValue*) {
    int width = 0, height = 0;
    Display_GetDesktopSize(width, height);
    Real(result, height);
}

void F_DisplayGetFrequency(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Real(result, Display_Pacing().refreshRate);
}

// The orientation of a desktop display never changes.
void F_DisplayGetOrientation(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Real(result, 0);
}

// (antialias level[, vsync]): the display is rebuilt with them in the next frame. Without the second
// argument the vsync setting stays as it is.
void F_DisplayReset(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    // Must come before the first read of args, which may hold nothing when no argument was given.
    if (argc < 1) return;
    // The mask keeps the low byte of the level: 4 stays 4, 256 becomes 0 and -1 becomes 255.
    Display_SetAntialias(Arg_GetInt32(args, 0) & 0xFF);
    // Without a second argument the current setting is written back, so both cases go through the
    // same setter.
    Display_SetVsync(argc >= 2 ? Arg_GetBool(args, 1) : Display_State().vsync);
    // Set after both settings are stored; the frame loop picks the countdown up, so nothing is
    // rebuilt inside the script call.
    Window_SetDisplayResetCountdown(1);
}

void F_DisplayMouseGetX(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Real(result, Display_GetCursorX());
}

void F_DisplayMouseGetY(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Real(result, Display_GetCursorY());
}

void F_DisplayMouseSet(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Display_SetCursorPos(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}

// 0: frames are paced by sleeping only; 1: pacing may wait for vertical blanks. Other values are
// ignored.
void F_DisplaySetTimingMethod(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t method = Arg_GetInt32(args, 0);
    // The stored flag is the reverse of the script's number: 0 stores true, 1 stores false, and 2
    // leaves the previous method in force.
    if (method == 0 || method == 1) Display_SetSleepTimingMethod(method == 0);
}

void F_DisplayGetTimingMethod(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // Undoes the reversal made by the setter, so a script reads back the number it set.
    Real(result, Display_Pacing().sleepTimingMethod ? 0 : 1);
}

// A negative margin counts as 0, as in the options file.
void F_DisplaySetSleepMargin(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // Clamped before it reaches the clock code: -5 is stored as 0, while 3 passes unchanged.
    Platform_SetSleepMargin(std::max(0, Arg_GetInt32(args, 0)));
}

void F_DisplayGetSleepMargin(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Real(result, Platform_GetSleepMargin());
}

// ---------------------------------------------------------------- the window

void F_WindowGetVisible(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Real(result, Window_GetVisible() ? 1 : 0);
}

void F_WindowSetFullscreen(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Window_SetFullscreen(Arg_GetBool(args, 0));
}

void F_WindowGetFullscreen(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Real(result, Window_GetFullscreen() ? 1 : 0);
}

void F_WindowSetCaption(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Window_SetCaption(Arg_GetString(args, 0));
}

void F_WindowGetCaption(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_FromText(result, Window_GetCaption().c_str());
}

void F_WindowSetCursor(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Window_SetCursor(Arg_GetInt32(args, 0));
}

void F_WindowGetCursor(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Real(result, Window_GetCursor());
}

void F_WindowSetColour(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // The cast keeps the 32 bits as they are, so a negative argument such as -1 is passed on as
    // 0xFFFFFFFF.
    Window_SetColour(static_cast<uint32_t>(Arg_GetInt32(args, 0)));
}

void F_WindowGetColour(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // A double holds any 32-bit unsigned value exactly, so a colour with its top bit set is
    // answered as a positive number.
    Real(result, static_cast<double>(Window_GetColour()));
}

// One body serves the four size limits. The setter is a template argument, which gives each
// instantiation the plain handler signature that the table stores.
template <void (*Set)(int)>
void F_WindowSetLimit(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Set(Arg_GetInt32(args, 0));
}

void F_WindowSetPosition(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Window_SetPosition(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}

void F_WindowSetSize(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Window_SetSize(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}

void F_WindowSetRectangle(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t x = Arg_GetInt32(args, 0), y = Arg_GetInt32(args, 1);
    Window_SetRectangle(x, y, Arg_GetInt32(args, 2), Arg_GetInt32(args, 3));
}

void F_WindowCenter(RValue&, CInstance*, CInstance*, int, RValue*) {
    Window_Center();
}

// Handler for the window getters that take no argument and answer an int; the getter is chosen in
// the table at compile time.
template <int (*Get)()>
void F_WindowGet(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Real(result, Get());
}

// (x1, y1, x2, y2): eight reals per monitor, the part of the rectangle on it and its own rectangle.
void F_WindowGetVisibleRects(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // Read as reals, not ints, so fractional rectangle edges reach the overlap test unrounded.
    const double x1 = Arg_GetReal(args, 0), y1 = Arg_GetReal(args, 1);
    const double x2 = Arg_GetReal(args, 2), y2 = Arg_GetReal(args, 3);
    std::vector<double> reals;
    Window_GetVisibleRects(x1, y1, x2, y2, reals);
    // The array is flat, with eight values per monitor. With two monitors it has 16 entries: the
    // second monitor's overlap is at 8 to 11 and its own rectangle at 12 to 15.
    Array_FromReals(result, static_cast<int32_t>(reals.size()), reals.data());
}

void F_WindowMouseSet(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Window_SetMousePosition(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}

// The view number goes to the getter as the script gave it; no range check is made at this level.
template <int (*Get)(int)>
void F_WindowViewMouse(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Real(result, Get(Arg_GetInt32(args, 0)));
}

// Takes no view number: it asks for the room position of mouse device 0, the fixed argument here.
template <int (*Get)(int)>
void F_WindowViewsMouse(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Real(result, Get(0));
}

// An entry holds the script name, the handler and the number of arguments. That number has to
// cover what the handler reads, except for the optional second argument of display_reset. Both
// spellings of colour share one handler, so a change to it affects the two names alike.
const BuiltinListEntry kBuiltins[] = {
    {"display_get_width", F_DisplayGetWidth, 0},
    {"display_get_height", F_DisplayGetHeight, 0},
    {"display_get_frequency", F_DisplayGetFrequency, 0},
    {"display_get_orientation", F_DisplayGetOrientation, 0},
    {"display_reset", F_DisplayReset, 1},
    {"display_mouse_get_x", F_DisplayMouseGetX, 0},
    {"display_mouse_get_y", F_DisplayMouseGetY, 0},
    {"display_mouse_set", F_DisplayMouseSet, 2},
    {"display_set_timing_method", F_DisplaySetTimingMethod, 1},
    {"display_get_timing_method", F_DisplayGetTimingMethod, 0},
    {"display_set_sleep_margin", F_DisplaySetSleepMargin, 1},
    {"display_get_sleep_margin", F_DisplayGetSleepMargin, 0},
    {"window_get_visible", F_WindowGetVisible, 0},
    {"window_set_fullscreen", F_WindowSetFullscreen, 1},
    {"window_get_fullscreen", F_WindowGetFullscreen, 0},
    {"window_set_caption", F_WindowSetCaption, 1},
    {"window_get_caption", F_WindowGetCaption, 0},
    {"window_set_cursor", F_WindowSetCursor, 1},
    {"window_get_cursor", F_WindowGetCursor, 0},
    {"window_set_color", F_WindowSetColour, 1},
    {"window_set_colour", F_WindowSetColour, 1},
    {"window_get_color", F_WindowGetColour, 0},
    {"window_get_colour", F_WindowGetColour, 0},
    {"window_set_min_width", F_WindowSetLimit<Window_SetMinWidth>, 1},
    {"window_set_max_width", F_WindowSetLimit<Window_SetMaxWidth>, 1},
    {"window_set_min_height", F_WindowSetLimit<Window_SetMinHeight>, 1},
    {"window_set_max_height", F_WindowSetLimit<Window_SetMaxHeight>, 1},
    {"window_set_position", F_WindowSetPosition, 2},
    {"window_set_size", F_WindowSetSize, 2},
    {"window_set_rectangle", F_WindowSetRectangle, 4},
    {"window_center", F_WindowCenter, 0},
    {"window_get_x", F_WindowGet<Window_GetX>, 0},
    {"window_get_y", F_WindowGet<Window_GetY>, 0},
    {"window_get_width", F_WindowGet<Window_GetClientWidth>, 0},
    {"window_get_height", F_WindowGet<Window_GetClientHeight>, 0},
    {"window_get_visible_rects", F_WindowGetVisibleRects, 4},
    {"window_mouse_get_x", F_WindowGet<Window_GetMouseX>, 0},
    {"window_mouse_get_y", F_WindowGet<Window_GetMouseY>, 0},
    {"window_mouse_set", F_WindowMouseSet, 2},
    {"window_view_mouse_get_x", F_WindowViewMouse<Window_ViewMouseX>, 1},
    {"window_view_mouse_get_y", F_WindowViewMouse<Window_ViewMouseY>, 1},
    {"window_views_mouse_get_x", F_WindowViewsMouse<Mouse_GetRoomX>, 0},
    {"window_views_mouse_get_y", F_WindowViewsMouse<Mouse_GetRoomY>, 0},
};

}  // namespace

// The count is worked out from the table's size, so adding a row needs no other change; count must
// not be null.
const BuiltinListEntry* Window_Builtins(int* count) {
    *count = static_cast<int>(sizeof kBuiltins / sizeof kBuiltins[0]);
    // The table has static storage, so the pointer stays valid for the whole run and the caller
    // must not free it.
    return kBuiltins;
}
