// Whether the memory manager's pools serve small requests now, read without its lock: for code that
// keeps freed blocks of its own for reuse, which it does only while the manager pools (a direct
// manager, that of the sanitized builds, hands every block to the system heap so that the address
// sanitizer sees each one, and so should such code).
#pragma once

// True when the manager is started and not direct (see MemoryManager_IsDirect).
bool MemoryManager_PoolsServe();
