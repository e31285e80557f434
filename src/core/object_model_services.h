// What compiled code and the error path need from the script object model.
//
// The object model (the Object and Function prototypes, property hooks, conversions) is not built
// yet; these are its entry points, placed where its code will go.
#pragma once

class QPObjectBase;

// Object-model work: the Object prototype, made together with the Function prototype when it does
// not exist yet. Null until the object model exists.
QPObjectBase* ObjectModel_ObjectPrototype();
