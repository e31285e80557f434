#include "core/runtime/current_event.h"

CurrentEventRecord& CurrentEvent() {
    static CurrentEventRecord current;
    return current;
}
