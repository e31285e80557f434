// The debugger's wire fields: a writer appending packed little-endian fields to a reply, and a
// reader that checks every field against the bytes of the request before taking it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class DebugWriter {
public:
    explicit DebugWriter(std::vector<uint8_t>& out) : m_out(out) {}
    void U8(uint8_t v) { m_out.push_back(v); }
    void U16(uint16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void S32(int32_t v) { Raw(&v, 4); }
    void U64(uint64_t v) { Raw(&v, 8); }
    void F32(float v) { Raw(&v, 4); }
    void F64(double v) { Raw(&v, 8); }
    // u32 length with the terminator, the bytes and the terminator; null is "<null>".
    void Text(const char* text) {
        if (text == nullptr) text = "<null>";
        const size_t n = std::strlen(text);
        U32(uint32_t(n + 1));
        Raw(text, n + 1);
    }
    void Raw(const void* bytes, size_t n) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        m_out.insert(m_out.end(), p, p + n);
    }
    size_t Position() const { return m_out.size(); }
    // Writes a u32 at an earlier position (counts filled in at the end).
    void PatchU32(size_t at, uint32_t v) { std::memcpy(m_out.data() + at, &v, 4); }
    std::vector<uint8_t>& Bytes() { return m_out; }

private:
    std::vector<uint8_t>& m_out;
};

class DebugReader {
public:
    DebugReader(const uint8_t* bytes, size_t length, size_t start = 0) : m_bytes(bytes), m_length(length), m_pos(start) {}
    bool Ok() const { return m_ok; }
    size_t Position() const { return m_pos; }
    size_t Remaining() const { return m_ok && m_pos <= m_length ? m_length - m_pos : 0; }
    uint32_t U32() { return Take<uint32_t>(); }
    int32_t S32() { return Take<int32_t>(); }
    uint64_t U64() { return Take<uint64_t>(); }
    double F64() { return Take<double>(); }
    // A text field: its stated length must fit and end with the terminator.
    std::string Text() {
        const uint32_t n = U32();
        if (!m_ok) return {};
        if (n == 0 || n > Remaining() || m_bytes[m_pos + n - 1] != 0) {
            m_ok = false;
            return {};
        }
        std::string text(reinterpret_cast<const char*>(m_bytes + m_pos), n - 1);
        m_pos += n;
        return text;
    }
    // n bytes as they stand; null when they are not all there.
    const uint8_t* Bytes(size_t n) {
        if (!m_ok || n > Remaining()) {
            m_ok = false;
            return nullptr;
        }
        const uint8_t* at = m_bytes + m_pos;
        m_pos += n;
        return at;
    }
    // A count of items of at least `itemBytes` each: refused when the rest cannot hold that many.
    bool Count(uint32_t n, size_t itemBytes) {
        if (!m_ok || (itemBytes > 0 && uint64_t(n) * itemBytes > Remaining())) m_ok = false;
        return m_ok;
    }
    void Fail() { m_ok = false; }

private:
    template <typename T>
    T Take() {
        T value{};
        if (!m_ok || sizeof(T) > Remaining()) {
            m_ok = false;
            return value;
        }
        std::memcpy(&value, m_bytes + m_pos, sizeof(T));
        m_pos += sizeof(T);
        return value;
    }
    const uint8_t* m_bytes;
    size_t m_length;
    size_t m_pos;
    bool m_ok = true;
};
