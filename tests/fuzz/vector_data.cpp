// Fuzzes the vector sprite reader on data as a ".qps" file holds it.
//
// Invariants: data that is accepted gives a timeline whose frame count is the sprite's, display
// objects that are present name an item, and every subshape's triangles, fringe edges and fringe
// offsets stay inside its points; refused data leaves the sprite without vector data. Texture
// decoders' fatal errors arrive as script errors, which this target takes quietly.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/runtime/script_error.h"
#include "gfx/texture_table.h"
#include "sprites/sprite.h"
#include "sprites/sprite_vector.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_vector_data: broken invariant: %s\n", what);
    std::abort();
}

void CheckMesh(const std::vector<float>& points, const std::vector<uint16_t>& triangles,
               const std::vector<uint16_t>& edges, const std::vector<float>& offsets) {
    const size_t n = points.size() / 2;
    for (uint16_t i : triangles) Check(i < n, "a triangle index past the points");
    for (uint16_t i : edges) Check(i < n, "a fringe index past the points");
    Check(offsets.empty() || offsets.size() == points.size(), "fringe offsets not one per point");
}

void Run(const uint8_t* data, size_t size) {
    CSprite sprite;
    std::string error;
    if (!sprite.LoadVectorData(data, size, 0, 0, &error)) {
        Check(sprite.vector == nullptr, "refused data left vector data");
        Check(!error.empty(), "refused data without a reason");
        return;
    }
    Check(sprite.vector != nullptr && sprite.vector->timeline != nullptr, "accepted data without a timeline");
    Check(sprite.frameCount == int32_t(sprite.vector->timeline->frames.size()), "frame count differs");
    for (const VectorFrame& f : sprite.vector->timeline->frames) {
        for (const VectorDisplayObject& o : f.objects) {
            Check(o.present == 0 || (o.item >= 0 && size_t(o.item) < sprite.vector->items.size()), "an object names no item");
        }
    }
    for (const auto& item : sprite.vector->items) {
        if (item->type != kVectorShape) continue;
        for (const VectorStyleGroup& g : static_cast<const VectorShape*>(item.get())->groups) {
            for (const VectorSubShape& s : g.subshapes) {
                Check(s.fill < int32_t(g.fills.size()) && s.line < int32_t(g.lineColours.size()), "a style index past its list");
                CheckMesh(s.points, s.triangles, s.fringeEdges, s.fringeOffsets);
                CheckMesh(s.linePoints, s.lineTriangles, s.lineFringeEdges, s.lineFringeOffsets);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        Error_SetHandler([](const char*) {});
        return true;
    }();
    (void)quiet;
    Run(data, size);
    // The gradient and bitmap textures' table slots go with the input.
    GR_Texture_FreeAll();
    return 0;
}
