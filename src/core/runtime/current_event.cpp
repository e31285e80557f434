#include "core/current_event.h"

CurrentEventRecord& CurrentEvent() {
    static CurrentEventRecord current;
    return current;
}
