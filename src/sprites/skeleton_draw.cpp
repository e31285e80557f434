// Skeleton drawing: the entry points of the sprite draws and the skeleton draw built-ins pose a
// skeleton instance (the caller's own or a temporary one) and turn its visible region and mesh
// attachments into textured triangles of the vertex batch, with slot blend modes, the tint-black
// uniform of the current shader and clipping; bounding polygons draw as lines. Main thread only.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/base/console.h"
#include "core/runtime/instance.h"
#include "draw/primitives.h"
#include "gfx/draw_state.h"
#include "gfx/gr_texture.h"
#include "gfx/render_state.h"
#include "gfx/shaders.h"
#include "gfx/texture_groups.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batch.h"
#include "sprites/skeleton_instance.h"
#include "sprites/skeleton_sprite.h"
#include "sprites/sprite_draw.h"

namespace {

// Engine blend factor numbers.
constexpr uint32_t kBlendOne = 2, kBlendInvSrcColour = 4, kBlendSrcAlpha = 5,
                   kBlendInvSrcAlpha = 6, kBlendDestColour = 9;
// DrawSkeleton saves and restores these states by index, so a value in its saved array belongs to
// the state at the same position here.
constexpr int kBlendStates[4] = {kRsSrcBlend, kRsDestBlend, kRsSrcBlendAlpha, kRsDestBlendAlpha};
// Two triangles over corners 0 to 3 that share the edge between corners 2 and 0.
constexpr uint16_t kQuadIndices[6] = {0, 1, 2, 2, 3, 0};
constexpr const char* kTintBlackUniform = "cv_SpineTintBlackColour";

// State kept from one draw to the next and shared by all skeleton sprites: the blend switch, the
// uniform cache for one shader with the values last sent to it, and a vertex buffer that is
// reused.
struct SkeletonDrawState {
    bool blendModes = false;
    const ShaderRecord* shader = nullptr;  // the shader the uniform was looked up for
    // -1 while there is no shader; DrawSkeleton sends tint values only when this is 0 or more.
    int uniform = -1;
    float lastTint[4] = {};
    // Forces the next send even when the values equal lastTint, because a newly selected shader
    // has not been given them yet.
    bool sendTint = false;
    std::vector<float> scratch;  // x, y pairs
};
SkeletonDrawState g_draw;

// (source, destination) of a slot blend mode.
void BlendFactors(int mode, bool premultiplied, uint32_t* source, uint32_t* destination) {
    // Premultiplied textures change only the source factor of the normal and additive modes;
    // multiply and screen use the same factors either way.
    switch (mode) {
    case skel::kBlendNormal:
        *source = premultiplied ? kBlendOne : kBlendSrcAlpha, *destination = kBlendInvSrcAlpha;
        return;
    case skel::kBlendAdditive:
        *source = premultiplied ? kBlendOne : kBlendSrcAlpha, *destination = kBlendOne;
        return;
    case skel::kBlendMultiply:
        *source = kBlendDestColour, *destination = kBlendInvSrcAlpha;
        return;
    case skel::kBlendScreen:
        *source = kBlendOne, *destination = kBlendInvSrcColour;
        return;
    // An unlisted mode gets straight alpha blending, whatever premultiplied says.
    default:
        *source = kBlendSrcAlpha, *destination = kBlendInvSrcAlpha;
        return;
    }
}

// trunc(value x 255) & 0xFF; a value out of any sensible range gives 0.
uint32_t Channel(float value) {
    const float scaled = value * 255.0f;
    // The test is negated so that NaN, which fails every comparison, also returns 0. The limit
    // lies below the int64 maximum of about 9.2e18, which keeps the cast below defined.
    if (!(std::fabs(scaled) < 4.0e18f)) return 0;
    // Values above 1 wrap instead of clamping: 0.5 gives 127 and 1.0 gives 255, but 1.5 gives 382,
    // which the mask turns into 126.
    return static_cast<uint32_t>(static_cast<int64_t>(scaled)) & 0xFFu;
}

// The engine texture of an attachment's atlas page, made ready; null without one.
GRTexture* PageTexture(const skel::AtlasRegion* region) {
    if (region == nullptr || region->page == nullptr || region->page->rendererObject == nullptr) return nullptr;
    const int32_t id = Spine_PageTexture(region->page);
    if (id < 0) return nullptr;
    TextureRecord* record = GR_Texture_GetLoaded(id);
    return record != nullptr ? record->gpu : nullptr;
}

// Sends the tint-black values when they are due or differ from the last sent (a NaN always differs).
void SendTintBlack(const float values[4]) {
    // The comparison is written as a negated equality so that NaN counts as a difference.
    bool differ = g_draw.sendTint;
    for (int k = 0; k < 4; ++k) differ = differ || !(values[k] == g_draw.lastTint[k]);
    if (!differ) return;
    // Triangles already in the batch belong to the old tint, so they must be drawn before the
    // uniform changes. Returning early on equal values spares this flush for runs of slots with
    // the same tint.
    VertexBatch_Flush();
    double send[4];
    for (int k = 0; k < 4; ++k) {
        g_draw.lastTint[k] = values[k];
        send[k] = values[k];
    }
    Shader_SetUniformFloats(g_draw.uniform, 4, send);
    g_draw.sendTint = false;
}

// Keeps a temporary skeleton instance for one draw.
struct TemporaryInstance {
    // Takes over the instance: the destructor calls Delete on every way out of the draw, early
    // returns included.
    explicit TemporaryInstance(CSkeletonInstance* i) : instance(i) {}
    ~TemporaryInstance() { instance->Delete(); }
    // A copy would call Delete on the same instance a second time.
    TemporaryInstance(const TemporaryInstance&) = delete;
    TemporaryInstance& operator=(const TemporaryInstance&) = delete;
    CSkeletonInstance* operator->() const { return instance; }
    CSkeletonInstance* instance;
};

}  // namespace

// ------------------------------------------------------------------ state

void Skeleton_SetBlendModesEnabled(bool on) {
    g_draw.blendModes = on;
}
bool Skeleton_BlendModesEnabled() {
    return g_draw.blendModes;
}

// Returns room for at least this many x, y pairs. The pointer holds only until a call that needs
// more room or a state reset, and growing does not carry the old contents over, so callers fill
// the buffer after asking for it.
float* Skeleton_EnsureVertexScratch(size_t points) {
    // Exactly the largest need met so far: a power-of-two step could double the largest mesh.
    if (g_draw.scratch.size() < points * 2) {
        // Swapping in a new vector skips copying the old values, which the caller is about to
        // overwrite anyway.
        std::vector<float> grown(points * 2);
        g_draw.scratch.swap(grown);
    }
    return g_draw.scratch.data();
}

// Counted in points, half the number of floats held.
size_t Skeleton_VertexScratchCapacity() {
    return g_draw.scratch.size() / 2;
}

// Switches blend modes off, frees the scratch buffer and forgets the cached shader, so the next
// draw under a shader looks its uniform up again and sends the tint.
void Skeleton_ResetDrawState() {
    g_draw = SkeletonDrawState{};
}

// ------------------------------------------------------------------ lines

void Skeleton_DrawLine(float x1, float y1, float x2, float y2) {
    // With no shader set the plain line primitive is enough. Under a shader the line goes out as
    // textured vertices on the white texture, the same vertex format as the skeleton's triangles.
    if (Shader_Current() == nullptr) {
        GR_Draw_Line(x1, y1, x2, y2);
        return;
    }
    GRTexture* white = GR_D3D_GetWhiteTexture();
    if (white == nullptr) return;
    auto* v = static_cast<VertexPosColourUV*>(VertexBatch_Alloc(kPrimLineList, white, kVertexFormatTextured, 2));
    if (v == nullptr) return;
    const uint32_t colour = GR_Draw_GetColour();
    const float z = GR_Draw_GetDepth();
    v[0] = VertexPosColourUV{0.0f, 0.0f, colour, x1, y1, z};
    v[1] = VertexPosColourUV{0.0f, 0.0f, colour, x2, y2, z};
}

// Draws the four sides of the enclosing box first, then the outline of each polygon. The lines
// take the current draw colour and depth.
void CSpineSpriteData::DrawBounds(const skel::SkeletonBounds& b) {
    Skeleton_DrawLine(b.minX, b.minY, b.minX, b.maxY);
    Skeleton_DrawLine(b.minX, b.maxY, b.maxX, b.maxY);
    Skeleton_DrawLine(b.maxX, b.maxY, b.maxX, b.minY);
    Skeleton_DrawLine(b.maxX, b.minY, b.minX, b.minY);
    for (const skel::Polygon& polygon : b.polygons) {
        // Count() is in floats, two for each point: 8 floats make 4 points.
        const int points = polygon.Count() / 2;
        const float* p = polygon.vertices.data();
        for (int k = 0; k < points; ++k) {
            // The modulo closes the outline: with 4 points, the line from point 3 goes back to
            // point 0.
            const int next = (k + 1) % points;
            Skeleton_DrawLine(p[2 * k], p[2 * k + 1], p[2 * next], p[2 * next + 1]);
        }
    }
}

// ------------------------------------------------------------------ the skeleton

void CSpineSpriteData::DrawSkeleton(const skel::Skeleton& skeleton, int32_t colour, float alpha) {
    // The y direction is a static setting of the bone class, not part of a skeleton, so each
    // drawing method sets it again before it relies on bone transforms.
    skel::Bone::SetYDown(true);
    uint32_t saved[4] = {};
    if (g_draw.blendModes) {
        for (int k = 0; k < 4; ++k) saved[k] = RenderStateManager::GetState(kBlendStates[k]);
    }
    // Red is in the lowest byte: 0x0080FF gives red 1.0, green about 0.5 and blue 0.
    const float red = float(colour & 0xFF) / 255.0f, green = float((colour >> 8) & 0xFF) / 255.0f,
                blue = float((colour >> 16) & 0xFF) / 255.0f;
    const ShaderRecord* shader = Shader_Current();
    // The uniform is looked up only when the shader record changes, not for each skeleton or slot.
    if (shader != g_draw.shader) {
        g_draw.shader = shader;
        g_draw.sendTint = true;
        g_draw.uniform = shader != nullptr ? Shader_FindUniform(shader, kTintBlackUniform) : -1;
    }
    const float z = GR_Draw_GetDepth();
    // Follows the draw order, not the slot array, since animations can reorder slots. Clipping
    // depends on this order too.
    for (const skel::Slot* slot : skeleton.drawOrder) {
        const skel::Attachment* attachment = slot->attachment;
        if (attachment == nullptr) {
            // The clip still ends at its end slot when that slot shows nothing.
            if (clipper != nullptr) clipper->ClipEndSlot(*slot);
            continue;
        }
        if (g_draw.blendModes) {
            uint32_t source, destination;
            BlendFactors(slot->data->blendMode, premultiplied, &source, &destination);
            RenderStateManager::SetState(kRsSrcBlend, source);
            RenderStateManager::SetState(kRsDestBlend, destination);
            RenderStateManager::SetState(kRsSrcBlendAlpha, source);
            RenderStateManager::SetState(kRsDestBlendAlpha, destination);
        }
        skel::Color tint;  // white for kinds without a colour
        if (attachment->type == skel::AttachmentType::Region) {
            tint = static_cast<const skel::RegionAttachment*>(attachment)->color;
        } else if (attachment->type == skel::AttachmentType::Mesh) {
            tint = static_cast<const skel::MeshAttachment*>(attachment)->color;
        }
        const skel::Color& sc = skeleton.color;
        const skel::Color& lc = slot->color;
        // Skeleton, slot, attachment and caller colours are multiplied as floats and converted
        // once, so rounding down happens a single time. Red ends up in the lowest byte and alpha
        // in the highest.
        const uint32_t vertexColour = Channel(sc.r * lc.r * tint.r * red) | Channel(sc.g * lc.g * tint.g * green) << 8 |
                                      Channel(sc.b * lc.b * tint.b * blue) << 16 |
                                      Channel(sc.a * lc.a * tint.a * alpha) << 24;
        if (shader != nullptr && g_draw.uniform >= 0) {
            // A slot without a dark colour sends zeros for the three colour values; the fourth is
            // always the caller's alpha, not the slot's.
            const skel::Color dark = slot->hasDark ? slot->dark : skel::Color{0, 0, 0, 0};
            const float values[4] = {red * dark.r, green * dark.g, blue * dark.b, alpha};
            SendTintBlack(values);
        }
        const float* positions = nullptr;
        const float* uvs = nullptr;
        const uint16_t* indices = nullptr;
        size_t indexCount = 0;
        GRTexture* texture = nullptr;
        switch (attachment->type) {
        case skel::AttachmentType::Region: {
            const auto* region = static_cast<const skel::RegionAttachment*>(attachment);
            float* out = Skeleton_EnsureVertexScratch(4);
            region->ComputeWorldVertices(*slot->bone, out, 0, 2);
            positions = out;
            uvs = region->uvs;
            indices = kQuadIndices;
            indexCount = 6;
            texture = PageTexture(region->region);
            break;
        }
        case skel::AttachmentType::Mesh: {
            const auto* mesh = static_cast<const skel::MeshAttachment*>(attachment);
            // The length counts floats, so half of it is the number of points the scratch buffer
            // must hold.
            const size_t points = size_t(mesh->WorldVerticesLength()) / 2;
            float* out = Skeleton_EnsureVertexScratch(points);
            mesh->ComputeWorldVertices(*slot, out, 0, 2);
            positions = out;
            uvs = mesh->uvs.data();
            indices = mesh->triangles.data();
            indexCount = mesh->triangles.size();
            texture = PageTexture(mesh->region);
            break;
        }
        case skel::AttachmentType::Clipping:
            // The clipper is created at the first clipping attachment and then kept by the sprite,
            // hence the null checks elsewhere in this loop.
            if (clipper == nullptr) clipper = std::make_unique<skel::SkeletonClipping>();
            clipper->ClipStart(*slot, *static_cast<const skel::ClippingAttachment*>(attachment));
            // Moves on to the next slot without reaching the ClipEndSlot call below; a clipping
            // attachment has nothing to draw itself.
            continue;
        // Other kinds leave indexCount at 0, so they skip clipping and drawing and only reach
        // ClipEndSlot.
        default:
            break;
        }
        // From here on the pointers refer to the clipper's own arrays, which replace the scratch
        // buffer and the attachment's uvs and indices. A shape that is clipped away entirely
        // leaves indexCount at 0 and draws nothing.
        if (clipper != nullptr && clipper->IsClipping() && indexCount > 0) {
            clipper->ClipTriangles(positions, indices, indexCount, uvs);
            positions = clipper->clippedVertices.data();
            uvs = clipper->clippedUVs.data();
            indices = clipper->clippedTriangles.data();
            indexCount = clipper->clippedTriangles.size();
        }
        if (indexCount > 0 && texture != nullptr) {
            auto* v = static_cast<VertexPosColourUV*>(
                VertexBatch_Alloc(kPrimTriangleList, texture, kVertexFormatTextured, int(indexCount)));
            if (v != nullptr) {
                for (size_t k = 0; k < indexCount; ++k) {
                    const size_t i = indices[k];
                    v[k] = VertexPosColourUV{uvs[2 * i], uvs[2 * i + 1], vertexColour, positions[2 * i],
                                             positions[2 * i + 1], z};
                }
            }
        }
        // Comes after the slot is drawn, so the end slot itself is still clipped.
        if (clipper != nullptr) clipper->ClipEndSlot(*slot);
    }
    // Ends a clip whose end slot never came up in the draw order; the clipper outlives this call,
    // and the clip would otherwise carry into the next skeleton drawn.
    if (clipper != nullptr) clipper->ClipEnd();
    if (g_draw.blendModes) {
        for (int k = 0; k < 4; ++k) RenderStateManager::SetState(kBlendStates[k], saved[k]);
    }
}

// ------------------------------------------------------------------ entry points

void CSpineSpriteData::DrawFrame(float frame, float x, float y, float xScale, float yScale, float angle,
                                 int32_t colour, float alpha) {
    skel::Bone::SetYDown(true);
    CInstance* instance = Sprite_CurrentDrawInstance();
    CSkeletonInstance* own = instance != nullptr ? instance->GetSkeletonAnimation() : nullptr;
    if (own == nullptr || own->skeleton == nullptr) {
        // Without a skeleton on the instance, a null instance makes Draw pose a temporary one with
        // null animation and skin.
        Draw(nullptr, nullptr, frame, x, y, xScale, yScale, angle, colour, alpha, nullptr);
        return;
    }
    // The instance's animation update event runs scripts that may replace or delete its skeleton
    // or the sprite: both stay alive until the draw is done.
    AddShare();
    own->Hold();
    own->UpdatePose(frame, x, y, xScale, yScale, angle, instance, nullptr);
    // Checked again because the event scripts run by UpdatePose may have removed the skeleton.
    if (own->skeleton != nullptr) {
        DrawSkeleton(*own->skeleton, colour, alpha);
        if (own->drawCollision && own->bounds != nullptr) DrawBounds(*own->bounds);
    }
    own->Release();
    // Must stay the last statement: this may be the final share, after which no member may be
    // touched.
    ReleaseShare(this);
}

void CSpineSpriteData::Draw(const char* animation, const char* skin, float frame, float x, float y, float xScale,
                            float yScale, float angle, int32_t colour, float alpha, CInstance* instance) {
    skel::Bone::SetYDown(true);
    CSkeletonInstance* own = instance != nullptr ? instance->GetSkeletonAnimation() : nullptr;
    std::unique_ptr<TemporaryInstance> temporary;
    if (own == nullptr) {
        // Declared outside this block so that it lives past the Release at the end; its destructor
        // calls Delete only after that.
        temporary = std::make_unique<TemporaryInstance>(new CSkeletonInstance(this));
        own = temporary->instance;
        own->dirty = true;  // a fresh skeleton at the origin is posed all the same
    }
    own->Hold();
    const skel::Animation* before = own->currentAnimation;
    // A named animation is set only if track 0 does not already have it, while null is passed on
    // to SetAnimation at every call.
    if (animation == nullptr) {
        own->SetAnimation(nullptr, true, nullptr);
    } else if (own->GetTrackAnimationName(0) != animation) {
        own->SetAnimation(animation, true, nullptr);
    }
    if (skin == nullptr || own->GetSkinName() != skin) own->SetSkin(skin);
    // A changed animation needs a new pose even when frame and placement are the same as last
    // time.
    if (own->currentAnimation != before) own->dirty = true;
    own->UpdatePose(frame, x, y, xScale, yScale, angle, nullptr, nullptr);
    if (own->skeleton != nullptr) DrawSkeleton(*own->skeleton, colour, alpha);
    own->Release();
}

// Converts a time into a frame number for a temporary skeleton, then draws it like any other pose.
void CSpineSpriteData::DrawTime(const char* animation, const char* skin, float time, float x, float y, float xScale,
                                float yScale, float angle, int32_t colour, float alpha) {
    skel::Bone::SetYDown(true);
    TemporaryInstance temporary(new CSkeletonInstance(this));
    if (temporary->skeleton == nullptr) return;
    if (animation != nullptr || !skeletonData->animations.empty()) temporary->SetAnimation(animation, true, nullptr);
    temporary->SetSkin(skin);
    const float length = temporary->GetTrackDurationFrames(nullptr, 0);
    const float duration = temporary->currentAnimation != nullptr ? temporary->currentAnimation->duration : 0.0f;
    float frame = 0.0f;
    if (duration > 0.0f && std::isfinite(time)) {
        // Rounds to the nearest frame without wrapping. With a duration of 2 and a length of 60
        // frames, time 0.52 gives 15.6 and so frame 16, and time 3 gives frame 90. A NaN or
        // infinite time takes the other branch and stays at frame 0.
        frame = std::floor(time / duration * length + 0.5f);
    } else {
        // No animation (or one without length): the setup pose.
        temporary->dirty = true;
    }
    temporary->UpdatePose(frame, x, y, xScale, yScale, angle, nullptr, nullptr);
    DrawSkeleton(*temporary->skeleton, colour, alpha);
}

// Poses a copy of the source with the given animation and skin, then carries over the source's
// current slot attachments by name. The source itself is not changed.
void CSpineSpriteData::DrawInstance(const CSkeletonInstance& source, const char* animation, const char* skin,
                                    float frame, float x, float y, float xScale, float yScale, float angle,
                                    int32_t colour, float alpha) {
    skel::Bone::SetYDown(true);
    TemporaryInstance copy(CSkeletonInstance::CopyFrom(source));
    copy->SetAnimation(animation, true, nullptr);
    copy->SetSkin(skin);
    copy->UpdatePose(frame, x, y, xScale, yScale, angle, nullptr, nullptr);
    if (source.skeleton != nullptr) {
        // Runs after UpdatePose so that the pose does not replace the attachments set here.
        for (const skel::Slot& slot : source.skeleton->slots) {
            const std::string& slotName = slot.data->name;
            const char* shown = slot.attachment != nullptr ? slot.attachment->name.c_str() : "";
            // Tested inside the loop so that a message appears for each slot that could not be
            // set.
            if (copy->skeleton == nullptr) {
                DebugConsole().Output("Skeleton instance invalid - attempting to set attachment \"%s\" on slot \"%s\"\n",
                                      shown, slotName.c_str());
                continue;
            }
            if (copy->skeleton->skin == nullptr) {
                DebugConsole().Output(
                    "Skeleton instance has no skin set so cannot set attachment \"%s\" on slot \"%s\"\n", shown,
                    slotName.c_str());
                continue;
            }
            skel::Slot* target = copy->skeleton->FindSlot(slotName);
            if (target == nullptr) continue;
            // A slot the source has emptied is emptied in the copy too, even if the pose filled
            // it.
            if (slot.attachment == nullptr) {
                target->SetAttachment(nullptr);
                continue;
            }
            // Skin attachments stay as the pose made them; custom ones are the copy's own.
            for (const auto& custom : copy->customAttachments) {
                if (custom->name == slot.attachment->name) {
                    target->SetAttachment(custom.get());
                    break;
                }
            }
        }
    }
    if (copy->skeleton != nullptr) DrawSkeleton(*copy->skeleton, colour, alpha);
}

// Poses a temporary skeleton only to obtain its bounds, and draws those lines without the skeleton
// itself. No skin is set, and there is no colour argument because the lines use the current draw
// colour.
void CSpineSpriteData::DrawCollision(const char* animation, float frame, float x, float y, float xScale,
                                     float yScale, float angle, const CSprite* sprite) {
    skel::Bone::SetYDown(true);
    TemporaryInstance temporary(new CSkeletonInstance(this));
    if (temporary->skeleton == nullptr || temporary->bounds == nullptr) return;
    if (animation != nullptr || !skeletonData->animations.empty()) temporary->SetAnimation(animation, true, nullptr);
    temporary->dirty = true;  // a fresh skeleton at the origin is posed all the same
    temporary->UpdatePose(frame, x, y, xScale, yScale, angle, nullptr, const_cast<CSprite*>(sprite));
    DrawBounds(*temporary->bounds);
}
