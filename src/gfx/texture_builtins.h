// The texture built-ins of the "Graphic.." group: a texture's share of its allocation, preloading,
// the global texture scale of the PNG decoder, and where a page entry lies on its page. A texture
// value is a texture index, or a page entry the engine issued (texture_page_entry.h).
#pragma once

#include "core/runtime/builtin_list.h"

// The built-ins; count receives their number.
const BuiltinListEntry* Texture_Builtins(int* count);
