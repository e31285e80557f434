/*
 * Does arithmetic on colour words that hold red in the low byte, green above it and blue above
 * that, and keeps the cosine and sine tables for drawing circles. The colour functions share no
 * state and pass HSV as floats from 0 to 255. The circle functions share one static table, which
 * is all zeros until a precision is set or initialised, although the precision already reads 24;
 * one of those calls must therefore come before the tables are used.
 */
#include "draw/draw_colour.h"

#include <cmath>

#include "core/runtime/script_error.h"
#include "gfx/shaders.h"

namespace {

// Precision is at most 64, so the highest index used is 64. The arrays never move, but a rebuild
// changes what earlier obtained pointers show.
struct CircleTable {
    int32_t precision = 24;
    float cosTable[68] = {};
    float sinTable[68] = {};
};
CircleTable g_circle;
const PixelOffset g_pixelOffset;

void BuildCircle(int32_t n) {
    g_circle.precision = n;
    const float pi = 3.1415927f;
    // The inclusive end stores the closing point, so a circle can be drawn without wrapping the
    // index. At n = 24 the step is 15 degrees. This function doesn't check n; the callers keep it
    // within the arrays.
    for (int32_t i = 0; i <= n; ++i) {
        const float angle = static_cast<float>(2 * i) * pi / static_cast<float>(n);
        g_circle.cosTable[i] = std::cos(angle);
        g_circle.sinTable[i] = std::sin(angle);
    }
}

float Clamp255(float v) {
    // The negated test also catches NaN, which becomes 0.
    if (!(v >= 0.0f)) return 0.0f;
    return v > 255.0f ? 255.0f : v;
}

}  // namespace

void GR_Draw_SetCirclePrecision(int32_t n) {
    if (n < 4) n = 4;
    // For example 30 becomes 28, and 100 becomes 64.
    n = n > 64 ? 64 : n - n % 4;
    BuildCircle(n);
}

int32_t GR_Draw_GetCirclePrecision() {
    return g_circle.precision;
}

void GR_Draw_InitCirclePrecision() {
    BuildCircle(24);
}

const float* GR_Draw_CircleCos() {
    return g_circle.cosTable;
}
const float* GR_Draw_CircleSin() {
    return g_circle.sinTable;
}

const PixelOffset& GR_Draw_PixelOffset() {
    return g_pixelOffset;
}

// Each channel is masked, so 256 becomes 0 here, while Colour_Compose would carry it into the next
// channel.
uint32_t Colour_MakeRGB(int32_t red, int32_t green, int32_t blue) {
    return ((static_cast<uint32_t>(blue) & 0xFF) << 16) | ((static_cast<uint32_t>(green) & 0xFF) << 8) |
           (static_cast<uint32_t>(red) & 0xFF);
}

// Composing (300, 0, 0) gives 300, which reads back as red 44 and green 1.
int32_t Colour_Compose(int32_t red, int32_t green, int32_t blue) {
    // Wrapping arithmetic: channels outside 0..255 carry into their neighbours.
    return static_cast<int32_t>(static_cast<uint32_t>(red) + static_cast<uint32_t>(green) * 256u +
                                static_cast<uint32_t>(blue) * 65536u);
}

int32_t Colour_GetRed(int32_t colour) {
    return colour & 0xFF;
}
int32_t Colour_GetGreen(int32_t colour) {
    return (colour >> 8) & 0xFF;
}
int32_t Colour_GetBlue(int32_t colour) {
    return (colour >> 16) & 0xFF;
}

ColourHSV Colour_RGBToHSV(uint32_t colour) {
    const float r = static_cast<float>(colour & 0xFF) / 255.0f;
    const float g = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    const float b = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    const float max = std::fmax(r, std::fmax(g, b));
    const float delta = max - std::fmin(r, std::fmin(g, b));
    const float saturation = max != 0.0f ? delta / max : 0.0f;
    float hue = 0.0f;
    // Greys have no hue and a delta of 0, so they keep hue 0 and skip the divisions.
    if (saturation != 0.0f) {
        // Ties go to the earlier branch: yellow has red equal to green and gets 60 degrees. Pure
        // blue reaches the last branch, 240 degrees, stored as 240 * 255 / 360 = 170.
        if (r == max) {
            hue = (g - b) * 60.0f / delta;
        } else if (g == max) {
            hue = (b - r) * 60.0f / delta + 120.0f;
        } else {
            hue = (r - g) * 60.0f / delta + 240.0f;
        }
        // Red's branch goes negative when blue exceeds green: magenta gives -60, which becomes
        // 300.
        if (hue < 0.0f) hue += 360.0f;
    }
    return ColourHSV{Clamp255(hue * 255.0f / 360.0f), Clamp255(saturation * 255.0f), Clamp255(max * 255.0f)};
}

ColourHSV Colour_MakeHSV(float hue, float saturation, float value) {
    return ColourHSV{Clamp255(hue), Clamp255(saturation), Clamp255(value)};
}

uint32_t Colour_HSVToRGB(const ColourHSV& hsv) {
    float h = hsv.hue * 360.0f / 255.0f;
    // Hue 255 is a full turn and must equal hue 0; otherwise i would be 6 and fall into the
    // default case meant for 5.
    if (h == 360.0f) h = 0.0f;
    const float s = hsv.saturation / 255.0f, v = hsv.value / 255.0f;
    float red = v, green = v, blue = v;
    if (s != 0.0f) {
        h /= 60.0f;
        // i is the 60-degree sector and f the position within it. Hue 170 at full saturation and
        // value gives h = 4, so i = 4, f = 0, p = t = 0 and the result is pure blue.
        const int i = static_cast<int>(h);
        const float f = h - static_cast<float>(i);
        const float p = (1.0f - s) * v, q = (1.0f - f * s) * v, t = (1.0f - (1.0f - f) * s) * v;
        switch (i) {
            case 0:
                red = v, green = t, blue = p;
                break;
            case 1:
                red = q, green = v, blue = p;
                break;
            case 2:
                red = p, green = v, blue = t;
                break;
            case 3:
                red = p, green = q, blue = v;
                break;
            case 4:
                red = t, green = p, blue = v;
                break;
            default:
                red = v, green = p, blue = q;
                break;
        }
    }
    auto channel = [](float c) {
        // Halves round up here: 0.5 gives 127.5 and then 128.
        const float scaled = std::trunc(c * 255.0f + 0.5f);
        return static_cast<uint32_t>(Clamp255(scaled));
    };
    return (channel(blue) << 16) | (channel(green) << 8) | channel(red);
}

uint32_t Colour_Merge(int32_t colour1, int32_t colour2, float amount) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const float c1 = static_cast<float>((colour1 >> shift) & 0xFF);
        const float c2 = static_cast<float>((colour2 >> shift) & 0xFF);
        const float mixed = c1 * (1.0f - amount) + c2 * amount;
        const int64_t rounded = static_cast<int64_t>(std::nearbyint(mixed));  // ties to even
        // Going through a signed 64-bit value keeps negative results well defined. An amount of 2
        // from 0 to 200 gives 400, whose low byte is 144.
        out |= (static_cast<uint32_t>(rounded) & 0xFFu) << shift;
    }
    return out;
}

ColourBytes ColourBytes_Make(int32_t red, int32_t green, int32_t blue) {
    // The initialisers follow the member order blue, green, red, not the parameter order.
    return ColourBytes{static_cast<uint8_t>(blue), static_cast<uint8_t>(green), static_cast<uint8_t>(red)};
}

uint32_t ColourBytes_Pack(const ColourBytes& bytes) {
    return (static_cast<uint32_t>(bytes.blue) << 16) | (static_cast<uint32_t>(bytes.green) << 8) | bytes.red;
}

void ShaderSet_Direct(int32_t index) {
    if (!Shader_Select(index)) Error_Raise("Illegal shader handle");
}
