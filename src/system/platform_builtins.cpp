// The platform services built-ins ("Tamber.." group): questions to the operating system, the window
// and the display, opening URLs, virtual keys, the GUI layer's size, the application surface
// switches, input recording and playback, and the fixed answers of the console and online-service
// calls this desktop runner has no use for. The work behind them is in platform_services.cpp; the
// list below registers all 518 names in their order.
#include <cmath>
#include <string>

#include "collections/builtin_args.h"
#include "collections/collections_entry.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_list.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "core/runtime/result_arrays.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "draw/gui_layer.h"
#include "files/async_request.h"
#include "files/digest_builtins.h"
#include "files/load_save.h"
#include "input/input_host.h"
#include "input/input_recording.h"
#include "input/io_input.h"
#include "input/virtual_keys.h"
#include "net/network_state.h"
#include "platform/os/os_clock.h"
#include "platform/os/os_info.h"
#include "system/platform_services.h"
#include "system/system_entry.h"
#include "system/video_services.h"

namespace {

// ------------------------------------------------------------------ helpers

void ReturnReal(RValue& result, double value) {
    // The old value is released before the number overwrites the slot. That lets one call answer
    // more than once: F_UrlOpen writes 0 first and later replaces it with the outcome, and
    // F_VideoDraw writes 0 before it builds its array.
    RValue_Release(result);
    RValue_FromReal(result, value);
}

// Answers a text. It is handed on as a C string, so a zero byte inside the text would end it
// early. Unlike ReturnReal there is no separate release here; the slot goes to RValue_AssignText
// as it is.
void ReturnText(RValue& result, const std::string& text) {
    RValue_AssignText(result, text.c_str());
}

// Accepts the device numbers 0 to kInputDevices - 1. The raw position and GUI position calls ask
// this before they use the number; the button and room position calls pass theirs on to the input
// code unchecked.
bool IsDevice(int32_t device) {
    return device >= 0 && device < kInputDevices;
}

// ------------------------------------------------------------------ virtual keys

void F_VirtualKeyAdd(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The arguments are read through PaddedArgs, so the fixed indices 0 to 4 need no comparison
    // with argc here. The same pattern serves the other built-ins of this group that have a fixed
    // argument list.
    PaddedArgs<5> a(argc, args);
    const int32_t x = Arg_GetInt32(a.args, 0), y = Arg_GetInt32(a.args, 1);
    const int32_t width = Arg_GetInt32(a.args, 2), height = Arg_GetInt32(a.args, 3);
    const int32_t key = Arg_GetInt32(a.args, 4);
    // The number VirtualKeys_Add returns goes back to the script as a real, like every other
    // numeric answer made through ReturnReal.
    ReturnReal(result, VirtualKeys_Add(x, y, width, height, key));
}

// The key a handle names, or null after raising the handle error.
VirtualKey* KeyOfHandle(int argc, RValue* args) {
    // Shared first step of the delete, show and hide calls, so all three reject a bad handle in
    // the same way and with the same message.
    PaddedArgs<1> a(argc, args);
    const int32_t handle = Arg_GetInt32(a.args, 0);
    // This check has to come before the table access below, which subtracts 1 from the handle: a
    // handle of 0 would otherwise address the entry before the table.
    if (!VirtualKeys_ValidHandle(handle)) {
        // The null returned after the error is what stops the callers; each of them tests the
        // pointer and does nothing more when it is null.
        Error_Raise("Illegal virtual key handle");
        return nullptr;
    }
    // Handles count from 1 and table entries from 0, so handle 1 is entry 0 and handle 5 is entry
    // 4. The pointer leads into the shared table itself, so a change made through it changes the
    // live key.
    return &VirtualKey_Table()[handle - 1];
}

// Deletes by the index stored in the entry, not by the handle the script passed. The result slot
// is not written, so the call gives no answer of its own; the same holds for show and hide.
void F_VirtualKeyDelete(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (VirtualKey* key = KeyOfHandle(argc, args)) VirtualKey_Delete(key->index);
}
// Sets the one shown bit and leaves the key's other flags as they were, so showing a key that is
// already shown changes nothing.
void F_VirtualKeyShow(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (VirtualKey* key = KeyOfHandle(argc, args)) key->flags |= kVirtualKeyShown;
}
// Clears the shown bit and keeps the others. The ~ operator works on a promoted int, so the mask
// is cut back to 16 bits to match the flags field. The key stays in the table and can be shown
// again with the same handle.
void F_VirtualKeyHide(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (VirtualKey* key = KeyOfHandle(argc, args)) key->flags &= static_cast<uint16_t>(~kVirtualKeyShown);
}

// ------------------------------------------------------------------ application surface, GUI, display

void F_ApplicationSurfaceEnable(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    // The switch is a real compared with 0.5: 1 turns the surface on, while 0, 0.5 itself and any
    // negative number turn it off.
    AppSurface_SetEnabled(Arg_GetReal(a.args, 0) > 0.5);
}
// Asks the surface code for the current setting on each call; no copy of it is kept here that
// could fall out of step with F_ApplicationSurfaceEnable.
void F_ApplicationSurfaceIsEnabled(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnReal(result, AppSurface_Enabled() ? 1.0 : 0.0);
}
void F_ApplicationSurfaceDrawEnable(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    // Same 0.5 threshold as F_ApplicationSurfaceEnable, but a separate setting: this one governs
    // the automatic drawing, so the surface can be enabled while its drawing is left to the
    // script.
    AppSurface_SetAutoDraw(Arg_GetReal(a.args, 0) > 0.5);
}
void F_ApplicationGetPosition(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // The four numbers start at 0, so the script gets an array of four zeros if the routine called
    // below leaves them unwritten.
    int32_t rect[4] = {0, 0, 0, 0};
    // An installed hook takes precedence over the computed rectangle. Without one, the rectangle
    // is worked out from the window size at the moment of the call, so the answer can change when
    // the window is resized.
    if (PlatformServices_Hooks().applicationSurfaceRect != nullptr)
        PlatformServices_Hooks().applicationSurfaceRect(rect);
    else
        AppSurface_WindowRect(GR_WindowWidth(), GR_WindowHeight(), rect);
    // The script receives four reals in the order of rect. Both branches above must therefore fill
    // rect in the same layout.
    Array_FromReals(result, {double(rect[0]), double(rect[1]), double(rect[2]), double(rect[3])});
}

void F_DisplaySetGuiSize(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    // Both sizes are converted to whole numbers and passed on without a range check here; limits,
    // if needed, belong in GUI_SetSize. The answer is 0 whatever size was asked for.
    GUI_SetSize(Arg_GetInt32(a.args, 0), Arg_GetInt32(a.args, 1));
    ReturnReal(result, 0);
}

// Maximise with scales 1 and automatic offsets, then the scales and offsets the call passed (up to
// four, each only when given); (-1, -1) alone keeps the defaults.
void F_DisplaySetGuiMaximise(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    // The two offsets start as a marker and not as 0, so that GUI_SetMaximise can tell an offset
    // left out from an offset of 0 that the script asked for.
    float values[4] = {1.0f, 1.0f, kGuiOffsetNotGiven, kGuiOffsetNotGiven};
    // argc is compared first, so args[1] is not read when fewer than two arguments came. The count
    // must be exactly 2: a call with (-1, -1, 0, 0) is not the default form, and its -1 values are
    // taken as scales.
    const bool defaults = argc == 2 && Arg_GetReal(args, 0) == -1 && Arg_GetReal(args, 1) == -1;
    // The arguments are read directly, without padding, because argc itself says which ones were
    // given. One argument of 2 yields scales 2 and 1 with both offsets automatic; (2, 2, 10) sets
    // the first offset and leaves the second automatic. The limit of 4 keeps extra arguments from
    // writing past the end of values.
    if (!defaults)
        for (int i = 0; i < argc && i < 4; ++i) values[i] = Arg_GetFloat(args, i);
    // All four values are passed each time, so a call that leaves some out resets those to the
    // defaults and does not keep what an earlier call had set.
    GUI_SetMaximise(values[0], values[1], values[2], values[3]);
}

// The width comes from the GUI layer, not from the arguments of the last display_set_gui_size
// call, so it also covers a size that was set by maximising or never set by the script.
void F_DisplayGetGuiWidth(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnReal(result, GUI_DisplayWidth());
}
void F_DisplayGetGuiHeight(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnReal(result, GUI_DisplayHeight());
}
// The horizontal and vertical densities are queried separately, since a display may report
// different values for the two directions.
void F_DisplayGetDpiX(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnReal(result, Display_GetDpiX());
}
void F_DisplayGetDpiY(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnReal(result, Display_GetDpiY());
}

// A device's position in GUI units: x (index 0) or y (1); any other device leaves the result alone.
void DeviceToGui(RValue& result, int argc, RValue* args, int axis) {
    // One body for both axes; the two built-ins below differ only in the axis they pass, which
    // must be 0 or 1 because it indexes gui without a check.
    PaddedArgs<1> a(argc, args);
    const int32_t device = Arg_GetInt32(a.args, 0);
    // Returns before the result is touched, so the slot keeps what the caller had put there. The
    // raw position calls differ: they answer 0 for such a device.
    if (!IsDevice(device)) return;
    double gui[2] = {0, 0};
    // Both coordinates go through the conversion even though one is answered, because the
    // conversion takes a point and writes a point. It starts from the raw window position and not
    // from the room position that device_mouse_x reports.
    GUI_WindowToGuiFloored(Input_GetDeviceRawX(device), Input_GetDeviceRawY(device), gui[0], gui[1]);
    ReturnReal(result, gui[axis]);
}
// The result is passed through untouched, so the early return in DeviceToGui for an unknown device
// shows through to the script.
void F_DeviceMouseXToGui(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    DeviceToGui(result, argc, args, 0);
}
void F_DeviceMouseYToGui(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    DeviceToGui(result, argc, args, 1);
}

// ------------------------------------------------------------------ devices

void F_DeviceMouseRawX(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    const int32_t device = Arg_GetInt32(a.args, 0);
    // A device outside the range answers 0, which a script cannot tell from a pointer that really
    // is at 0. The range check also keeps the bad number from reaching the input code.
    ReturnReal(result, IsDevice(device) ? Input_GetDeviceRawX(device) : 0);
}
void F_DeviceMouseRawY(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    const int32_t device = Arg_GetInt32(a.args, 0);
    // Follows the same rule as the x call; the two should be changed together so that a bad device
    // gives the point 0, 0 and not a mix.
    ReturnReal(result, IsDevice(device) ? Input_GetDeviceRawY(device) : 0);
}

// Common body of the down, pressed and released calls. The test arrives as a function pointer, so
// its signature must stay the same for all three mouse tests. Neither the device nor the button is
// checked for range here; both go to the test as given, and its yes or no becomes 1 or 0.
void DeviceButton(RValue& result, int argc, RValue* args, bool (*test)(int device, int button)) {
    PaddedArgs<2> a(argc, args);
    const int32_t device = Arg_GetInt32(a.args, 0);
    const int32_t button = Arg_GetInt32(a.args, 1);
    ReturnReal(result, test(device, button) ? 1.0 : 0.0);
}
// Asks whether the button is held now. The two calls after it pass the tests for the press and the
// release instead, and everything else about them is the same.
void F_DeviceMouseCheckButton(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    DeviceButton(result, argc, args, Mouse_TestButtonDown);
}
void F_DeviceMouseCheckButtonPressed(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    DeviceButton(result, argc, args, Mouse_TestButtonPressed);
}
void F_DeviceMouseCheckButtonReleased(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    DeviceButton(result, argc, args, Mouse_TestButtonReleased);
}

void F_DeviceMouseX(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    // The coordinates start at 0, so the answer is 0 if the position routine writes nothing for
    // the device number.
    int x = 0, y = 0;
    // The device number goes on without the IsDevice check that the raw calls make, so dealing
    // with an unknown device is left to this routine.
    Input_DeviceRoomPosition(Arg_GetInt32(a.args, 0), x, y);
    ReturnReal(result, x);
}
void F_DeviceMouseY(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    // The full point is fetched again for y. The x and y built-ins share no stored position, so
    // each reflects the input state at its own call.
    int x = 0, y = 0;
    Input_DeviceRoomPosition(Arg_GetInt32(a.args, 0), x, y);
    ReturnReal(result, y);
}

// Nothing on this runner reports tilt or an on-screen keypad: the stored values stay 0.
void F_ReturnRealZero(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // The arguments are ignored, so this also serves os_lock_orientation, which is registered with
    // one argument and has no effect here.
    ReturnReal(result, 0);
}

// ------------------------------------------------------------------ operating system and runner

void F_OsGetConfig(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // Answers the name of the configuration the runner is using; the script cannot change it
    // through this group.
    ReturnText(result, Runner_ConfigName());
}

void F_OsGetInfo(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // Each call makes its own request for a map and answers its number. Nothing in this routine
    // destroys the map, so it outlives the call and a script that asks repeatedly should keep the
    // number.
    const int32_t map = OS_CreateInfoMap();
    DsMap_AddString(map, "udid", OS_GameUdid().c_str());
    // A fixed 1, not a measurement: it has to be changed by hand if the runner is ever built for a
    // 32-bit target.
    DsMap_AddReal(map, "is64bit", 1);
    ReturnReal(result, map);
}

// Language and region are two separate answers, each a text from the operating system layer; a
// script that wants a full locale has to join them itself.
void F_OsGetLanguage(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnText(result, OS_GetLanguageName());
}
void F_OsGetRegion(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnText(result, OS_GetRegionName());
}

void F_OsIsPaused(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // The hook is tested for null before it is called, and && stops there when it is absent. A
    // runner without the hook therefore reports that it is not paused.
    const bool paused = PlatformServices_Hooks().paused != nullptr && PlatformServices_Hooks().paused();
    ReturnReal(result, paused ? 1.0 : 0.0);
}

void F_OsIsNetworkConnected(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // False is stored before the argument is looked at, so the error path below leaves a defined
    // answer and not the slot's old value.
    RValue_Release(result);
    RValue_FromBool(result, 0);
    // The argument is optional, so argc is checked by hand, and a call without it counts as mode
    // 1. The table lists this name with 0 arguments although one is accepted.
    const int32_t mode = argc >= 1 ? Arg_GetInt32(args, 0) : 1;
    // Modes 0 to 3 pass, and -1 or 4 raises the error. The mode is used for nothing else: all four
    // accepted values lead to the same state query below.
    if (mode < 0 || mode > 3) {
        Error_Raise("os_is_network_connected called with unsupported attempt_connection parameter (%d)", mode);
        return;
    }
    // State 2 alone counts as connected; every other state answers false. The slot holds the plain
    // false stored above, so it is simply overwritten without a second release.
    RValue_FromBool(result, Network_GetConnectedState() == 2 ? 1 : 0);
}

void F_WindowHasFocus(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // As with F_OsIsPaused, a missing hook means no: without it the window is reported as not
    // having the focus.
    const bool focus = PlatformServices_Hooks().windowHasFocus != nullptr && PlatformServices_Hooks().windowHasFocus();
    ReturnReal(result, focus ? 1.0 : 0.0);
}

// Bound to code_is_compiled, which therefore answers 1 without any check being made.
void F_ReturnRealOne(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnReal(result, 1);
}

void F_GetTimer(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // The count of microseconds becomes a double, which holds whole numbers exactly up to
    // 9,007,199,254,740,992. At one count per microsecond that is about 285 years, so no precision
    // is lost in practice. Scripts should use differences between two readings.
    ReturnReal(result, static_cast<double>(Platform_TimeMicros()));
}

// The argument is converted and the value dropped, so no power setting changes. The result slot is
// left unwritten.
void F_OsPowersaveEnable(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    Arg_GetBool(a.args, 0);
}
// Both flags are converted and dropped and the answer is 0; the orientation of a desktop window is
// not locked by this call.
void F_OsSetOrientationLock(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    Arg_GetBool(a.args, 0);
    Arg_GetBool(a.args, 1);
    ReturnReal(result, 0);
}

// ------------------------------------------------------------------ URLs

void F_UrlOpen(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The answer starts as 0, so each error return below leaves 0. It is replaced only when one of
    // the two Platform_OpenUrl calls is reached.
    ReturnReal(result, 0);
    // The count must be exactly 1 and is checked before args[0] is read. F_UrlOpenExt cuts its own
    // count down to 1 in order to pass this test.
    if (argc != 1) {
        Error_Raise("Illegal argument count");
        return;
    }
    // The kind itself is tested and nothing is converted, so a number is an error even though it
    // has a text form.
    if (RValue_Kind(args[0]) != VALUE_STRING) {
        Error_Raise("Illegal argument type");
        return;
    }
    const std::string url = RValue_TextOrEmpty(args[0]);
    UrlKind kind = Url_Classify(url);
    // A text classified as a game file is not opened as it stands. It is first looked up, and the
    // URL is then built from the path that was found, so the script can name a file without
    // knowing where it lies on disk.
    if (kind == UrlKind::GameFile) {
        bool found = false;
        // The lookup gives two answers that must be kept apart. Not found raises the missing
        // protocol error, while found with an empty path falls through to the unsupported protocol
        // error further down.
        const std::string path = GameFile_Locate(url.c_str(), &found);
        if (!found) {
            Error_Raise(
                "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or "
                "included file.");
            return;
        }
        if (!path.empty()) {
            // The path goes through Url_FromFilePath and not Url_Normalise, because it is a file
            // path at this point and not yet a URL. This branch returns at once so that the
            // original text is not opened as well.
            ReturnReal(result, Platform_OpenUrl(Url_FromFilePath(path)));
            return;
        }
        // A copy the sandbox would not map: the text is not a URL of a scheme the desktop may open.
        kind = UrlKind::Unsupported;
    }
    // Reached in two ways: the classifier refused the scheme, or the branch above changed the kind
    // after an empty path. Both end with the same error and an answer of 0.
    if (kind == UrlKind::Unsupported) {
        Error_Raise("Requested URI protocol is not supported.");
        return;
    }
    // Only texts that are neither game files nor unsupported arrive here. The normalised form is
    // what gets opened, and the number the platform call returns is the script's answer.
    ReturnReal(result, Platform_OpenUrl(Url_Normalise(url)));
}

// The first argument alone goes to url_open (a call without one gets its count error).
void F_UrlOpenExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    // Three arguments become 1 and two become 1, but 0 stays 0, so an empty call still fails the
    // count check in F_UrlOpen. The target and option arguments are dropped without being read.
    F_UrlOpen(result, self, other, argc > 1 ? 1 : argc, args);
}

// A desktop runner is not served from a web page, so the answer is a fixed text that no setting
// changes.
void F_UrlGetDomain(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnText(result, "localhost");
}

// ------------------------------------------------------------------ cloud, analytics, shop

// cloud_file_save and cloud_string_save share their checks: two arguments, at least one a string.
bool CloudArgumentsSound(RValue& result, int argc, RValue* args) {
    // Stored before the checks, so a rejected save answers 0. The callers also rely on it:
    // F_CloudFileSave returns early on a missing file without writing the result again.
    ReturnReal(result, 0);
    // The count is checked first because the kind test below reads both args[0] and args[1] with
    // no padding.
    if (argc != 2) {
        Error_Raise("Illegal argument count");
        return false;
    }
    // The && means that the call is refused when both arguments are something other than strings.
    // With (\"save.dat\", 5) one string is enough and the check passes.
    if (RValue_Kind(args[0]) != VALUE_STRING && RValue_Kind(args[1]) != VALUE_STRING) {
        Error_Raise("Illegal argument type");
        return false;
    }
    return true;
}

// Nothing is stored: the file is read (as a cloud upload would read it) and the request id that an
// upload would have taken is answered, without taking it.
void F_CloudFileSave(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The shared check has already raised the error and stored the 0 when it answers false, so
    // nothing is left to do here.
    if (!CloudArgumentsSound(result, argc, args)) return;
    const char* name = Arg_GetString(args, 0);
    bool found = false;
    // The name is resolved through the same lookup as url_open uses for game files, so both
    // built-ins find a given name in the same place.
    const std::string path = GameFile_Locate(name, &found);
    if (!found) {
        // A missing file is reported on the debug console and not raised as a script error, so the
        // game runs on and sees the answer 0. This message shows the name the script gave; the one
        // below shows the resolved path, which tells the two failures apart in a log.
        DebugConsole().Output("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    // The content is not looked at. The read serves to find out whether the file can be opened and
    // read, which decides between the answer 0 and a request id.
    uint8_t* data = LoadSave_ReadWholeFile(path.c_str(), nullptr);
    if (data == nullptr) {
        DebugConsole().Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return;
    }
    // The description is converted and dropped; it takes no part in the answer.
    Arg_GetString(args, 1);
    // The buffer belongs to this routine once it has been read, and must go back to the memory
    // manager it came from. The early returns above happen before a buffer exists, so this is the
    // one place that has to free it.
    MemoryManager_Deallocate(data);
    ReturnReal(result, AsyncRequest_NextId());
}

void F_CloudStringSave(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!CloudArgumentsSound(result, argc, args)) return;
    // Both texts are converted and dropped. With no file to find or read, any call that passes the
    // argument check gets a request id.
    Arg_GetString(args, 0);
    Arg_GetString(args, 1);
    ReturnReal(result, AsyncRequest_NextId());
}

// Takes no arguments, so there is nothing to check and no path that answers 0. No synchronising is
// started here, and the number answered does not stand for a running request.
void F_CloudSynchronise(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnReal(result, AsyncRequest_NextId());
}

void F_AnalyticsEvent(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    // The event name is converted and dropped, and nothing is sent. The result slot is not
    // written.
    Arg_GetString(a.args, 0);
}

// The event, then key and value pairs: a key must be a string and a value a real (of the real kind
// itself). An odd last argument is never looked at.
void F_AnalyticsEventExt(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    // Just the event name is read through the padding, so a call without arguments gets past this
    // step. The pairs below are read from args itself, and their count is derived from argc so
    // that they stay within it.
    PaddedArgs<1> a(argc, args);
    Arg_GetString(a.args, 0);
    // Faults are collected in a flag so that the loop looks at every pair and the error is raised
    // once at the end, however many pairs are wrong.
    bool malformed = false;
    if (argc >= 3) {
        // The event name is taken off and the rest halved, rounding down. With argc 3 there is one
        // pair; with argc 6 there are 5 / 2 = 2 pairs, in args[1] to args[4], and args[5] is left
        // over.
        const int pairs = (argc - 1) / 2;
        for (int i = 0; i < pairs; ++i) {
            // Pair i starts at 1 + 2 * i, after the event name: pair 0 is args[1] and args[2],
            // pair 1 is args[3] and args[4].
            const RValue& key = args[1 + 2 * i];
            const RValue& value = args[2 + 2 * i];
            if (RValue_Kind(key) == VALUE_STRING && RValue_Kind(value) == VALUE_REAL) {
                // Key and value are fetched and dropped, since a well-formed pair has no effect
                // beyond passing the check.
                RValue_TextOrEmpty(key);
                RValue_GetReal(value);
            } else {
                malformed = true;
            }
        }
    }
    // Raised after the loop. The message names neither the position nor the number of the bad
    // pairs.
    if (malformed) Error_Raise("malformed analytics parameter must be string, number pair");
}

void F_ShopLeaveRating(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<4> a(argc, args);
    // The four texts are converted from the last to the first and dropped; no rating dialog is
    // opened. Padding covers the ones a call leaves out.
    for (int i = 3; i >= 0; --i) Arg_GetString(a.args, i);
}

// ------------------------------------------------------------------ runtime and extensions

void F_CvxReleaseMode(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    // The sense is turned round twice: an argument of 1 gives validation false and so release mode
    // on, and 0 gives validation true and release mode off. Exactly 0.5 counts as release mode
    // here, whereas the surface switches above treat 0.5 as off.
    const bool validation = Arg_GetReal(a.args, 0) < 0.5;
    // Without the hook the call has no effect and raises no error. The hook expects release mode,
    // hence the negation.
    if (PlatformServices_Hooks().setReleaseMode != nullptr) PlatformServices_Hooks().setReleaseMode(!validation);
}

// The text counterpart of extension_stubfunc_real, which stands in the list of names that answer
// 0: each stub has to return the kind of value its name promises.
void F_ExtensionStubfuncString(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnText(result, "");
}

// ------------------------------------------------------------------ input recording and playback

void F_HdqRecordInputPlayback(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    // The argument goes to the recorder as a whole number, so a fraction in it does not reach the
    // recorder.
    InputRecorder_StartRecording(Arg_GetInt32(a.args, 0));
}
void F_HdqSaveInputPlayback(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    // Saving is a separate step from recording, so a script first calls hdq_record_input_playback
    // and then this one with the file name. No outcome is reported to the script.
    InputRecorder_Save(Arg_GetString(a.args, 0));
}
// Playback starts only from a recording that loaded: a failed load must not replay an older one.
void F_HdqInputPlayback(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    // Load and start belong to one built-in, so a script cannot start playback without naming a
    // recording. A load that fails passes silently here.
    if (InputRecorder_Load(Arg_GetString(a.args, 0))) InputRecorder_StartPlayback();
}

// ------------------------------------------------------------------ video playback

void F_VideoOpen(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    // The answer is fixed before the video is touched, so it is 0 whether or not the video opens.
    // A script has to ask video_get_status for the state.
    ReturnReal(result, 0);
    Video_Open(Arg_GetString(a.args, 0));
}
// Like the other video commands that change playback, this answers 0 and says nothing about the
// outcome.
void F_VideoClose(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnReal(result, 0);
    Video_Close();
}
void F_VideoDraw(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // A plain 0 first, then the array that replaces it. The slot therefore holds a defined value
    // while Video_Draw runs.
    ReturnReal(result, 0);
    // The array starts without values, so Video_Draw has to fill all three numbers on every path,
    // also when no video is open. They are passed to the script in the same order.
    double out[3];
    Video_Draw(out);
    Array_FromReals(result, 3, out);
}
void F_VideoSetVolume(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    ReturnReal(result, 0);
    // The volume is passed on as given. No clamping happens here, so any limit has to be applied
    // in Video_SetVolume.
    Video_SetVolume(Arg_GetReal(a.args, 0));
}
// Pause and resume are two separate commands and not one toggle, so the script has to know which
// one it wants.
void F_VideoPause(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnReal(result, 0);
    Video_Pause();
}
void F_VideoResume(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnReal(result, 0);
    Video_Resume();
}
void F_VideoEnableLoop(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    ReturnReal(result, 0);
    // The same 0.5 threshold as the surface switches: 1 turns looping on, 0 and 0.5 turn it off.
    Video_EnableLoop(Arg_GetReal(a.args, 0) > 0.5);
}
void F_VideoSeekTo(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    ReturnReal(result, 0);
    // The position is passed on as a real with no check against the duration or for a negative
    // number. The call answers 0, so a script that wants to know where playback stands has to ask
    // video_get_position.
    Video_SeekTo(Arg_GetReal(a.args, 0));
}
// The query calls write the result once, straight from the video code, and change nothing. The
// commands above work the other way round: they act and answer a fixed 0.
void F_VideoGetDuration(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnReal(result, Video_GetDuration());
}
void F_VideoGetPosition(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnReal(result, Video_GetPosition());
}
void F_VideoGetStatus(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnReal(result, Video_GetStatus());
}
// A fixed 0 that does not consult the video code, so it is the same for every video and when none
// is open.
void F_VideoGetFormat(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnReal(result, 0);
}
void F_VideoIsLooping(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // The yes or no becomes 1 or 0, the same values that video_enable_loop accepts, so an answer
    // can be passed back to it unchanged.
    ReturnReal(result, Video_IsLooping() ? 1 : 0);
}
void F_VideoGetVolume(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnReal(result, Video_GetVolume());
}

// ------------------------------------------------------------------ fixed answers

void F_ReturnMinusOne(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // Serves Tamber_GetDevice and every name in kAnswerMinusOne. It does not read args, which lets
    // it be registered for any number of arguments.
    ReturnReal(result, -1);
}

// Each entry holds the script name, the routine and the argument count. Several names may share a
// routine, such as an older name and its Tamber_ form, so a change to the routine reaches both.
// The count need not match what the routine reads: display_set_gui_maximise lists 2 and takes up
// to four. An entry without a routine gets one in PlatformServices_RegisterFunctions. Registration
// follows this order, so new names should not be slipped in between.
const BuiltinListEntry kPlatformServices[] = {
    // virtual keys
    {"virtual_key_add", F_VirtualKeyAdd, 5},
    {"Tamber_AddVirtualKey", F_VirtualKeyAdd, 5},
    {"virtual_key_delete", F_VirtualKeyDelete, 1},
    {"Tamber_DeleteVirtualKey", F_VirtualKeyDelete, 1},
    {"virtual_key_show", F_VirtualKeyShow, 1},
    {"Tamber_ShowVirtualKey", F_VirtualKeyShow, 1},
    {"virtual_key_hide", F_VirtualKeyHide, 1},
    {"Tamber_HideVirtualKey", F_VirtualKeyHide, 1},
    // application surface, GUI layer and display
    {"application_surface_enable", F_ApplicationSurfaceEnable, 1},
    {"application_surface_is_enabled", F_ApplicationSurfaceIsEnabled, 0},
    {"application_surface_draw_enable", F_ApplicationSurfaceDrawEnable, 1},
    {"application_get_position", F_ApplicationGetPosition, 0},
    {"display_set_gui_size", F_DisplaySetGuiSize, 2},
    {"display_set_gui_maximise", F_DisplaySetGuiMaximise, 2},
    {"display_set_gui_maximize", F_DisplaySetGuiMaximise, 2},
    {"display_get_gui_width", F_DisplayGetGuiWidth, 0},
    {"display_get_gui_height", F_DisplayGetGuiHeight, 0},
    {"display_get_dpi_x", F_DisplayGetDpiX, 0},
    {"display_get_dpi_y", F_DisplayGetDpiY, 0},
    {"device_mouse_x_to_gui", F_DeviceMouseXToGui, 1},
    {"device_mouse_y_to_gui", F_DeviceMouseYToGui, 1},
    // devices
    {"device_mouse_raw_x", F_DeviceMouseRawX, 1},
    {"Tamber_MouseXRaw", F_DeviceMouseRawX, 1},
    {"device_mouse_raw_y", F_DeviceMouseRawY, 1},
    {"Tamber_MouseYRaw", F_DeviceMouseRawY, 1},
    {"device_mouse_check_button", F_DeviceMouseCheckButton, 2},
    {"Tamber_MouseCheckButton", F_DeviceMouseCheckButton, 2},
    {"device_mouse_check_button_pressed", F_DeviceMouseCheckButtonPressed, 2},
    {"Tamber_MouseCheckButtonPressed", F_DeviceMouseCheckButtonPressed, 2},
    {"device_mouse_check_button_released", F_DeviceMouseCheckButtonReleased, 2},
    {"Tamber_MouseCheckButtonReleased", F_DeviceMouseCheckButtonReleased, 2},
    {"device_mouse_x", F_DeviceMouseX, 1},
    {"Tamber_MouseX", F_DeviceMouseX, 1},
    {"device_mouse_y", F_DeviceMouseY, 1},
    {"Tamber_MouseY", F_DeviceMouseY, 1},
    {"device_get_tilt_x", F_ReturnRealZero, 0},
    {"Tamber_GetTiltX", F_ReturnRealZero, 0},
    {"device_get_tilt_y", F_ReturnRealZero, 0},
    {"Tamber_GetTiltY", F_ReturnRealZero, 0},
    {"device_get_tilt_z", F_ReturnRealZero, 0},
    {"Tamber_GetTiltZ", F_ReturnRealZero, 0},
    {"device_is_keypad_open", F_ReturnRealZero, 0},
    {"Tamber_IsKeypadOpen", F_ReturnRealZero, 0},
    // operating system and runner (Tamber_GetCPUDetails is bound at registration)
    {"os_get_config", F_OsGetConfig, 0},
    {"Tamber_GetConfig", F_OsGetConfig, 0},
    {"os_get_info", F_OsGetInfo, 0},
    {"os_get_language", F_OsGetLanguage, 0},
    {"os_get_region", F_OsGetRegion, 0},
    {"os_is_paused", F_OsIsPaused, 0},
    {"os_is_network_connected", F_OsIsNetworkConnected, 0},
    {"window_has_focus", F_WindowHasFocus, 0},
    {"code_is_compiled", F_ReturnRealOne, 0},
    {"get_timer", F_GetTimer, 0},
    {"Tamber_GetTimer", F_GetTimer, 0},
    {"Tamber_GetDevice", F_ReturnMinusOne, 0},
    {"Tamber_GetCPUDetails", nullptr, 0},
    {"os_powersave_enable", F_OsPowersaveEnable, 1},
    {"os_lock_orientation", F_ReturnRealZero, 1},
    {"os_set_orientation_lock", F_OsSetOrientationLock, 2},
    // URLs
    {"url_open", F_UrlOpen, 1},
    {"Tamber_OpenURL", F_UrlOpen, 1},
    {"url_open_ext", F_UrlOpenExt, 2},
    {"url_open_full", F_UrlOpenExt, 3},
    {"Tamber_OpenURL_ext", F_UrlOpenExt, 2},
    {"Tamber_OpenURL_full", F_UrlOpenExt, 3},
    {"url_get_domain", F_UrlGetDomain, 0},
    // cloud, analytics and shop
    {"cloud_file_save", F_CloudFileSave, 2},
    {"cloud_string_save", F_CloudStringSave, 2},
    {"cloud_synchronise", F_CloudSynchronise, 0},
    {"analytics_event", F_AnalyticsEvent, 1},
    {"analytics_event_ext", F_AnalyticsEventExt, -1},
    {"shop_leave_rating", F_ShopLeaveRating, 4},
    // runtime and extensions
    {"cvx_release_mode", F_CvxReleaseMode, 1},
    {"extension_stubfunc_string", F_ExtensionStubfuncString, 0},
    // input recording and playback
    {"hdq_record_input_playback", F_HdqRecordInputPlayback, 1},
    {"hdq_save_input_playback", F_HdqSaveInputPlayback, 1},
    {"hdq_input_playback", F_HdqInputPlayback, 1},
    // digests and base64
    {"base64_encode", F_Base64Encode, 1},
    {"base64_decode", F_Base64Decode, 1},
    {"md5_string_unicode", F_Md5StringUnicode, 1},
    {"md5_string_utf8", F_Md5StringUtf8, 1},
    {"md5_file", F_Md5File, 1},
    {"sha1_string_unicode", F_Sha1StringUnicode, 1},
    {"sha1_string_utf8", F_Sha1StringUtf8, 1},
    {"sha1_file", F_Sha1File, 1},
    // video playback
    {"video_open", F_VideoOpen, 1},
    {"video_close", F_VideoClose, 0},
    {"video_draw", F_VideoDraw, 0},
    {"video_set_volume", F_VideoSetVolume, 1},
    {"video_pause", F_VideoPause, 0},
    {"video_resume", F_VideoResume, 0},
    {"video_enable_loop", F_VideoEnableLoop, 1},
    {"video_seek_to", F_VideoSeekTo, 1},
    {"video_get_duration", F_VideoGetDuration, 0},
    {"video_get_position", F_VideoGetPosition, 0},
    {"video_get_status", F_VideoGetStatus, 0},
    {"video_get_format", F_VideoGetFormat, 0},
    {"video_is_looping", F_VideoIsLooping, 0},
    {"video_get_volume", F_VideoGetVolume, 0},
};

// Console and online-service calls that answer -1, and calls that answer 0; no argument is read.
const char* const kAnswerMinusOne[] = {
    "ps4_gamepad_reset_color", "ps4_gamepad_reset_colour", "ps4_share_screenshot_enable",
    "ps4_share_video_enable", "ps4_touchpad_mouse_enable", "ps5_gamepad_get_trigger_effect_state",
    "ps5_gamepad_reset_color", "ps5_gamepad_reset_colour", "ps5_gamepad_set_trigger_effect_feedback",
    "ps5_gamepad_set_trigger_effect_off", "ps5_gamepad_set_trigger_effect_vibration",
    "ps5_gamepad_set_trigger_effect_weapon", "ps5_gamepad_set_vibration_mode", "ps5_set_high_frame_rate",
    "ps5_share_features_disable", "ps5_share_features_enable", "psn_account_id_for_pad",
    "psn_age_level_for_pad", "psn_check_np_availability", "psn_communication_restriction_status",
    "psn_content_restriction_add", "psn_default_user", "psn_default_user_name", "psn_delete_tus_data",
    "psn_exit_np_libs", "psn_get_avatar_url", "psn_get_friends_scores", "psn_get_leaderboard_score",
    "psn_get_leaderboard_score_range", "psn_get_trophy_unlock_state", "psn_get_tus_data",
    "psn_get_tus_variable", "psn_init_leaderboard", "psn_init_np_libs", "psn_init_trophy", "psn_load_modules",
    "psn_mask_profanity", "psn_matchmaking_create_game_session", "psn_name_for_pad", "psn_name_for_user",
    "psn_np_status", "psn_post_leaderboard_score", "psn_post_leaderboard_score_comment", "psn_post_uds_event",
    "psn_save_data_backup", "psn_set_content_restriction", "psn_set_tus_data", "psn_set_tus_variable",
    "psn_show_error_dialog", "psn_tick", "psn_tick_error_dialog", "psn_unlock_trophy", "psn_user_for_pad",
    "matchmaking_add_create_param", "matchmaking_add_find_param", "matchmaking_join_invite",
    "matchmaking_reset_create_params", "matchmaking_reset_find_params", "matchmaking_send_invites",
    "matchmaking_send_invites_no_ui", "matchmaking_session_create", "matchmaking_session_find",
    "matchmaking_session_get_owner", "matchmaking_session_get_users", "matchmaking_session_invite_start",
    "matchmaking_session_join", "matchmaking_session_leave", "matchmaking_session_set_closed",
    "matchmaking_session_set_hidden", "matchmaking_session_set_open", "matchmaking_session_update",
    "matchmaking_start", "matchmaking_stop", "matchmaking_tick_invites", "xboxone_achievements_set_progress",
    "xboxone_agegroup_for_user", "xboxone_appdisplayname_for_user", "xboxone_chat_add_user",
    "xboxone_chat_add_user_to_channel", "xboxone_chat_get_muted", "xboxone_chat_remove_user",
    "xboxone_chat_remove_user_from_channel", "xboxone_chat_set_communication_relationship",
    "xboxone_chat_set_muted", "xboxone_check_privilege", "xboxone_fire_event",
    "xboxone_gamedisplayname_for_user", "xboxone_gamerscore_for_user", "xboxone_generate_player_session_id",
    "xboxone_get_achievement", "xboxone_get_activating_user", "xboxone_get_file_error",
    "xboxone_get_savedata_user", "xboxone_get_stats_for_user", "xboxone_get_user", "xboxone_get_user_count",
    "xboxone_is_constrained", "xboxone_is_suspending", "xboxone_matchmaking_create",
    "xboxone_matchmaking_find", "xboxone_matchmaking_join_invite", "xboxone_matchmaking_join_session",
    "xboxone_matchmaking_send_invites", "xboxone_matchmaking_session_get_users",
    "xboxone_matchmaking_session_leave", "xboxone_matchmaking_set_find_timeout",
    "xboxone_matchmaking_set_joinable_session", "xboxone_matchmaking_start", "xboxone_matchmaking_stop",
    "xboxone_pad_count_for_user", "xboxone_pad_for_user", "xboxone_read_player_leaderboard",
    "xboxone_reputation_for_user", "xboxone_set_rich_presence", "xboxone_set_savedata_user",
    "xboxone_set_service_configuration_id", "xboxone_show_account_picker", "xboxone_show_help",
    "xboxone_show_profile_card_for_user", "xboxone_sponsor_for_user", "xboxone_sprite_add_from_gamerpicture",
    "xboxone_stats_add_user", "xboxone_stats_delete_stat", "xboxone_stats_flush_user",
    "xboxone_stats_get_leaderboard", "xboxone_stats_get_social_leaderboard", "xboxone_stats_get_stat",
    "xboxone_stats_get_stat_names", "xboxone_stats_remove_user", "xboxone_stats_set_stat_int",
    "xboxone_stats_set_stat_real", "xboxone_stats_set_stat_string", "xboxone_stats_setup",
    "xboxone_streaming_get_info", "xboxone_streaming_get_show_controls", "xboxone_streaming_is_enabled",
    "xboxone_streaming_set_show_controls", "xboxone_suspend", "xboxone_update_recent_players",
    "xboxone_user_for_pad", "xboxone_user_id_for_user", "xboxone_user_is_active", "xboxone_user_is_guest",
    "xboxone_user_is_remote", "xboxone_user_is_signed_in", "xboxone_verify_string_async",
    "xboxone_was_terminated", "xboxseriesxs_get_high_frame_rate", "xboxseriesxs_set_high_frame_rate",
    "xboxseriesxs_supports_high_frame_rate", "xboxlive_achievement_load_friends",
    "xboxlive_achievement_load_leaderboard", "xboxlive_achievement_show_achievements",
    "xboxlive_achievements_set_progress", "xboxlive_agegroup_for_user", "xboxlive_appdisplayname_for_user",
    "xboxlive_chat_add_user", "xboxlive_chat_add_user_to_channel", "xboxlive_chat_get_muted",
    "xboxlive_chat_remove_user", "xboxlive_chat_remove_user_from_channel",
    "xboxlive_chat_set_communication_relationship", "xboxlive_chat_set_muted", "xboxlive_fire_event",
    "xboxlive_gamedisplayname_for_user", "xboxlive_gamerscore_for_user", "xboxlive_gamertag_for_user",
    "xboxlive_generate_player_session_id", "xboxlive_get_activating_user", "xboxlive_get_file_error",
    "xboxlive_get_savedata_user", "xboxlive_get_stats_for_user", "xboxlive_get_token_and_signature",
    "xboxlive_get_user", "xboxlive_get_user_count", "xboxlive_matchmaking_create", "xboxlive_matchmaking_find",
    "xboxlive_matchmaking_join_invite", "xboxlive_matchmaking_join_session",
    "xboxlive_matchmaking_send_invites", "xboxlive_matchmaking_session_get_users",
    "xboxlive_matchmaking_session_leave", "xboxlive_matchmaking_set_find_timeout",
    "xboxlive_matchmaking_set_joinable_session", "xboxlive_matchmaking_start", "xboxlive_matchmaking_stop",
    "xboxlive_pad_count_for_user", "xboxlive_pad_for_user", "xboxlive_read_player_leaderboard",
    "xboxlive_reputation_for_user", "xboxlive_set_rich_presence", "xboxlive_set_savedata_user",
    "xboxlive_set_service_configuration_id", "xboxlive_show_account_picker",
    "xboxlive_show_profile_card_for_user", "xboxlive_sponsor_for_user",
    "xboxlive_sprite_add_from_gamerpicture", "xboxlive_stats_add_user", "xboxlive_stats_delete_stat",
    "xboxlive_stats_flush_user", "xboxlive_stats_get_leaderboard", "xboxlive_stats_get_social_leaderboard",
    "xboxlive_stats_get_stat", "xboxlive_stats_get_stat_names", "xboxlive_stats_remove_user",
    "xboxlive_stats_set_stat_int", "xboxlive_stats_set_stat_real", "xboxlive_stats_set_stat_string",
    "xboxlive_stats_setup", "xboxlive_user_for_pad", "xboxlive_user_id_for_user", "xboxlive_user_is_active",
    "xboxlive_user_is_guest", "xboxlive_user_is_remote", "xboxlive_user_is_signed_in",
    "xboxlive_user_is_signing_in", "xboxlive_verify_string_async", "uwp_check_privilege", "uwp_is_constrained",
    "uwp_is_suspending", "uwp_show_help", "uwp_suspend", "uwp_was_terminated", "switch_accounts_close_user",
    "switch_accounts_get_accounts", "switch_accounts_get_handle", "switch_accounts_get_netid",
    "switch_accounts_get_nickname", "switch_accounts_get_online_token", "switch_accounts_is_user_online",
    "switch_accounts_is_user_open", "switch_accounts_login_user", "switch_accounts_network_service_available",
    "switch_accounts_open_preselected_user", "switch_accounts_open_user", "switch_accounts_select_account",
    "switch_add_ssl_certificate", "switch_bnvib_get_length", "switch_bnvib_get_loop_end_position",
    "switch_bnvib_get_loop_interval", "switch_bnvib_get_loop_start_position", "switch_bnvib_get_sampling_rate",
    "switch_bnvib_get_value", "switch_bnvib_is_looping", "switch_bnvib_load", "switch_bnvib_unload",
    "switch_check_profanity", "switch_controller_acceleration", "switch_controller_angle",
    "switch_controller_angular_velocity", "switch_controller_direction",
    "switch_controller_enable_sensor_fusion", "switch_controller_get_default joycon_assignment",
    "switch_controller_get_gyro_zero_drift_mode", "switch_controller_get_handheld_activation_mode",
    "switch_controller_get_sensor_fusion_params", "switch_controller_get_sixaxis_handle_count",
    "switch_controller_get_supported_styles", "switch_controller_is_at_rest",
    "switch_controller_is_sensor_fusion_enabled", "switch_controller_joycon_get_holdtype",
    "switch_controller_joycon_left_connected", "switch_controller_joycon_right_connected",
    "switch_controller_joycon_set_holdtype", "switch_controller_reset_sensor_fusion_params",
    "switch_controller_set_default_joycon_assignment", "switch_controller_set_gyro_zero_drift_mode",
    "switch_controller_set_handheld_activation_mode", "switch_controller_set_sensor_fusion_params",
    "switch_controller_set_supported_styles", "switch_controller_show_strap_guide",
    "switch_controller_start_lr_assignment", "switch_controller_stop_lr_assignment",
    "switch_controller_support_get_player_count", "switch_controller_support_get_selected_id",
    "switch_controller_support_set_all", "switch_controller_support_set_defaults",
    "switch_controller_support_set_explain_text", "switch_controller_support_set_identification_color",
    "switch_controller_support_set_identification_colour", "switch_controller_support_set_left_justify",
    "switch_controller_support_set_maintain_connections", "switch_controller_support_set_permit_joycon_dual",
    "switch_controller_support_set_player_max", "switch_controller_support_set_player_min",
    "switch_controller_support_set_show_explain_text",
    "switch_controller_support_set_show_identification_colors",
    "switch_controller_support_set_show_identification_colours",
    "switch_controller_support_set_singleplayer_only", "switch_controller_support_show",
    "switch_controller_vibrate_hd", "switch_controller_vibration_permitted", "switch_error_begin",
    "switch_error_end", "switch_error_get_os_code_info", "switch_error_set_application_code",
    "switch_error_set_dialog_message", "switch_error_set_fullscreen_message", "switch_error_set_language_code",
    "switch_error_show_os_code", "switch_free_communication_available", "switch_free_communication_end",
    "switch_free_communication_start", "switch_gameserver_login_user", "switch_gameserver_logout_user",
    "switch_get_operation_mode", "switch_get_performance_config", "switch_get_performance_mode",
    "switch_irsensor_cluster_config_set_defaults",
    "switch_irsensor_cluster_config_set_external_light_filtering",
    "switch_irsensor_cluster_config_set_object_intensity_min",
    "switch_irsensor_cluster_config_set_object_pixel_count_max",
    "switch_irsensor_cluster_config_set_object_pixel_count_min",
    "switch_irsensor_cluster_config_set_window_of_interest", "switch_irsensor_cluster_create_state_buffer",
    "switch_irsensor_common_config_is_negative_image_used", "switch_irsensor_common_config_set_all",
    "switch_irsensor_common_config_set_exposure_time", "switch_irsensor_common_config_set_gain",
    "switch_irsensor_common_config_set_light_target", "switch_irsensor_get_mode",
    "switch_irsensor_hand_config_set_mode", "switch_irsensor_hand_create_state_buffers",
    "switch_irsensor_image_config_set_defaults", "switch_irsensor_image_config_set_external_light_filtering",
    "switch_irsensor_image_config_set_format", "switch_irsensor_image_config_set_orig_format",
    "switch_irsensor_image_config_set_trimming_format", "switch_irsensor_image_config_set_trimming_start",
    "switch_irsensor_image_create_state_buffers", "switch_irsensor_moment_config_set_defaults",
    "switch_irsensor_moment_config_set_preprocess",
    "switch_irsensor_moment_config_set_preprocess_intensity_threshold",
    "switch_irsensor_moment_config_set_window_of_interest", "switch_irsensor_moment_create_state_buffer",
    "switch_irsensor_set_mode", "switch_language_get_desired_language", "switch_leaderboard_get_scores",
    "switch_leaderboard_post_common_data", "switch_leaderboard_post_score", "switch_mask_profanity",
    "switch_matchmaking_session_autojoin", "switch_matchmaking_session_create",
    "switch_matchmaking_session_find", "switch_matchmaking_session_join", "switch_matchmaking_session_leave",
    "switch_matchmaking_start", "switch_matchmaking_stop", "switch_recording_disable",
    "switch_recording_enable", "switch_save_data_commit", "switch_save_data_mount", "switch_save_data_unmount",
    "switch_screenshot_disable", "switch_screenshot_enable", "switch_screenshot_set_orientation",
    "switch_set_cpu_boost_mode", "switch_set_local_network_mode", "switch_set_net_autoconnect",
    "switch_set_performance_config", "switch_theme_set", "hdq_pause_movie_recording",
    "hdq_resume_movie_recording", "hdq_start_movie_recording", "hdq_stop_movie_recording",
};
// These names are bound to the registry's shared Builtin_ReturnZero and not to F_ReturnRealZero
// above. They are registered last, after the table and the list of -1 answers, so moving a name
// between the lists changes its place as well as its answer.
const char* const kAnswerZero[] = {
    "achievement_available", "achievement_event", "achievement_get_challenges", "achievement_get_info",
    "achievement_get_pic", "achievement_increment", "achievement_load_friends", "achievement_load_leaderboard",
    "achievement_load_progress", "achievement_login", "achievement_login_status", "achievement_logout",
    "achievement_post", "achievement_post_score", "achievement_reset", "achievement_send_challenge",
    "achievement_show", "achievement_show_achievements", "achievement_show_challenge_notifications",
    "achievement_show_leaderboards", "clickable_add", "clickable_add_ext", "clickable_change",
    "clickable_change_ext", "clickable_delete", "clickable_exists", "clickable_set_style",
    "extension_stubfunc_real", "os_check_permission", "os_request_permission",
    "push_cancel_local_notification", "push_get_application_badge_number", "push_get_first_local_notification",
    "push_get_next_local_notification", "push_local_notification", "push_set_application_badge_number",
    "Tamber_GetPlatform", "winphone_tile_back_content", "winphone_tile_back_content_wide",
    "winphone_tile_back_image", "winphone_tile_back_image_wide", "winphone_tile_back_title",
    "winphone_tile_background_color", "winphone_tile_background_colour", "winphone_tile_count",
    "winphone_tile_cycle_images", "winphone_tile_front_image", "winphone_tile_front_image_small",
    "winphone_tile_front_image_wide", "winphone_tile_icon_image", "winphone_tile_small_background_image",
    "winphone_tile_small_icon_image", "winphone_tile_title", "winphone_tile_wide_content",
};

// ------------------------------------------------------------------ built-in variables

bool GetOsType(CInstance*, int32_t, RValue* out) {
    // The getters write straight into the slot they are given and ignore the instance and the
    // index, since these variables belong to the whole game and are not arrays.
    RValue_FromReal(*out, 0);  // this desktop runner
    return true;
}
bool GetMinusOne(CInstance*, int32_t, RValue* out) {
    // Shared by os_device and os_browser; both read -1 here, as the game runs neither on a listed
    // device nor inside a browser.
    RValue_FromReal(*out, -1);
    return true;
}
bool GetOsVersion(CInstance*, int32_t, RValue* out) {
    // Asked afresh on each read and not cached in this group.
    RValue_FromReal(*out, OS_GetVersion());
    return true;
}
bool GetBrowserWidth(CInstance*, int32_t, RValue* out) {
    // There is no browser on the desktop, so the window's width stands in for it. The value is
    // read live and follows a resize; it is the same width that F_ApplicationGetPosition works
    // from.
    RValue_FromReal(*out, GR_WindowWidth());
    return true;
}
bool GetBrowserHeight(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, GR_WindowHeight());
    return true;
}

}  // namespace

// Fills the function registry from the table and then from the two name lists. The group that
// provides display_get_orientation has to be registered before this runs, or the lookup below
// finds nothing.
void PlatformServices_RegisterFunctions() {
    // Tamber_GetCPUDetails shares display_get_orientation's routine, registered before this group.
    BuiltinFn orientation = Builtin_NotBuilt;
    int32_t index = -1;
    // The two null arguments are details of the entry that are not wanted. If the name is not
    // found, orientation keeps Builtin_NotBuilt, so Tamber_GetCPUDetails is still registered with
    // a routine and the order of the names after it does not shift.
    if (Builtin_FindId("display_get_orientation", &index)) Builtin_GetInfo(index, nullptr, &orientation, nullptr);
    // An entry with its own routine uses it; the null one takes the routine looked up above. Any
    // further null entry added to the table would silently get the orientation routine too.
    for (const BuiltinListEntry& entry : kPlatformServices)
        Builtin_Register(entry.name, entry.function != nullptr ? entry.function : orientation, entry.argumentCount,
                         0);
    // Any number of arguments is accepted, so a game written for a console can make its usual
    // calls here and get -1 without a count error.
    for (const char* name : kAnswerMinusOne) Builtin_Register(name, F_ReturnMinusOne, BUILTIN_ARGS_ANY, 0);
    // Same open argument count for the names that answer 0. A name must stand in one list only, or
    // it would be registered twice.
    for (const char* name : kAnswerZero) Builtin_Register(name, Builtin_ReturnZero, BUILTIN_ARGS_ANY, 0);
}

// Registers the variables of this group with a getter each and null in the place after it, so no
// routine here takes a value written by a script. They are separate from the functions, and
// nothing in this body depends on PlatformServices_RegisterFunctions having run.
void PlatformServices_RegisterVariables() {
    BuiltinVar_Register("os_type", GetOsType, nullptr, 0);
    BuiltinVar_Register("os_device", GetMinusOne, nullptr, 0);
    BuiltinVar_Register("os_version", GetOsVersion, nullptr, 0);
    BuiltinVar_Register("os_browser", GetMinusOne, nullptr, 0);
    BuiltinVar_Register("browser_width", GetBrowserWidth, nullptr, 0);
    BuiltinVar_Register("browser_height", GetBrowserHeight, nullptr, 0);
}
