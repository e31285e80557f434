// Text drawing through the engine's whole path on the OpenGL device.
//
// BM_TextFrame/<font>: whole frames (clear, 2,000 glyphs as 50 lines of 40 characters with draw_text's
//   layout, flush, read-back of one pixel to wait) into the offscreen frame target of 640x360, wall
//   time; "fps" frames per second and "us_per_glyph" the frame time per glyph. Font 0 is a data-file
//   font (glyphs pre-rendered onto a page by the builder from DejaVu Sans Mono at 11 points), font 1
//   the same face as a font file through FreeType and the glyph cache. bench/text_draw.sh runs LÖVE
//   11.4's version of the scene (bench/love_text) in the same face in the same run.
// BM_TextMeasure: string_width of one 40-character line with the data-file font.
// BM_FontAdd/<face>: font_add's work (Font_AddFile, then Font_Delete) of DejaVu Sans (0, about 6,000
//   characters) and DejaVu Sans Mono (1) at 11 points, characters 32 to 127; wall time per font.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "draw/draw_entry.h"
#include "draw/font.h"
#include "draw/font_services.h"
#include "draw/text.h"
#include "font_records.h"
#include "engine_scene.h"
#include "gfx/display_device.h"
#include "gfx/display_view.h"
#include "gfx/draw_state.h"
#include "gfx/gfx_services.h"
#include "gfx/texture_table.h"
#include "platform/gpu/gpu_device.h"
#include "platform/window/platform_window.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kLines = 50;
constexpr int kColumns = 40;

CFontCV* g_dataFont = nullptr;
int32_t g_fileFont = -1;
std::vector<std::string> g_lines;

bool Setup() {
    if (!EngineScene_Open(kWidth, kHeight)) return false;
    Font_Init();

    // The data-file font: the builder's rendering of the face, on a texture with a page entry.
    gamedata::FontSource source;
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
    source.faceBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    source.size = 11.0f;
    gamedata::RenderedFont rendered;
    std::string error;
    if (!gamedata::RenderFont(source, &rendered, &error)) return false;
    const gamedata::Image& page = rendered.page;
    const int texture = GR_Texture_CreateFromData(page.width, page.height, page.rgba.data(),
                                                  static_cast<int>(page.rgba.size()));
    static TexturePageEntry entry{};
    entry.w = entry.crop_width = entry.original_width = static_cast<int16_t>(page.width);
    entry.h = entry.crop_height = entry.original_height = static_cast<int16_t>(page.height);
    entry.texture = static_cast<int16_t>(texture);
    g_dataFont = new CFontCV;
    g_dataFont->entry = &entry;
    std::vector<FontGlyph> glyphs;
    for (const gamedata::FontGlyphRecord& g : rendered.record.glyphs) {
        glyphs.push_back(FontGlyph{g.codePoint, g.x, g.y, g.w, g.h, g.shift, g.offset, 0});
        g_dataFont->lineHeight = std::max<int32_t>(g_dataFont->lineHeight, g.h);
    }
    g_dataFont->SetGlyphs(glyphs, {});
    g_dataFont->valid = true;

    g_fileFont = Font_AddFile("DejaVuSansMono.ttf", 11.0f, false, false, 32, 127);
    if (g_fileFont < 0) return false;

    for (int i = 0; i < kLines; ++i) {
        std::string line;
        for (int c = 0; c < kColumns; ++c) line += static_cast<char>(33 + (i * 7 + c * 3) % 94);
        g_lines.push_back(line);
    }
    return true;
}

// The lines drawn the way draw_text draws them, with the font given.
void DrawLines(CFontCV* font) {
    const int32_t colour = static_cast<int32_t>(GR_Draw_GetColour());
    TStringList list;
    for (int i = 0; i < kLines; ++i) {
        GR_Text_SplitLines(g_lines[static_cast<size_t>(i)].c_str(), -1, &list);
        font->DrawLine(4.0f, static_cast<float>(i * 7 % (kHeight - 16)), list.Line(0), colour, 1.0f);
    }
}

void WaitForGpu() {
    std::vector<uint8_t> pixel;
    GpuFormat format;
    GR_Screen_ReadPixels(0, 0, 1, 1, pixel, format);
}

void BM_TextFrame(benchmark::State& state) {
    CFontCV* font = state.range(0) == 0 ? g_dataFont : Font_Get(g_fileFont);
    GR_Draw_SetColour(0xFFFFFF);
    auto frame = [font] {
        GR_D3D_Clear(0xff203040u, 1.0f, 1);
        DrawLines(font);
        VertexBatch_Flush();
        VertexBuilder_EndFrame();
        WaitForGpu();
    };
    // One frame untimed: the first frame of a font compiles the rasteriser's shader variants and
    // touches its buffers (up to half a second under load), which a run of one iteration would
    // report as its frame time.
    frame();
    for (auto _ : state) frame();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["us_per_glyph"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kLines * kColumns / 1e6,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TextFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextMeasure(benchmark::State& state) {
    TStringList list;
    GR_Text_SplitLines(g_lines[0].c_str(), -1, &list);
    for (auto _ : state) benchmark::DoNotOptimize(g_dataFont->TextWidth(list.Line(0), 0.0f));
    state.SetItemsProcessed(state.iterations() * kColumns);
}
BENCHMARK(BM_TextMeasure);

void BM_FontAdd(benchmark::State& state) {
    const char* face = state.range(0) == 0 ? "DejaVuSans.ttf" : "DejaVuSansMono.ttf";
    for (auto _ : state) {
        const int32_t font = Font_AddFile(face, 11.0f, false, false, 32, 127);
        if (font < 0) {
            state.SkipWithError("font_add failed");
            break;
        }
        Font_Delete(font);
    }
}
BENCHMARK(BM_FontAdd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (!Setup()) {
        std::fprintf(stderr, "text_draw: no OpenGL device, face or font: %s\n", SDL_GetError());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_dataFont;
    Font_FreeAll();
    EngineScene_Close();
    return 0;
}
