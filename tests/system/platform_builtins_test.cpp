// The platform services built-ins called as scripts call them, with the operating system's answers
// faked (locale, kernel, network route, the desktop's opener, the machine's identity).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collections/collections_entry.h"
#include "collections/ds_map.h"
#include "collections/ds_pools.h"
#include "draw/gui_layer.h"
#include "files/async_request.h"
#include "files/load_save.h"
#include "gfx/display_device.h"
#include "input/input_recording.h"
#include "input/io_input.h"
#include "input/virtual_keys.h"
#include "platform/os/fake_os_queries.h"
#include "platform/os/machine_id.h"
#include "system/platform_services.h"
#include "system_test_support.h"

namespace {

// Empties the built-in registry and registers the platform group once for the suite, then calls
// the built-ins by name and compares their answers, the errors raised and what reached the faked
// operating system. The count taken at suite setup tells the first test which entries at the end
// of the registry belong to the group. Per-test setup puts the key table, the GUI settings and the
// service hooks in a known state, and teardown undoes them along with the machine id override.
// Display state, device positions, saved files and maps are outside that cycle, so the tests that
// touch them put them back themselves.
int32_t g_registered = 0;  // names the platform registration added

class PlatformTest : public SystemBuiltinTest {
protected:
    // A fresh registry (a game run earlier in the program may have left one), so the platform group
    // is counted and checked for names registered twice.
    static void SetUpTestSuite() {
        Builtin_FreeAll();
        SystemBuiltinTest::SetUpTestSuite();
        // The base setup has already run, so any names it registers are in this count and drop out
        // of the difference.
        const int32_t before = Builtin_Count();
        PlatformServices_RegisterFunctions();
        g_registered = Builtin_Count() - before;
        // os_type stands for the whole variable group: if it can be found, the group is there
        // already and is not added again.
        if (BuiltinVar_FindByName("os_type") < 0) PlatformServices_RegisterVariables();
    }
    // A game run later in the program registers every group itself: leave it no stale entries to
    // find first.
    static void TearDownTestSuite() { Builtin_FreeAll(); }
    // The base setup runs first and the base teardown last, so the platform state lives inside the
    // state of the base fixture.
    void SetUp() override {
        SystemBuiltinTest::SetUp();
        VirtualKey_Allocate();
        GUI_ResetDefaults();
        // Empty hooks mean that no runner is attached; os_is_paused and window_has_focus then
        // answer 0.
        PlatformServices_SetHooks({});
    }
    void TearDown() override {
        PlatformServices_SetHooks({});
        GUI_ResetDefaults();
        VirtualKey_Free();
        // Null removes the override. An empty string would not do, since it stands for a machine
        // whose id cannot be read.
        Platform_SetMachineIdOverride(nullptr);
        SystemBuiltinTest::TearDown();
    }

    // The map must exist, because the lookup result is used without a check. An absent key gives a
    // marker text, so it cannot be mistaken for an entry whose text is empty.
    static std::string MapText(int32_t map, const char* key) {
        Text k(key);
        MapEntry* entry = DsMap_Find(map)->Find(k);
        return entry != nullptr ? RValue_TextOrEmpty(entry->value) : "<missing>";
    }
    // Reads the number without looking at the value's kind, so it suits only keys known to hold
    // reals. An absent key gives -999.
    static double MapReal(int32_t map, const char* key) {
        Text k(key);
        MapEntry* entry = DsMap_Find(map)->Find(k);
        return entry != nullptr ? entry->value.real : -999;
    }

    // Calls that answer 0 and raise one error each (url_open and the cloud calls set their result
    // before they check their arguments).
    static void ExpectRefusals(const std::vector<ErrorCase>& cases) {
        for (const ErrorCase& c : cases) {
            // Cleared for each case, so the comparison with a one-element list fails on a second
            // error as well as on a missing one.
            Errors().clear();
            EXPECT_EQ(CallReal(c.name, c.args), 0) << c.name;
            EXPECT_EQ(Errors(), std::vector<std::string>{c.error}) << c.name;
        }
    }

    // GoogleTest builds a new fixture object for each test, so every test starts with fresh fakes,
    // in place before SetUp and until after TearDown.
    FakeOsQueriesScope os;
};

TEST_F(PlatformTest, EveryNameIsRegisteredOnceAndFixedAnswersIgnoreTheirArguments) {
    EXPECT_EQ(g_registered, 518);
    const int32_t total = Builtin_Count();
    // The platform group was registered last, so it fills the final g_registered places. A lookup
    // that answers some index other than i means that another entry has the same name.
    for (int32_t i = total - g_registered; i < total; ++i) {
        int32_t first = -1;
        ASSERT_TRUE(Builtin_FindId(Builtin_EntryAt(i).name, &first));
        EXPECT_EQ(first, i) << Builtin_EntryAt(i).name << " is registered twice";
    }
    // The fixed answers: 365 console and online-service names and Tamber_GetDevice answer -1, 54 names
    // answer 0, whatever they are given.
    Text text("x");
    // The function that answers -1 is fetched through one name known to use it. Other entries are
    // then recognised by comparing function pointers, so no list of several hundred names is
    // needed here.
    BuiltinFn minusOne = nullptr;
    int32_t psn = -1;
    ASSERT_TRUE(Builtin_FindId("psn_tick", &psn));
    Builtin_GetInfo(psn, nullptr, &minusOne, nullptr);
    int minusOnes = 0, zeros = 0;
    for (int32_t i = total - g_registered; i < total; ++i) {
        const BuiltinFunctionEntry& entry = Builtin_EntryAt(i);
        // Entries with a function of their own are skipped: 518 less 366 and 54 leaves 98 of them,
        // which the other checks sample.
        if (entry.function != minusOne && entry.function != Builtin_ReturnZero) continue;
        const double answer = entry.function == minusOne ? -1 : 0;
        (answer == -1 ? minusOnes : zeros)++;
        // A text and two numbers go to each name. A function that checked its arguments would
        // raise an error, which the empty error list at the end of the test would show.
        EXPECT_EQ(CallReal(entry.name, {text, Real(3), Real(-7)}), answer) << entry.name;
    }
    // The 365 console and online-service names plus Tamber_GetDevice.
    EXPECT_EQ(minusOnes, 366);
    EXPECT_EQ(zeros, 54);
    for (const char* name : {"ps4_share_video_enable", "psn_tick", "xboxone_suspend", "xboxlive_user_is_signing_in",
                             "switch_controller_get_default joycon_assignment", "uwp_suspend",
                             "hdq_stop_movie_recording", "Tamber_GetDevice"}) {
        EXPECT_EQ(CallReal(name, {}), -1) << name;
        EXPECT_EQ(CallReal(name, {text, Real(3)}), -1) << name;
    }
    for (const char* name : {"achievement_login", "clickable_add_ext", "push_local_notification",
                             "winphone_tile_title", "Tamber_GetPlatform", "os_check_permission",
                             "extension_stubfunc_real", "device_get_tilt_z", "Tamber_IsKeypadOpen"}) {
        EXPECT_EQ(CallReal(name, {text}), 0) << name;
    }
    EXPECT_EQ(CallReal("code_is_compiled", {}), 1);
    EXPECT_EQ(CallText("url_get_domain", {}), "localhost");
    EXPECT_EQ(CallText("extension_stubfunc_string", {}), "");
    EXPECT_EQ(CallReal("os_lock_orientation", {Real(1)}), 0);
    EXPECT_EQ(CallReal("os_set_orientation_lock", {Real(1), Real(0)}), 0);
    // This one leaves its result undefined, where the two orientation calls above answer 0.
    EXPECT_EQ(RValue_Kind(Call("os_powersave_enable", {Real(1)})), VALUE_UNDEFINED);
    // Errors are not cleared anywhere in this test, so this covers all the calls above.
    EXPECT_TRUE(Errors().empty());
}

TEST_F(PlatformTest, VirtualKeysTakeTheLowestFreeSlotAndCheckHandles) {
    // The arguments are left, top, width, height and key code. The table keeps edges instead of
    // sizes: 10 + 30 gives right 40 and 20 + 40 gives bottom 60. Handles count from 1, so handle 1
    // is table entry 0.
    EXPECT_EQ(CallReal("virtual_key_add", {Real(10), Real(20), Real(30), Real(40), Real(65)}), 1);
    const VirtualKey& first = VirtualKey_Table()[0];
    EXPECT_EQ(first.right, 40);
    EXPECT_EQ(first.bottom, 60);
    EXPECT_EQ(first.keyCode, 65);
    EXPECT_EQ(first.flags, kVirtualKeyInUse);  // hidden until shown

    // The reference points into the live table, so the flag changes made by show and hide can be
    // read through it.
    Call("Tamber_ShowVirtualKey", {Real(1)});
    EXPECT_EQ(first.flags, kVirtualKeyInUse | kVirtualKeyShown);
    Call("virtual_key_hide", {Real(1)});
    EXPECT_EQ(first.flags, kVirtualKeyInUse);

    // Fills the rest of the table. It asserts, because the steps below mean nothing unless every
    // slot is taken.
    for (int i = 2; i <= kVirtualKeyCount; ++i)
        ASSERT_EQ(CallReal("virtual_key_add", {Real(0), Real(0), Real(1), Real(1), Real(i)}), i);
    // A full table is reported by the answer -1 and raises no error.
    EXPECT_EQ(CallReal("virtual_key_add", {Real(0), Real(0), Real(1), Real(1), Real(1)}), -1);
    // Slot 7 is freed before slot 5, yet 5 is handed out first: the lowest free slot wins, not the
    // one that was freed earliest.
    Call("virtual_key_delete", {Real(7)});
    Call("virtual_key_delete", {Real(5)});
    Call("virtual_key_delete", {Real(5)});  // a second delete is no error
    EXPECT_EQ(CallReal("virtual_key_add", {Real(0), Real(0), Real(1), Real(1), Real(1)}), 5);
    EXPECT_EQ(CallReal("virtual_key_add", {Real(0), Real(0), Real(1), Real(1), Real(1)}), 7);
    EXPECT_TRUE(Errors().empty());

    // Valid handles run from 1 to kVirtualKeyCount, so 0 and -3 lie below the range and 129 above
    // it.
    ExpectErrors({{"virtual_key_delete", {Real(0)}, "Illegal virtual key handle"},
                  {"virtual_key_show", {Real(129)}, "Illegal virtual key handle"},
                  {"Tamber_HideVirtualKey", {Real(-3)}, "Illegal virtual key handle"}});
}

TEST_F(PlatformTest, GuiSettersAndTheSizeScriptsRead) {
    DisplayState& display = Display_State();
    display.backBufferWidth = 1280;
    display.backBufferHeight = 720;
    // Each row holds the arguments and the settings they must leave. Two scales of -1 with no
    // offset become 1 and 1, but a -1 beside another scale, or two of them followed by an offset,
    // stays -1. A missing scale is 1 and a missing offset is kGuiOffsetNotGiven.
    const struct {
        std::vector<double> args;
        float scaleX, scaleY, offsetX, offsetY;
    } maximise[] = {
        {{-1, -1}, 1, 1, kGuiOffsetNotGiven, kGuiOffsetNotGiven},
        {{2}, 2, 1, kGuiOffsetNotGiven, kGuiOffsetNotGiven},
        {{-1, 3}, -1, 3, kGuiOffsetNotGiven, kGuiOffsetNotGiven},
        {{-1, -1, 5}, -1, -1, 5, kGuiOffsetNotGiven},
        {{2, 4, 6, 8}, 2, 4, 6, 8},
        {{}, 1, 1, kGuiOffsetNotGiven, kGuiOffsetNotGiven},
    };
    for (const auto& c : maximise) {
        // Starts each row from values that no row expects, so a field the call fails to write
        // shows up as 9.
        GUI_SetMaximise(9, 9, 9, 9);
        std::vector<RValue> args;
        for (double v : c.args) args.push_back(Real(v));
        EXPECT_EQ(RValue_Kind(Call("display_set_gui_maximise", args)), VALUE_UNDEFINED);
        const GuiLayerSettings gui = GUI_GetSettings();
        EXPECT_TRUE(gui.maximise);
        // A width of -1 means that no fixed size is set while the GUI is maximised.
        EXPECT_EQ(gui.width, -1);
        EXPECT_EQ(gui.scaleX, c.scaleX) << c.args.size();
        EXPECT_EQ(gui.scaleY, c.scaleY) << c.args.size();
        EXPECT_EQ(gui.offsetX, c.offsetX) << c.args.size();
        EXPECT_EQ(gui.offsetY, c.offsetY) << c.args.size();
    }

    // Both spellings reach the same setting. The GUI size is the back buffer divided by the
    // scales: 1280 / 2 = 640 and 720 / 2 = 360.
    Call("display_set_gui_maximize", {Real(2), Real(2)});
    EXPECT_EQ(CallReal("display_get_gui_width", {}), 640);
    EXPECT_EQ(CallReal("display_get_gui_height", {}), 360);
    // Width is 1280 / 1 = 1280 and height is 720 / 3 = 240.
    Call("display_set_gui_maximise", {Real(0), Real(3)});  // a scale of 0 divides by 1
    EXPECT_EQ(CallReal("display_get_gui_width", {}), 1280);
    EXPECT_EQ(CallReal("display_get_gui_height", {}), 240);

    EXPECT_EQ(CallReal("display_set_gui_size", {Real(640), Real(360)}), 0);
    // Changed after the size was set: a width still derived from the back buffer would no longer
    // read 640.
    display.backBufferWidth = 333;
    const GuiLayerSettings sized = GUI_GetSettings();
    EXPECT_FALSE(sized.maximise);
    // The call before left a horizontal scale of 0, so reading 1 shows that setting a size resets
    // the scales.
    EXPECT_EQ(sized.scaleX, 1.0f);
    EXPECT_EQ(sized.offsetY, kGuiOffsetNotGiven);
    EXPECT_EQ(CallReal("display_get_gui_width", {}), 640);
    EXPECT_EQ(CallReal("display_get_gui_height", {}), 360);
    // The display state is global and the fixture does not reset it.
    display.backBufferWidth = display.backBufferHeight = 0;
}

TEST_F(PlatformTest, DevicePositionsOutsideTheTenDevices) {
    // Devices are numbered 0 to 9. Outside that range the raw positions answer 0, while the GUI
    // conversions leave their result undefined.
    Input_SetDeviceRawPosition(3, 17, 29);
    EXPECT_EQ(CallReal("device_mouse_raw_x", {Real(3)}), 17);
    EXPECT_EQ(CallReal("Tamber_MouseYRaw", {Real(3)}), 29);
    EXPECT_EQ(CallReal("device_mouse_raw_x", {Real(10)}), 0);
    EXPECT_EQ(CallReal("device_mouse_raw_x", {Real(-1)}), 0);
    EXPECT_EQ(RValue_Kind(Call("device_mouse_x_to_gui", {Real(10)})), VALUE_UNDEFINED);
    EXPECT_EQ(RValue_Kind(Call("device_mouse_y_to_gui", {Real(-1)})), VALUE_UNDEFINED);
    // Device positions outlive the test, so device 3 goes back to the origin.
    Input_SetDeviceRawPosition(3, 0, 0);
}

TEST_F(PlatformTest, UrlOpenHandsOnlyWebSchemesAndGameFilesToTheDesktop) {
    // The space in the name makes the call escape the path when it builds the file URL.
    ASSERT_TRUE(LoadSave_WriteSaveFile("help page.html", "<p>", 3));
    const std::string saved = LoadSave_MapSavePath("help page.html");
    ASSERT_FALSE(saved.empty());
    std::string savedUrl = "file://";
    for (char c : saved) savedUrl += c == ' ' ? std::string("%20") : std::string(1, c);

    // Doubled slashes and backslashes after the scheme become single slashes. Schemes match in any
    // letter case and are passed on as written. A file scheme given by the script is refused,
    // although a saved file is itself opened through one. A single letter before the colon does
    // not count as a protocol, so C:nosuch.html gets the missing-protocol message.
    const struct {
        const char* name;
        const char* url;
        const char* opened;  // null: nothing reaches the opener
        const char* error;   // null: none
    } cases[] = {
        {"url_open", "http://example.com/a//b\\c", "http://example.com/a/b/c", nullptr},
        {"url_open", "HTTPS://example.com/", "HTTPS://example.com/", nullptr},
        {"url_open", "MailTo:someone@example.com", "MailTo:someone@example.com", nullptr},
        {"url_open", "help page.html", savedUrl.c_str(), nullptr},
        {"url_open", "JavaScript:alert(1)", nullptr, "Requested URI protocol is not supported."},
        {"url_open", "FiLe:/etc/passwd", nullptr, "Requested URI protocol is not supported."},
        {"url_open", "ftp://example.com/", nullptr, "Requested URI protocol is not supported."},
        {"url_open", "steam://run/1", nullptr, "Requested URI protocol is not supported."},
        {"url_open", "nosuch.html", nullptr,
         "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included "
         "file."},
        {"url_open", "C:nosuch.html", nullptr,
         "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included "
         "file."},
        {"Tamber_OpenURL", "http://a.example/", "http://a.example/", nullptr},
    };
    for (const auto& c : cases) {
        os.fake.opened.clear();
        Errors().clear();
        Text url(c.url);
        // The answer is 0 for opened and refused addresses alike, so only the opener's list and
        // the errors tell them apart.
        EXPECT_EQ(CallReal(c.name, {url}), 0) << c.url;
        EXPECT_EQ(os.fake.opened, c.opened ? std::vector<std::string>{c.opened} : std::vector<std::string>{})
            << c.url;
        EXPECT_EQ(Errors(), c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{}) << c.url;
    }

    // The longer forms pass their first argument alone.
    os.fake.opened.clear();
    Text url("http://b.example/"), target("_blank"), options("width=10");
    EXPECT_EQ(CallReal("url_open_ext", {url, target}), 0);
    EXPECT_EQ(CallReal("url_open_full", {url, target, options}), 0);
    EXPECT_EQ(CallReal("Tamber_OpenURL_full", {url, target, options}), 0);
    // One launch for each of the three calls.
    EXPECT_EQ(os.fake.opened.size(), 3u);
    // The opener's failure is the answer 1.
    os.fake.openerStarts = false;
    EXPECT_EQ(CallReal("url_open", {url}), 1);

    // The opener is still set to fail here, so a call that reached it would answer 1. The expected
    // 0 therefore also shows that bad arguments are refused before anything is opened.
    ExpectRefusals({{"url_open_ext", {}, "Illegal argument count"},
                  {"url_open", {url, target}, "Illegal argument count"},
                  {"url_open", {Real(5)}, "Illegal argument type"}});
    LoadSave_DeleteSaveFile("help page.html");
}

TEST_F(PlatformTest, OperatingSystemQuestions) {
    // The language is the part before the underscore and the region the part between the
    // underscore and the dot.
    os.fake.locale = "pt_BR.UTF-8";
    EXPECT_EQ(CallText("os_get_language", {}), "pt");
    EXPECT_EQ(CallText("os_get_region", {}), "BR");
    EXPECT_EQ(CallText("os_get_config", {}), "Default");
    EXPECT_EQ(CallText("Tamber_GetConfig", {}), "Default");

    // The answer is a boolean; no argument asks as mode 1 does.
    RValue connected = Call("os_is_network_connected", {});
    EXPECT_EQ(RValue_Kind(connected), VALUE_BOOL);
    EXPECT_TRUE(RValue_GetBool(connected));
    os.fake.route = false;
    EXPECT_FALSE(RValue_GetBool(Call("os_is_network_connected", {Real(3)})));
    os.fake.route = true;
    // The route is up again, so this false comes from the unsupported mode and not from the
    // network.
    RValue refused = Call("os_is_network_connected", {Real(4)});
    EXPECT_EQ(RValue_Kind(refused), VALUE_BOOL);
    EXPECT_FALSE(RValue_GetBool(refused));
    // The whole list is compared, so it also shows that modes 1 and 3 raised nothing.
    EXPECT_EQ(Errors(),
              std::vector<std::string>{"os_is_network_connected called with unsupported attempt_connection parameter (4)"});

    EXPECT_EQ(CallReal("os_is_paused", {}), 0);
    EXPECT_EQ(CallReal("window_has_focus", {}), 0);
    PlatformServiceHooks hooks;
    hooks.paused = [] { return true; };
    hooks.windowHasFocus = [] { return true; };
    PlatformServices_SetHooks(hooks);
    EXPECT_EQ(CallReal("os_is_paused", {}), 1);
    EXPECT_EQ(CallReal("window_has_focus", {}), 1);
}

TEST_F(PlatformTest, InfoMapCarriesAPerGameIdentityNeverTheMachines) {
    Display_State().adapter.description = "Test adapter";
    const char* id = "0123456789abcdef0123456789abcdef";
    Platform_SetMachineIdOverride(id);
    PlatformServiceHooks hooks;
    // The game's name goes into the identity, so it is fixed before the map is asked for.
    hooks.gameName = [] { return std::string("first"); };
    PlatformServices_SetHooks(hooks);
    const int32_t map = static_cast<int32_t>(CallReal("os_get_info", {}));
    const std::string udid = MapText(map, "udid");
    // The id set above has 32 characters and the answer 40; the next check makes sure that the id
    // is not embedded in it.
    EXPECT_EQ(udid.size(), 40u);
    EXPECT_EQ(udid.find(id), std::string::npos);
    EXPECT_EQ(MapReal(map, "is64bit"), 1);
    EXPECT_EQ(MapText(map, "video_adapter_description"), "Test adapter");
    // Only the presence of the key is checked, not its value.
    EXPECT_NE(MapText(map, "video_d3d11_swapchain"), "<missing>");
    EXPECT_EQ(OS_GameUdid(), udid);  // stable

    // Same machine id, other game name: the identity has to change.
    hooks.gameName = [] { return std::string("second"); };
    PlatformServices_SetHooks(hooks);
    EXPECT_NE(OS_GameUdid(), udid);
    // An empty override acts as a machine without a readable id, and the map then carries a fixed
    // text instead of a hash.
    Platform_SetMachineIdOverride("");
    const int32_t unreadable = static_cast<int32_t>(CallReal("os_get_info", {}));
    EXPECT_EQ(MapText(unreadable, "udid"), "NOT SUPPORTED");
    // Each os_get_info call makes a new map that belongs to the caller, so both are destroyed
    // here.
    DsMap_Destroy(map);
    DsMap_Destroy(unreadable);
    Display_State().adapter = {};
}

TEST_F(PlatformTest, CloudAndAnalyticsCallsSendNothing) {
    // The calls answer the id that the next request would get but do not use it up, so repeated
    // calls give the same number and the counter is unchanged at the end.
    const double next = AsyncRequest_NextId();
    EXPECT_EQ(CallReal("cloud_synchronise", {}), next);
    EXPECT_EQ(CallReal("cloud_synchronise", {}), next);
    Text text("x"), description("d");
    EXPECT_EQ(CallReal("cloud_string_save", {text, description}), next);

    Text missing("no-such-cloud-file.txt");
    // A file that cannot be opened gives 0 and a line in the log, not a script error.
    EXPECT_EQ(CallReal("cloud_file_save", {missing, description}), 0);
    ASSERT_FALSE(Lines().empty());
    EXPECT_EQ(Lines().back(), "ERROR!!! :: Failed to open file: no-such-cloud-file.txt\n");
    ASSERT_TRUE(LoadSave_WriteSaveFile("cloud.txt", "abc", 3));
    Text present("cloud.txt");
    EXPECT_EQ(CallReal("cloud_file_save", {present, description}), next);
    LoadSave_DeleteSaveFile("cloud.txt");
    EXPECT_EQ(AsyncRequest_NextId(), next);

    Text event("level"), key("score");
    // An int32 value is not accepted as the number of a pair; the fifth row below relies on this.
    RValue integer;
    RValue_FromInt32(integer, 5);
    const char* malformed = "malformed analytics parameter must be string, number pair";
    // Pairs are read after the event name. A swapped pair or a bad second pair gives one error,
    // and an event without pairs is fine.
    const struct {
        std::vector<RValue> args;
        bool error;
    } pairs[] = {
        {{event}, false},
        {{event, key, Real(1)}, false},
        {{event, key, Real(1), text}, false},  // the odd last argument is not looked at
        {{event, Real(1), text}, true},
        {{event, key, integer}, true},
        {{event, key, Real(1), key, text}, true},
    };
    for (const auto& c : pairs) {
        Errors().clear();
        Call("analytics_event_ext", c.args);
        EXPECT_EQ(Errors(), c.error ? std::vector<std::string>{malformed} : std::vector<std::string>{})
            << c.args.size();
    }

    ExpectRefusals({{"cloud_file_save", {text}, "Illegal argument count"},
                  {"cloud_string_save", {Real(1), Real(2)}, "Illegal argument type"}});
}

TEST_F(PlatformTest, PlaybackStartsOnlyFromARecordingThatLoaded) {
    Text missing("no-such-recording.rec");
    Call("hdq_input_playback", {missing});
    // Naming a file that cannot be loaded must leave the recorder idle, or later input would be
    // taken from an empty recording.
    EXPECT_FALSE(InputRecorder_Get().playing);
    // The recorder is shared by the whole program.
    InputRecorder_Reset();
}

TEST_F(PlatformTest, ReadOnlyVariables) {
    // The version packs major and minor as major * 65536 + minor, so 6.5 gives 393221; the rest of
    // the release text is ignored.
    os.fake.release = "6.5.0-generic";
    Display_State().backBufferWidth = 800;
    const struct {
        const char* name;
        double value;
    } cases[] = {{"os_type", 0},  {"os_device", -1},       {"os_browser", -1},
                 {"os_version", 6 * 65536 + 5}, {"browser_width", 800}};
    for (const auto& c : cases) {
        const int32_t id = BuiltinVar_FindByName(c.name);
        ASSERT_GE(id, 0) << c.name;
        // No instance is passed, since these variables belong to the game and not to an object.
        RValue value;
        ASSERT_TRUE(BuiltinVar_Get(nullptr, id, 0, &value)) << c.name;
        EXPECT_EQ(value.real, c.value) << c.name;
        RValue assigned = Real(1);
        // Assignment is refused through the return value.
        EXPECT_FALSE(BuiltinVar_Set(nullptr, id, 0, &assigned)) << c.name;
    }
    // For the height only the registration is checked.
    EXPECT_GE(BuiltinVar_FindByName("browser_height"), 0);
    Display_State().backBufferWidth = 0;
}

}  // namespace
