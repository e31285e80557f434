// The platform services built-ins in a running game: the global script of a builder-made data file
// calls them through the function records bound at load, as compiled game code does.
#include <string>

#include "../collections/global_script_game.h"
#include "collections/ds_map.h"
#include "collections/ds_pools.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/script_string.h"
#include "platform/os/fake_os_queries.h"
#include "platform/os/machine_id.h"

namespace {

// Runs a small game whose global script calls the platform built-ins and notes each answer in
// g_seen; the test checks the notes once the run is over. The records here name the built-ins,
// g_functions hands them to the game to be bound, and GlobalInit calls them through CallBound. The
// fakes and the machine id must be in place before the run starts, because the calls happen inside
// it.
CodeNameRecord g_setGuiSize{"display_set_gui_size", -7};
CodeNameRecord g_setGuiMaximise{"display_set_gui_maximise", -7};
CodeNameRecord g_guiWidth{"display_get_gui_width", -7};
CodeNameRecord g_guiHeight{"display_get_gui_height", -7};
CodeNameRecord g_config{"os_get_config", -7};
CodeNameRecord g_info{"os_get_info", -7};
CodeNameRecord g_releaseMode{"cvx_release_mode", -7};
CodeNameRecord g_surfaceEnable{"application_surface_enable", -7};
CodeNameRecord g_surfaceEnabled{"application_surface_is_enabled", -7};
CodeNameRecord g_urlOpen{"url_open", -7};
// Null ends the list, so a new record goes before it.
CodeNameRecord* g_functions[] = {&g_setGuiSize, &g_setGuiMaximise, &g_guiWidth,       &g_guiHeight,
                                 &g_config,     &g_info,           &g_releaseMode,    &g_surfaceEnable,
                                 &g_surfaceEnabled, &g_urlOpen,    nullptr};

// Each start value differs from what the test expects, the flags included, so a script that never
// ran or stopped early fails the checks.
struct Seen {
    double sizedWidth = -1, sizedHeight = -1, maximisedWidth = -1, maximisedHeight = -1;
    std::string config, udid;
    double is64bit = -1;
    bool fastAfterRelease = true, checkedAfterValidate = false;
    double surfaceAfterDisable = -1;
    double urlResult = -1;
    double osType = -1;
    bool cpuDetailsSharesOrientation = false;
};
Seen g_seen;

// Calls a bound built-in and releases its result after reading the number. A result that is not a
// real gives -999, which no check accepts.
double Real(QPObjectBase* self, const CodeNameRecord& record, std::vector<RValue> args) {
    RValue r = CallBound(self, record, std::move(args));
    const double value = RValue_Kind(r) == VALUE_REAL ? r.real : -999;
    RValue_Release(r);
    return value;
}

RValue Number(double v) {
    RValue r;
    RValue_FromReal(r, v);
    return r;
}

RValue& GlobalInit(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue**) {
    Real(self, g_setGuiSize, {Number(640), Number(360)});
    g_seen.sizedWidth = Real(self, g_guiWidth, {});
    g_seen.sizedHeight = Real(self, g_guiHeight, {});
    // The run's window is 64 x 64, so scales of 2 and 4 give 64 / 2 = 32 and 64 / 4 = 16.
    CallBound(self, g_setGuiMaximise, {Number(2), Number(4)});
    g_seen.maximisedWidth = Real(self, g_guiWidth, {});
    g_seen.maximisedHeight = Real(self, g_guiHeight, {});

    RValue config = CallBound(self, g_config, {});
    // The text is copied into g_seen before the value that holds it is released.
    g_seen.config = RValue_TextOrEmpty(config);
    RValue_Release(config);
    const int32_t map = static_cast<int32_t>(Real(self, g_info, {}));
    // If no map came back, udid stays empty and is64bit stays -1, so the test fails instead of
    // crashing.
    if (CDS_Map* info = DsMap_Find(map)) {
        RValue key;
        RValue_FromText(key, "udid");
        if (MapEntry* e = info->Find(key)) g_seen.udid = RValue_TextOrEmpty(e->value);
        // The same key value is reused with a new text and released once at the end.
        RValue_AssignText(key, "is64bit");
        if (MapEntry* e = info->Find(key)) g_seen.is64bit = e->value.real;
        RValue_Release(key);
    }

    // Mode 1 switches the checks off and mode 0 on again; each state is read straight after its
    // call, before the next one replaces it.
    CallBound(self, g_releaseMode, {Number(1)});
    g_seen.fastAfterRelease = DsGrid_ErrorChecksOn();
    CallBound(self, g_releaseMode, {Number(0)});
    g_seen.checkedAfterValidate = DsGrid_ErrorChecksOn();

    CallBound(self, g_surfaceEnable, {Number(0)});
    g_seen.surfaceAfterDisable = Real(self, g_surfaceEnabled, {});
    // Put back on, so the rest of the run has its application surface.
    CallBound(self, g_surfaceEnable, {Number(1)});

    RValue url;
    RValue_FromText(url, "https://example.com/help");
    g_seen.urlResult = Real(self, g_urlOpen, {url});
    RValue_Release(url);

    BuiltinFn orientation = nullptr, cpuDetails = nullptr;
    int32_t id = -1;
    if (Builtin_FindId("display_get_orientation", &id)) Builtin_GetInfo(id, nullptr, &orientation, nullptr);
    if (Builtin_FindId("Tamber_GetCPUDetails", &id)) Builtin_GetInfo(id, nullptr, &cpuDetails, nullptr);
    // Both names must be registered with one and the same function. The null test keeps two failed
    // lookups from counting as equal.
    g_seen.cpuDetailsSharesOrientation = orientation != nullptr && orientation == cpuDetails;

    RValue osType;
    // A failed read leaves osType at -1, which the test rejects.
    if (BuiltinVar_Get(nullptr, BuiltinVar_FindByName("os_type"), 0, &osType)) g_seen.osType = osType.real;
    return result;
}

TEST(PlatformRun, GameCodeReachesThePlatformBuiltins) {
    FakeOsQueriesScope os;
    Platform_SetMachineIdOverride("00112233445566778899aabbccddeeff");
    g_seen = Seen{};
    const RunnerTestResult run = RunGlobalScriptGame("platform-run", GlobalInit, g_functions);
    // Removed before the assertion, which leaves the test at once when it fails and would
    // otherwise leave the override behind for later tests.
    Platform_SetMachineIdOverride(nullptr);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();

    // A set GUI size is read back whatever the window; a maximised GUI divides the 64 x 64 window by
    // its scales.
    EXPECT_EQ(g_seen.sizedWidth, 640);
    EXPECT_EQ(g_seen.sizedHeight, 360);
    EXPECT_EQ(g_seen.maximisedWidth, 32);
    EXPECT_EQ(g_seen.maximisedHeight, 16);
    EXPECT_EQ(g_seen.config, "Default");
    // The runner hands over the game's name: the identity is a hash, never the machine's own.
    EXPECT_EQ(g_seen.udid.size(), 40u);
    EXPECT_EQ(g_seen.udid.find("00112233445566778899aabbccddeeff"), std::string::npos);
    EXPECT_EQ(g_seen.is64bit, 1);
    // cvx_release_mode reaches the runner's switch: the data structures' checks go off and on again.
    EXPECT_FALSE(g_seen.fastAfterRelease);
    EXPECT_TRUE(g_seen.checkedAfterValidate);
    EXPECT_EQ(g_seen.surfaceAfterDisable, 0);
    EXPECT_EQ(g_seen.urlResult, 0);
    // Exactly one address arrived, and at the fake opener, so the run started no real browser.
    EXPECT_EQ(os.fake.opened, std::vector<std::string>{"https://example.com/help"});
    EXPECT_EQ(g_seen.osType, 0);
    EXPECT_TRUE(g_seen.cpuDetailsSharesOrientation);
}

}  // namespace
