/*
 * Records animated GIFs in memory with giflib. Gif_Open pairs an encoder with a new engine buffer
 * and parks both in a table slot; Gif_AddSurface turns pixels into palette indices, by the fixed
 * 3-3-2 palette or by the quantiser, and appends them to the encoder's list of frames. Nothing is
 * encoded until Gif_Finish, when EGifSpew sends the whole file through Gif_WriteToBuffer. A
 * finished recording leaves its buffer to the caller, while Gif_FreeAll drops unfinished ones
 * together with theirs.
 */
#include "system/gif_recording.h"

#include <gif_lib.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_error.h"
#include "draw/surfaces.h"
#include "files/buffer.h"
#include "files/buffer_table.h"
#include "gfx/gr_texture.h"
#include "gfx/texture_table.h"
#include "system/gif_quantiser.h"

namespace {

constexpr int32_t kBufferStart = 16384;
constexpr int32_t kBufferGrow = 1;
// GIF stores the screen's width and height in 16-bit fields, so a longer side could not be
// written.
constexpr int64_t kMaxSide = 65535;

// Gif_Table: one slot per recording id, empty once the recording is saved.
std::vector<GifFileType*> Gif_Table;

// UserData holds the buffer id itself, cast to a pointer; it is not an address, so it must not be
// dereferenced or freed.
int32_t BufferOf(const GifFileType* gif) {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(gif->UserData));
}

// The encoder's output: every block of bytes goes to the end of its buffer.
int Gif_WriteToBuffer(GifFileType* gif, const GifByteType* bytes, int count) {
    // The buffer is looked up again for each block, so one deleted in the meantime gives a failed
    // write and not a stale pointer. Returning anything but count tells giflib that the write
    // failed.
    IBuffer* buffer = Buffer_Get(BufferOf(gif));
    if (buffer == nullptr || buffer->WriteRaw(1, bytes, count) != 0) return 0;
    return count;
}

// Gives each entry the middle of its colour band, cut to a whole number: red 0 becomes 0.5 * 255 /
// 8 = 15 and red 7 becomes 239, while blue, with four bands, runs from 31 to 223. Black therefore
// shows as (15, 15, 31).
void Fill332Palette(GifColorType* colours) {
    for (int r = 0; r < 8; ++r)
        for (int g = 0; g < 8; ++g)
            for (int b = 0; b < 4; ++b) {
                // This index layout has to match Gif_Index332, which computes the index without
                // looking at the palette.
                GifColorType& c = colours[r * 32 + g * 4 + b];
                c.Red = static_cast<GifByteType>((r + 0.5) * 255 / 8);
                c.Green = static_cast<GifByteType>((g + 0.5) * 255 / 8);
                c.Blue = static_cast<GifByteType>((b + 0.5) * 255 / 4);
            }
}

// Negative ids, ids past the table and emptied slots all give null, so callers need a single test.
GifFileType* Recording(int32_t id) {
    return id >= 0 && static_cast<size_t>(id) < Gif_Table.size() ? Gif_Table[static_cast<size_t>(id)] : nullptr;
}

// The frame's three extension blocks: loop forever, then the frame's delay.
bool AddFrameExtensions(SavedImage* image, int32_t delay) {
    static const char kApplication[] = "NETSCAPE2.0";
    unsigned char loop[3] = {1, 0, 0};
    unsigned char application[11];
    // Copies the 11 characters without the terminating zero, since the application block is
    // exactly 11 bytes long.
    std::memcpy(application, kApplication, 11);
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.UserInputFlag = false;
    control.DelayTime = delay;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType controlBytes[4];
    const size_t controlLength = EGifGCBToExtension(&control, controlBytes);
    // The loop data must directly follow the application block it belongs to, so the order of
    // these calls matters; the first failure stops the rest. giflib copies the bytes, which is why
    // local arrays will do.
    return GifAddExtensionBlock(&image->ExtensionBlockCount, &image->ExtensionBlocks,
                                APPLICATION_EXT_FUNC_CODE, 11, application) == GIF_OK &&
           GifAddExtensionBlock(&image->ExtensionBlockCount, &image->ExtensionBlocks, CONTINUE_EXT_FUNC_CODE,
                                3, loop) == GIF_OK &&
           GifAddExtensionBlock(&image->ExtensionBlockCount, &image->ExtensionBlocks, GRAPHICS_EXT_FUNC_CODE,
                                static_cast<unsigned int>(controlLength), controlBytes) == GIF_OK;
}

// Releases what GifMakeSavedImage allocated for each frame, then the array. It works on a bare
// array because Gif_Finish calls it when the encoder is already gone.
void FreeFrames(SavedImage* frames, int count) {
    for (int i = 0; frames != nullptr && i < count; ++i) {
        if (frames[i].ImageDesc.ColorMap != nullptr) GifFreeMapObject(frames[i].ImageDesc.ColorMap);
        free(frames[i].RasterBits);
        GifFreeExtensions(&frames[i].ExtensionBlockCount, &frames[i].ExtensionBlocks);
    }
    free(frames);
}

struct MapDeleter {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

}  // namespace

// Scales each channel to its number of bands and ignores the top byte. For 0x804020 red is 32,
// green 64 and blue 128, giving bands 1, 2 and 2 and the index 32 + 8 + 2 = 42.
uint8_t Gif_Index332(uint32_t colour) {
    const uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    return static_cast<uint8_t>((r * 8 / 256) * 32 + (g * 8 / 256) * 4 + b * 4 / 256);
}

int32_t Gif_Open(int64_t width, int64_t height, int64_t colour) {
    if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide) return -1;
    size_t slot = 0;
    while (slot < Gif_Table.size() && Gif_Table[slot] != nullptr) ++slot;
    // Doubling keeps slot valid as the first of the new entries: with two open recordings the
    // table grows to 4 and the new id is 2.
    if (slot == Gif_Table.size()) Gif_Table.resize(Gif_Table.empty() ? 1 : Gif_Table.size() * 2, nullptr);

    // The buffer comes first because the encoder is opened with its id; if the encoder fails, the
    // buffer has to be deleted again here.
    const int32_t buffer = Buffer_Create(kBufferStart, kBufferGrow, 1);
    if (buffer < 0) return -1;
    int error = 0;
    GifFileType* gif =
        EGifOpen(reinterpret_cast<void*>(static_cast<intptr_t>(buffer)), Gif_WriteToBuffer, &error);
    if (gif == nullptr) {
        Buffer_Delete(buffer);
        return -1;
    }
    gif->SWidth = static_cast<GifWord>(width);
    gif->SHeight = static_cast<GifWord>(height);
    gif->SColorResolution = 8;
    gif->SBackGroundColor = colour >= 0 ? Gif_Index332(static_cast<uint32_t>(colour)) : 0;
    gif->AspectByte = 0;
    gif->ExtensionBlockCount = 0;
    gif->ExtensionBlocks = nullptr;
    GifColorType palette[256];
    Fill332Palette(palette);
    // giflib copies the colours, so the palette on the stack may go out of scope.
    gif->SColorMap = GifMakeMapObject(256, palette);
    Gif_Table[slot] = gif;
    return static_cast<int32_t>(slot);
}

int32_t Gif_AddSurface(int32_t id, int32_t surface, int32_t delay, int32_t x, int32_t y, int32_t factor) {
    GifFileType* gif = Recording(id);
    if (gif == nullptr || !GR_Surface_Exists(surface)) return -1;
    const int32_t format = GR_Surface_GetFormat(surface);
    if (format != kSurfaceFormatDefault) {
        DebugConsole().Output("gif_add_surface - can't add surface with format %s, must be %s\n",
                              GR_Surface_FormatName(format), GR_Surface_FormatName(kSurfaceFormatDefault));
        return -1;
    }
    const int64_t width = gif->SWidth, height = gif->SHeight, count = width * height;
    // The frame's size counts here, not the surface's: 22 by 22 is 484 pixels and too small, 23 by
    // 22 is 506 and enough. The fixed palette has no such limit.
    if (factor != 0 && count < Gif_Quantiser::kMinPixels) {
        Error_Raise("Gif too small");
        return -1;
    }
    const int32_t surfaceWidth = GR_Surface_GetWidth(surface), surfaceHeight = GR_Surface_GetHeight(surface);
    TextureRecord* record = GR_Texture_Get(GR_Surface_GetTexture(surface));
    uint8_t* read = record != nullptr && record->gpu != nullptr
                        ? GRTexture::ReadPixels(record->gpu, 0, 0, surfaceWidth, surfaceHeight)
                        : nullptr;
    if (read == nullptr) return 0;
    const auto* surfacePixels = reinterpret_cast<const uint32_t*>(read);
    // The frame's pixels: those of the surface from (x, y); outside it, black (or the background index).
    auto inside = [&](int64_t j, int64_t i, uint32_t* pixel) {
        // Frame pixel (j, i) comes from surface pixel (x + j, y + i), summed in 64 bits so that
        // extreme offsets cannot overflow. With x = -10 the first ten columns of the frame lie
        // outside.
        const int64_t sx = x + j, sy = y + i;
        if (sx < 0 || sy < 0 || sx >= surfaceWidth || sy >= surfaceHeight) return false;
        std::memcpy(pixel, surfacePixels + sy * surfaceWidth + sx, 4);
        return true;
    };

    // Every index starts as the background, so the fixed-palette branch writes just the pixels
    // that lie inside the surface.
    std::vector<GifByteType> indices(static_cast<size_t>(count),
                                     static_cast<GifByteType>(gif->SBackGroundColor));
    // Owns the quantised colour map until return. The encoder's own map must not be put in here,
    // as it belongs to the encoder.
    std::unique_ptr<ColorMapObject, MapDeleter> ownMap;
    ColorMapObject* map = gif->SColorMap;
    if (factor == 0) {
        for (int64_t i = 0; i < height; ++i)
            for (int64_t j = 0; j < width; ++j) {
                uint32_t pixel = 0;
                if (inside(j, i, &pixel)) indices[static_cast<size_t>(i * width + j)] = Gif_Index332(pixel);
            }
    } else {
        // Zero is black, and here pixels outside the surface stay in the list, so they take part
        // in the learning and get mapped like the others.
        std::vector<uint32_t> pixels(static_cast<size_t>(count), 0);
        for (int64_t i = 0; i < height; ++i)
            for (int64_t j = 0; j < width; ++j) inside(j, i, &pixels[static_cast<size_t>(i * width + j)]);
        Gif_Quantiser quantiser(pixels.data(), count, factor);
        quantiser.Run();
        GifColorType colours[256];
        uint8_t rgb[768];
        quantiser.ColourMap(rgb);
        for (int k = 0; k < 256; ++k) colours[k] = GifColorType{rgb[k * 3], rgb[k * 3 + 1], rgb[k * 3 + 2]};
        ownMap.reset(GifMakeMapObject(256, colours));
        map = ownMap.get();
        for (size_t k = 0; k < pixels.size(); ++k)
            indices[k] = static_cast<GifByteType>(quantiser.Map(pixels[k]));
    }
    MemoryManager_Deallocate(read);

    SavedImage frame{};
    frame.ImageDesc.Left = 0;
    frame.ImageDesc.Top = 0;
    frame.ImageDesc.Width = static_cast<GifWord>(width);
    frame.ImageDesc.Height = static_cast<GifWord>(height);
    frame.ImageDesc.Interlace = false;
    frame.ImageDesc.ColorMap = map;
    // The vector keeps ownership of these bytes; GifMakeSavedImage copies them, and the colour map
    // too, so both may die with this function.
    frame.RasterBits = indices.data();
    // The copy gets its own extension blocks: giflib copies the block list but not the bytes.
    SavedImage* added = GifMakeSavedImage(gif, &frame);
    if (added == nullptr) return -1;
    if (!AddFrameExtensions(added, delay)) return -1;
    return 0;
}

int32_t Gif_Finish(int32_t id) {
    GifFileType* gif = Recording(id);
    if (gif == nullptr) return -1;
    const int32_t buffer = BufferOf(gif);
    // The slot is emptied before writing, so the id is free for reuse whether or not the write
    // succeeds; the buffer id is returned in both cases.
    Gif_Table[static_cast<size_t>(id)] = nullptr;
    // EGifSpew writes header to trailer and frees the encoder, but neither the frames nor the
    // screen map it was given (it writes and keeps a copy of that): those are freed here.
    SavedImage* frames = gif->SavedImages;
    const int frameCount = gif->ImageCount;
    ColorMapObject* screenMap = gif->SColorMap;
    if (EGifSpew(gif) == GIF_ERROR) {
        // A failed write leaves the encoder open.
        if (gif->SColorMap == screenMap) screenMap = nullptr;
        int error = 0;
        EGifCloseFile(gif, &error);
    }
    FreeFrames(frames, frameCount);
    // A null here means that EGifCloseFile has freed the map along with the encoder; freeing it
    // again would be a double free.
    if (screenMap != nullptr) GifFreeMapObject(screenMap);
    return buffer;
}

void Gif_FreeAll() {
    for (GifFileType*& gif : Gif_Table) {
        if (gif == nullptr) continue;
        // The id must be read before UserData is overwritten, or the buffer could no longer be
        // found.
        const int32_t buffer = BufferOf(gif);
        int error = 0;
        gif->UserData = reinterpret_cast<void*>(static_cast<intptr_t>(-1));  // the trailer goes nowhere
        // Frames go before the encoder, because EGifCloseFile does not free them and they are
        // reachable only through it.
        GifFreeSavedImages(gif);
        EGifCloseFile(gif, &error);
        if (Buffer_Get(buffer) != nullptr) Buffer_Delete(buffer);
        gif = nullptr;
    }
    Gif_Table.clear();
}
