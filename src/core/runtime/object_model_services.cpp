/*
 * Forwards to the object model so callers need only the small header.
 */
#include "core/runtime/object_model_services.h"

#include "core/runtime/object_model.h"

QPObjectBase* ObjectModel_ObjectPrototype() { return JS_ObjectPrototype(); }
