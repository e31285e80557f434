// The built-ins of two other platforms' families (live tiles, app bars, sharing, settings charms,
// search, secondary tiles): registered so that games calling them run, each answering 0 with a
// notice on the debug console.
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "system/system_entry.h"

namespace {

// Binds two families of script built-ins to natives that do no work. There is one native per
// family; it ignores the instances and arguments it is given, puts 0 in the result and prints a
// notice on the debug console at each call. Two constant tables hold the script names with their
// argument counts, and Win8Uwp_RegisterFunctions walks both, pairing the rows of a table with the
// native of its family. Nothing is stored between calls, so supporting one name for real means
// giving its row a different native.
void Win8_NotSupported(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // The old content of the result slot is let go before the 0 is written. In the other order the
    // release would act on the new value.
    RValue_Release(result);
    RValue_FromReal(result, 0.0);
    DebugConsole().Output("Windows8 functionality not supported\n");
}

void Uwp_NotSupported(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_Release(result);
    RValue_FromReal(result, 0.0);
    DebugConsole().Output("Windows UWP functionality not supported\n");
}

struct Stub {
    const char* name;
    int32_t argumentCount;
};

const Stub kWin8[] = {
    {"win8_livetile_tile_notification", 4},
    {"win8_livetile_tile_clear", 0},
    {"win8_livetile_badge_notification", 1},
    {"win8_livetile_badge_clear", 0},
    {"win8_livetile_queue_enable", 1},
    {"win8_appbar_enable", 1},
    {"win8_appbar_add_element", 6},
    {"win8_appbar_remove_element", 1},
    {"win8_share_image", 3},
    {"win8_share_screenshot", 2},
    {"win8_share_file", 3},
    {"win8_share_url", 3},
    {"win8_share_text", 3},
    {"win8_settingscharm_add_entry", 2},
    {"win8_settingscharm_add_html_entry", 3},
    {"win8_settingscharm_add_xaml_entry", 4},
    {"win8_settingscharm_set_xaml_property", 4},
    {"win8_settingscharm_get_xaml_property", 3},
    {"win8_settingscharm_remove_entry", 1},
    {"win8_search_enable", 1},
    {"win8_search_disable", 0},
    {"win8_search_add_suggestions", 1},
    {"win8_device_touchscreen_available", 0},
    {"win8_secondarytile_pin", 8},
    {"win8_secondarytile_delete", 1},
    {"win8_secondarytile_badge_notification", 2},
    {"win8_livetile_notification_begin", 1},
    {"win8_livetile_notification_secondary_begin", 2},
    {"win8_livetile_notification_expiry", 1},
    {"win8_livetile_notification_tag", 1},
    {"win8_livetile_notification_text_add", 1},
    {"win8_livetile_notification_image_add", 1},
    {"win8_livetile_notification_end", 0},
};

// Counts are kept per family because they differ: uwp_appbar_add_element declares 7 arguments
// where win8_appbar_add_element declares 6.
const Stub kUwp[] = {
    {"uwp_livetile_tile_clear", 0},
    {"uwp_livetile_badge_notification", 1},
    {"uwp_livetile_badge_clear", 0},
    {"uwp_livetile_queue_enable", 1},
    {"uwp_secondarytile_pin", 8},
    {"uwp_secondarytile_delete", 1},
    {"uwp_secondarytile_badge_notification", 2},
    {"uwp_secondarytile_tile_clear", 1},
    {"uwp_secondarytile_badge_clear", 1},
    {"uwp_livetile_notification_begin", 1},
    {"uwp_livetile_notification_secondary_begin", 2},
    {"uwp_livetile_notification_expiry", 1},
    {"uwp_livetile_notification_tag", 1},
    {"uwp_livetile_notification_text_add", 1},
    {"uwp_livetile_notification_image_add", 1},
    {"uwp_livetile_notification_end", 0},
    {"uwp_livetile_notification_template_add", 1},
    {"uwp_appbar_enable", 1},
    {"uwp_appbar_add_element", 7},
    {"uwp_appbar_remove_element", 1},
    {"uwp_device_touchscreen_available", 0},
};

}  // namespace

void Win8Uwp_RegisterFunctions() {
    // The names are string literals, which live for the whole run, so the pointers handed to the
    // registry stay valid.
    for (const Stub& s : kWin8) Builtin_Register(s.name, Win8_NotSupported, s.argumentCount, 0);
    for (const Stub& s : kUwp) Builtin_Register(s.name, Uwp_NotSupported, s.argumentCount, 0);
}
