// What compiled code and the error path need from the script object model (core/runtime/object_model.h).
#pragma once

class QPObjectBase;

// The Object prototype, made together with the Function prototype when it does not exist yet.
QPObjectBase* ObjectModel_ObjectPrototype();
