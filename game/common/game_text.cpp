/*
 * Wraps each literal in an engine string record on construction, gives up that reference on
 * destruction, and keeps one program-wide tally of the constants in between.
 */
#include "game/common/game_text.h"

#include <atomic>

#include "core/runtime/script_string.h"

namespace game {

namespace {
// Constant-initialised, so it is ready before any source file's static constructors count in,
// whatever their order.
std::atomic<int32_t> g_live{0};
}

GameText::GameText(const char* literal) {
    // Zeroed storage until here; the record is the engine's (its allocator gives zeroed memory).
    RValue_FromConstText(m_value, literal);
    ++g_live;
}

GameText::~GameText() {
    const uint32_t kind = RValue_Kind(m_value);
    if (kind == VALUE_STRING || kind == VALUE_ARRAY || kind == VALUE_OBJECT) RValue_Release(m_value);
    --g_live;
}

// A null record reads as empty text, and as 0 in the two getters below.
const char* GameText::Text() const { return m_value.str != nullptr ? m_value.str->text : ""; }
int32_t GameText::Count() const { return m_value.str != nullptr ? m_value.str->count : 0; }
uint32_t GameText::LengthWord() const {
    return m_value.str != nullptr ? static_cast<uint32_t>(m_value.str->length) : 0;
}

int32_t GameText_LiveCount() { return g_live.load(); }

}  // namespace game
