// Answers of the operating system set by a test, and a record of what was handed to the desktop.
#pragma once

#include <string>
#include <vector>

#include "platform/os/os_info.h"

class FakeOsQueries : public OsQueries {
public:
    std::string KernelRelease() override { return release; }
    std::string UserLocale() override { return locale; }
    bool HasNetworkRoute() override { return route; }
    bool OpenWithDesktop(const std::string& target) override {
        opened.push_back(target);
        return openerStarts;
    }

    std::string release = "6.1.0-test";
    std::string locale = "en_GB.UTF-8";
    bool route = true;
    bool openerStarts = true;
    std::vector<std::string> opened;
};

// Installs a fake for as long as it lives.
class FakeOsQueriesScope {
public:
    FakeOsQueriesScope() : m_previous(Platform_SetOsQueries(&fake)) {}
    ~FakeOsQueriesScope() { Platform_SetOsQueries(m_previous); }
    FakeOsQueriesScope(const FakeOsQueriesScope&) = delete;
    FakeOsQueriesScope& operator=(const FakeOsQueriesScope&) = delete;
    FakeOsQueries fake;

private:
    OsQueries* m_previous;
};
