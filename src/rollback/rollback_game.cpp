// The module state of rollback games.
#include "rollback/rollback_game.h"

#include <cstring>

#include "files/file_handles.h"

// The initialiser runs once, on the first call, and makes the event parameter undefined before
// anyone can read it.
RollbackState& Rollback_State() {
    static RollbackState state = [] {
        RollbackState made;
        RValue_InitUndefined(made.eventParam);
        return made;
    }();
    return state;
}

std::unique_ptr<RollbackSession>& Rollback_Session() {
    static std::unique_ptr<RollbackSession> session;
    return session;
}

std::string Rollback_GetLaunchParameter(const char* name) {
    const size_t length = std::strlen(name);
    for (int32_t i = 1; i < Parameter_Count(); ++i) {
        const std::string parameter = Parameter_String(i);
        // Compares only the beginning, so a longer parameter name with the same prefix matches
        // too.
        if (parameter.compare(0, length, name) != 0) continue;
        const size_t equals = parameter.find('=');
        if (equals == std::string::npos) continue;
        // Later '=' signs stay in the value: "api_env=a=b" gives "a=b".
        return parameter.substr(equals + 1);
    }
    return std::string();
}

std::string& Rollback_ApiHost() {
    static std::string host = kRollbackDefaultApiHost;
    return host;
}

// An "api_env=" without text counts as absent and falls back to the configured host.
std::string Rollback_ApiServer() {
    const std::string fromLaunch = Rollback_GetLaunchParameter("api_env");
    return "https://" + (fromLaunch.empty() ? Rollback_ApiHost() : fromLaunch);
}
