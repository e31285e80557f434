// What the rest of the runtime reads of the bytecode interpreter's running state.
//
// The interpreter is not built yet. These are its entry points, placed where its code will go;
// until it arrives no interpreted code is ever running.
#pragma once

class QPObjectBase;

// The self of the innermost interpreted run, or null when none runs.
QPObjectBase* VM_CurrentSelf();
// The static struct of the running interpreted function, or null.
QPObjectBase* VM_CurrentStatics();
