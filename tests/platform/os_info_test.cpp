/*
 * Checks how facts about the host become engine answers. The string parsers are run over tables of
 * release and locale names, with no system involved. The OS_ and Platform_ calls are then run
 * against a fake source held by a scope object, whose fields change between calls, so the order of
 * lines matters there. The remaining tests ask the real system, where only the form of an answer
 * can be checked, and pin the machine id by hand.
 */
#include "platform/os/fake_os_queries.h"
#include "platform/os/machine_id.h"
#include "platform/os/os_info.h"

#include <gtest/gtest.h>

namespace {

// Major and minor are packed as major * 65536 + minor, so 5.15 gives 327695 and later parts are
// ignored. A missing or non-numeric minor, a leading sign or a number too large gives -1.
TEST(OsInfo, KernelReleasesGiveMajorAndMinor) {
    const struct {
        const char* release;
        int32_t version;
    } cases[] = {
        {"6.1.0-18-amd64", 6 * 65536 + 1},
        {"5.15.167.4-microsoft-standard-WSL2", 5 * 65536 + 15},
        {"4.9", 4 * 65536 + 9},
        {"6", -1},
        {"6.x", -1},
        {"", -1},
        {"-1.2", -1},
        {"99999999999.1", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(Os_VersionFromRelease(c.release), c.version) << c.release;
}

TEST(OsInfo, LocaleNamesSplitIntoLanguageAndRegion) {
    const struct {
        const char* locale;
        const char* language;
        const char* region;
    } cases[] = {
        {"en_GB.UTF-8", "en", "GB"},
        {"pt_BR", "pt", "BR"},
        {"de_DE.ISO-8859-15@euro", "de", "DE"},
        {"sr_RS@latin", "sr", "RS"},
        {"fr", "fr", ""},
        {"C.UTF-8", "en", ""},
        {"POSIX", "en", ""},
        {"", "en", ""},
        {"abcdefghijklmnopqrst_ABCDEFGHIJKLMNOPQRST", "abcdefghijklmno", "ABCDEFGHIJKLMNO"},
    };
    // In the last case, twenty letters on each side are cut to 15.
    for (const auto& c : cases) {
        EXPECT_EQ(Os_LocaleLanguage(c.locale), c.language) << c.locale;
        EXPECT_EQ(Os_LocaleRegion(c.locale), c.region) << c.locale;
    }
}

TEST(OsInfo, QueriesGoThroughTheInstalledSource) {
    FakeOsQueriesScope scope;
    scope.fake.release = "5.10.0";
    scope.fake.locale = "ja_JP.UTF-8";
    EXPECT_EQ(OS_GetVersion(), 5 * 65536 + 10);
    EXPECT_EQ(OS_GetLanguageName(), "ja");
    EXPECT_EQ(OS_GetRegionName(), "JP");
    scope.fake.route = false;
    EXPECT_FALSE(Platform_NetworkConnected());

    EXPECT_EQ(Platform_OpenUrl("https://example.com/"), 0);
    scope.fake.openerStarts = false;
    EXPECT_EQ(Platform_OpenUrl("https://example.com/"), 1);
    // A target the opener would read as an option never reaches it.
    EXPECT_EQ(Platform_OpenUrl("--help"), 1);
    EXPECT_EQ(Platform_OpenUrl(""), 1);
    // The second attempt is recorded although it answered 1: the fake opener was asked and did not
    // start.
    EXPECT_EQ(scope.fake.opened, (std::vector<std::string>{"https://example.com/", "https://example.com/"}));
}

TEST(OsInfo, TheSystemAnswersWithoutFailing) {
    // What the machine answers differs; the answers only have to be well formed.
    const int32_t version = Os_VersionFromRelease(SystemOsQueries().KernelRelease());
    EXPECT_GT(version, 65536);
    SystemOsQueries().HasNetworkRoute();
    EXPECT_FALSE(Os_LocaleLanguage(SystemOsQueries().UserLocale()).empty());
}

TEST(OsInfo, MachineIdCanBePinned) {
    Platform_SetMachineIdOverride("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(Platform_MachineId(), "0123456789abcdef0123456789abcdef");
    Platform_SetMachineIdOverride("");
    EXPECT_EQ(Platform_MachineId(), "");
    Platform_SetMachineIdOverride(nullptr);
}

}  // namespace
