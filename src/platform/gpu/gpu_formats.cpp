/*
 * Holds the byte-size arithmetic for texture formats and the switch that decides which backend
 * makes devices. Row sizes build on the per-format byte table, so the storage of a mip level is
 * its row bytes times its row count. Device creation goes through a replaceable factory kept in
 * one global.
 */
#include "platform/gpu/gpu_device.h"

namespace {
GpuDeviceFactory g_factory = nullptr;
}

// For the BC formats the result is bytes per 4x4 block, for the others bytes per pixel; 0 marks a
// format with no size.
int Gpu_FormatBytes(GpuFormat format) {
    switch (format) {
        case GpuFormat::R32G32B32A32_Float:
            return 16;
        case GpuFormat::R32G32B32_Float:
            return 12;
        case GpuFormat::R16G16B16A16_Float:
        case GpuFormat::R32G32_Float:
            return 8;
        case GpuFormat::R8G8B8A8_Unorm:
        case GpuFormat::R8G8B8A8_Uint:
        case GpuFormat::R32_Float:
        case GpuFormat::R32_Uint:
        case GpuFormat::D24_Unorm_S8_Uint:
        case GpuFormat::B8G8R8A8_Unorm:
            return 4;
        case GpuFormat::R8G8_Unorm:
        case GpuFormat::R16_Float:
        case GpuFormat::R16_Uint:
        case GpuFormat::B4G4R4A4_Unorm:
            return 2;
        case GpuFormat::R8_Unorm:
            return 1;
        case GpuFormat::BC1_Unorm:
            return 8;
        case GpuFormat::BC2_Unorm:
        case GpuFormat::BC3_Unorm:
            return 16;
        case GpuFormat::Unknown:
            break;
    }
    return 0;
}

bool Gpu_FormatIsCompressed(GpuFormat format) {
    return format == GpuFormat::BC1_Unorm || format == GpuFormat::BC2_Unorm || format == GpuFormat::BC3_Unorm;
}

// Block formats round the width up to whole blocks: BC1 at width 10 gives (10 + 3) / 4 = 3 blocks,
// so 24 bytes.
int Gpu_RowBytes(GpuFormat format, int width) {
    if (Gpu_FormatIsCompressed(format)) return ((width + 3) / 4) * Gpu_FormatBytes(format);
    return width * Gpu_FormatBytes(format);
}

int Gpu_RowCount(GpuFormat format, int height) {
    return Gpu_FormatIsCompressed(format) ? (height + 3) / 4 : height;
}

// Returns the previous factory so that a caller can put it back; setting null brings back the GL
// device.
GpuDeviceFactory Gpu_SetDeviceFactory(GpuDeviceFactory factory) {
    GpuDeviceFactory old = g_factory;
    g_factory = factory;
    return old;
}

GpuResult Gpu_CreateDevice(GpuDriverType driver, uint32_t flags, const GpuFeatureLevel* levels,
                           uint32_t levelCount, GpuDevice** device, GpuFeatureLevel* level,
                           GpuDeviceContext** context) {
    GpuDeviceFactory make = g_factory != nullptr ? g_factory : Gpu_CreateGlDevice;
    return make(driver, flags, levels, levelCount, device, level, context);
}
