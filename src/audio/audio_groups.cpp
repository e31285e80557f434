#include "audio/audio_groups.h"

#include "core/memory_manager.h"
#include "core/script_string.h"

AudioGroup::~AudioGroup() {
    QP_FREE(name);
}

void AudioGroup::SetName(const char* text) {
    QP_FREE(name);
    name = text != nullptr ? String_Duplicate(text) : nullptr;
}

void AudioGroupManager::Create(int32_t count) {
    Clear();
    for (int32_t i = 0; i < count; ++i) m_groups.push_back(new AudioGroup(i));
}

void AudioGroupManager::Clear() {
    for (AudioGroup* group : m_groups) delete group;
    m_groups.clear();
}

AudioGroup* AudioGroupManager::GetGroup(int32_t g) const {
    return g >= 0 && g < Count() ? m_groups[static_cast<size_t>(g)] : nullptr;
}

void AudioGroupManager::AssignSounds() {}
