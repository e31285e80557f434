/*
 * Joins the frame and the display device to the drawing code. The room pass is a stored function
 * pointer that DrawRoom calls inside a profiler scope, so it has to be installed before a frame
 * can show a room. Pixel_ToValue turns raw texel bytes into script values, widening half floats by
 * hand, and the two resets pass their work on to the draw state, text and application surface
 * code.
 */
#include "draw/draw_services.h"
#include "core/runtime/profiler_markers.h"

#include <cmath>
#include <cstring>

#include "core/runtime/result_arrays.h"
#include "core/runtime/rvalue.h"
#include "draw/draw_colour.h"
#include "draw/text.h"

void Display_DrawOrientation() {
    Display_PresentBlit();
}

namespace {
void (*g_roomPass)() = nullptr;
}  // namespace

void DrawRoom() {
    const ProfilerStageScope profile(kProfilerStageDrawRoom);
    if (g_roomPass != nullptr) g_roomPass();
}

void DrawRoom_SetPass(void (*pass)()) {
    g_roomPass = pass;
}

namespace {

// A 16-bit float widened (sign, 5-bit exponent, 10-bit fraction).
double WidenHalf(uint16_t bits) {
    // Exponent 0 covers zero and the subnormals, which have no hidden bit; 31 covers infinity and
    // NaN. Otherwise the hidden bit 0x400 is added: 0x3C00 has exponent 15 and fraction 0, giving
    // 1024 x 2^-10 = 1.
    const int exponent = (bits >> 10) & 0x1F;
    const int fraction = bits & 0x3FF;
    double magnitude;
    if (exponent == 0) {
        magnitude = std::ldexp(double(fraction), -24);
    } else if (exponent == 31) {
        magnitude = fraction == 0 ? HUGE_VAL : std::nan("");
    } else {
        magnitude = std::ldexp(double(fraction | 0x400), exponent - 25);
    }
    return (bits & 0x8000) != 0 ? -magnitude : magnitude;
}

template <typename T>
T Read(const uint8_t* p, int index) {
    T value;
    // Copied bytewise because the pixel pointer need not be aligned for T; index counts elements
    // of T, not bytes.
    std::memcpy(&value, p + index * sizeof(T), sizeof(T));
    return value;
}

}  // namespace

void Pixel_ToValue(const void* pixel, GpuFormat format, RValue& value) {
    const auto* p = static_cast<const uint8_t*>(pixel);
    if (p == nullptr) return;
    switch (format) {
        case GpuFormat::R8G8B8A8_Unorm:
            // The sum is made in doubles because a full alpha passes the signed 32-bit range:
            // bytes 255, 128, 0, 255 give 4278223103.
            RValue_FromReal(value, double(p[0]) + p[1] * 256.0 + p[2] * 65536.0 + p[3] * 16777216.0);
            return;
        case GpuFormat::B4G4R4A4_Unorm: {
            // Each 4-bit channel scaled to a byte: B in bits 0-3, G 4-7, R 8-11, A 12-15.
            const uint16_t word = Read<uint16_t>(p, 0);
            const auto channel = [word](int shift) { return double(int(((word >> shift) & 0xF) / 15.0 * 255.0)); };
            RValue_FromReal(value, channel(8) + channel(4) * 256.0 + channel(0) * 65536.0 + channel(12) * 16777216.0);
            return;
        }
        case GpuFormat::R8_Unorm: RValue_FromReal(value, double(p[0])); return;
        case GpuFormat::R8G8_Unorm: RValue_FromReal(value, double(p[0]) + p[1] * 256.0); return;
        // One-channel float formats still yield four elements, the last three zero.
        case GpuFormat::R16_Float: Array_FromReals(value, {WidenHalf(Read<uint16_t>(p, 0)), 0, 0, 0}); return;
        case GpuFormat::R32_Float: Array_FromReals(value, {double(Read<float>(p, 0)), 0, 0, 0}); return;
        case GpuFormat::R16G16B16A16_Float:
            Array_FromReals(value, {WidenHalf(Read<uint16_t>(p, 0)), WidenHalf(Read<uint16_t>(p, 1)),
                                    WidenHalf(Read<uint16_t>(p, 2)), WidenHalf(Read<uint16_t>(p, 3))});
            return;
        case GpuFormat::R32G32B32A32_Float:
            Array_FromReals(value, {double(Read<float>(p, 0)), double(Read<float>(p, 1)), double(Read<float>(p, 2)),
                                    double(Read<float>(p, 3))});
            return;
        default: return;
    }
}

void Draw_ResetColour() {
    GR_Draw_SetColourWord(GR_Draw_GetDefaultColour());
}

void Draw_ResetGlobals() {
    // The font, the alignments, the draw colour and alpha.
    GR_Text_ResetState();
    // The application surface is enabled and drawn automatically again; the next room sizes it.
    AppSurface_ResetSettings();
}
