// The module state's launch parameter and service address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/file_handles.h"
#include "rollback/rollback_game.h"

namespace {

// Feeds made-up command lines to Rollback_ApiServer and checks the address it answers. The test
// installs a count callback and an index callback that both read g_parameters, so each case only
// has to replace the vector.
std::vector<std::string> g_parameters;

TEST(RollbackGameState, TheApiServerFollowsTheFirstApiEnvParameterWithAnEqualsSign) {
    File_SetParameterSource({[] { return static_cast<int>(g_parameters.size()); },
                             [](int index) -> const std::string& { return g_parameters[static_cast<size_t>(index)]; }});
    struct Case {
        std::vector<std::string> parameters;
        std::string server;
    };
    const Case cases[] = {
        {{"runner"}, "https://api.invalid"},
        {{"api_env=skipped-as-the-program"}, "https://api.invalid"},  // index 0 is the program
        {{"runner", "api_env"}, "https://api.invalid"},
        {{"runner", "api_env", "api_env=staging.example=2", "api_env=late"}, "https://staging.example=2"},
        {{"runner", "-game", "x", "api_env="}, "https://api.invalid"},  // an empty text keeps the host
    };
    for (const Case& c : cases) {
        g_parameters = c.parameters;
        // In the fourth case the bare "api_env" is passed over, the next parameter is cut at its
        // first equals sign to give "staging.example=2", and the later "api_env=late" is ignored.
        EXPECT_EQ(Rollback_ApiServer(), c.server) << c.parameters.back();
    }
    File_SetParameterSource({});
}

}  // namespace
