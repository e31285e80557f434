#include "core/hash_functions.h"

#include <cstring>

#include "core/text_utils.h"

uint32_t Hash_String(const char* text) {
    return text == nullptr ? MurmurHash3_x86_32(nullptr, 0, 0) : MurmurHash3_x86_32(text, std::strlen(text), 0);
}
