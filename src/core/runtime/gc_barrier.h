// The write barrier for stores whose holder is known only roughly.
//
// GC_WriteBarrier remembers the holder: a pass below the holder's generation traces what the holder
// holds then. That needs the holder to be the object actually stored into. Where the runtime has
// none to name (no owner on the stack), the global object stands in, and this barrier remembers the
// stored object itself for the passes of its own generation, as the stand-in cannot lead to it.
#pragma once

class QPObjectBase;

void GC_WriteBarrierForStored(QPObjectBase* holder, QPObjectBase* stored);
