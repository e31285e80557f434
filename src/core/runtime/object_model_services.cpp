#include "core/object_model_services.h"

#include "core/object_model.h"

QPObjectBase* ObjectModel_ObjectPrototype() { return JS_ObjectPrototype(); }
