/*
 * Passes bytes between two threads through a circular buffer whose indices stay below the capacity
 * by modulo, with each copy split in two where it crosses the end.
 */
#include "audio/ring_buffer.h"

#include <cstring>

#include "core/base/memory_manager.h"

RingBuffer::RingBuffer(int32_t capacity) : m_capacity(capacity > 1 ? capacity : 1) {
    m_data = static_cast<uint8_t*>(QP_ALLOC(static_cast<size_t>(m_capacity), true));
}

RingBuffer::~RingBuffer() {
    QP_FREE(m_data);
}

int32_t RingBuffer::Available() {
    MutexLock hold(m_lock);
    // Adding the capacity keeps the sum positive after the writer has wrapped: capacity 10, read 8
    // and write 3 give 5 bytes. Equal indices mean empty.
    return (m_capacity + (m_write - m_read)) % m_capacity;
}

int32_t RingBuffer::Free() {
    MutexLock hold(m_lock);
    // One byte stays unused, since a full ring with equal indices would count as empty.
    return (m_capacity + (m_read - m_write - 1)) % m_capacity;
}

// With one reader and one writer the count taken first can only grow before the copy: the other
// side moves only its own index.
int32_t RingBuffer::Read(void* destination, int32_t length) {
    const int32_t available = Available();
    const int32_t n = length < available ? (length > 0 ? length : 0) : available;
    if (n == 0) return 0;
    MutexLock hold(m_lock);
    // Reading 5 bytes at index 8 of 10 takes 2 from the end, then 3 from the start.
    const int32_t first = n < m_capacity - m_read ? n : m_capacity - m_read;
    auto* out = static_cast<uint8_t*>(destination);
    std::memcpy(out, m_data + m_read, static_cast<size_t>(first));
    std::memcpy(out + first, m_data, static_cast<size_t>(n - first));
    m_read = (m_read + n) % m_capacity;
    return n;
}

int32_t RingBuffer::Write(const void* source, int32_t length) {
    const int32_t free = Free();
    const int32_t n = length < free ? (length > 0 ? length : 0) : free;
    if (n == 0) return 0;
    MutexLock hold(m_lock);
    const int32_t first = n < m_capacity - m_write ? n : m_capacity - m_write;
    const auto* in = static_cast<const uint8_t*>(source);
    std::memcpy(m_data + m_write, in, static_cast<size_t>(first));
    std::memcpy(m_data, in + first, static_cast<size_t>(n - first));
    m_write = (m_write + n) % m_capacity;
    return n;
}
