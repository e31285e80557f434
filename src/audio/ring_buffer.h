// A byte ring between one writer thread and one reader thread (the capture device's packets and
// the audio tick's reads). At most capacity - 1 bytes are held; what does not fit is dropped.
#pragma once

#include <cstdint>

#include "platform/os/os_thread.h"

class RingBuffer {
public:
    explicit RingBuffer(int32_t capacity);
    ~RingBuffer();
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    int32_t Available();
    int32_t Free();
    // Copies up to length bytes out (in); the bytes moved.
    int32_t Read(void* destination, int32_t length);
    int32_t Write(const void* source, int32_t length);
    int32_t Capacity() const { return m_capacity; }

private:
    Mutex m_lock{"QPRingBufferMutex"};
    uint8_t* m_data = nullptr;
    int32_t m_capacity = 0;
    int32_t m_read = 0;
    int32_t m_write = 0;
};
