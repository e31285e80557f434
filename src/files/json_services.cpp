#include "files/json_services.h"

json_object* Json_FromValue(const RValue&) {
    // Files work: the script value to JSON conversion.
    return nullptr;
}
