#include "core/object_model_services.h"

QPObjectBase* ObjectModel_ObjectPrototype() {
    // Object-model work: create the Object and Function prototypes on first use.
    return nullptr;
}
