/*
 * Reads the system clock and splits it into calendar fields, in local time or UTC by one
 * process-wide flag that is tested on each call, so a change shows from the next query on.
 */
#include "objects/object_variables.h"

#include <ctime>

#include "core/runtime/instance.h"

namespace {
bool g_dateLocal = true;
}  // namespace

bool Date_UsesLocalTime() {
    return g_dateLocal;
}
void Date_SetUsesLocalTime(bool local) {
    g_dateLocal = local;
}

DateTimeParts Date_GetCurrentTimeParts() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (g_dateLocal) {
        localtime_r(&now, &parts);
    } else {
        gmtime_r(&now, &parts);
    }
    DateTimeParts out;
    out.second = parts.tm_sec;
    out.minute = parts.tm_min;
    out.hour = parts.tm_hour;
    out.dayOfMonth = parts.tm_mday;
    out.month = parts.tm_mon;
    out.yearsSince1900 = parts.tm_year;
    out.weekday = parts.tm_wday;
    return out;
}
