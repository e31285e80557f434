/*
 * Implements the GPU device interfaces in plain memory and writes the calls it carries out as text
 * lines into one global recording. A device makes the resources and one context, which later casts
 * those resources back to the fake classes here, so objects of another backend must not be mixed
 * in. Copies, clears and maps work on real bytes, while draws are only logged. The recording is
 * also an input: its fields script failures, limits and outputs, and must be filled in before the
 * call they should affect. Device, context and swap chains share one lost-device state.
 */
#include "platform/gpu/recording_gpu.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

namespace {

GpuRecording g_recording;
uint32_t g_nextId = 1;
// Keyed by address, so an entry has to go when its object dies; a later object may be allocated at
// the same place.
std::unordered_map<const GpuObject*, uint32_t> g_ids;

// Numbers start at 1 and are not reused, which leaves 0 free to mean "not registered". Resetting
// the recording does not restart them, so the ids in a log depend on what was created earlier in
// the process.
uint32_t Register(const GpuObject* object) {
    const uint32_t id = g_nextId++;
    g_ids[object] = id;
    return id;
}
void Unregister(const GpuObject* object) {
    g_ids.erase(object);
}

// A null object prints as "-", which keeps an unbind visible in the call lines. An object without
// an entry in the id table prints as "#0".
std::string Name(const GpuObject* object) {
    return object == nullptr ? "-" : "#" + std::to_string(Gpu_RecordingId(object));
}
void Log(std::string line) {
    g_recording.calls.push_back(std::move(line));
}

// Every fake object registers its serial number for the call lines.
template <class Base>
class Tracked : public Base {
public:
    template <class... A>
    explicit Tracked(A&&... args) : Base(std::forward<A>(args)...) {
        // Runs after the Base constructor but before the body of a derived class's constructor, so
        // the id exists by the time a derived class logs anything about itself.
        Register(this);
    }
    ~Tracked() override { Unregister(this); }
};

// Held jointly by a device, its context and its swap chains, so that losing the device is seen by
// all of them at once. It is reference counted because a context or swap chain may outlive the
// device. Any value other than GPU_OK means the device is lost.
struct Shared {
    GpuResult removed = GPU_OK;
};

class FakeTexture final : public Tracked<GpuTexture2D> {
public:
    // Allocates zeroed storage for each mip level up front. The mip count must already be
    // resolved, since a count of 0 would leave the texture without storage. Sizes halve per level
    // and stop at 1: a 256x4 texture has a level 3 of 32x1, because 4 >> 3 is 0 and is raised to
    // 1.
    explicit FakeTexture(const GpuTexture2DDesc& d) : Tracked<GpuTexture2D>(d) {
        for (uint32_t l = 0; l < d.mipLevels; ++l) {
            const int w = static_cast<int>(std::max(1u, d.width >> l)),
                      h = static_cast<int>(std::max(1u, d.height >> l));
            levels.emplace_back(static_cast<size_t>(Gpu_RowBytes(d.format, w)) *
                                    static_cast<size_t>(Gpu_RowCount(d.format, h)),
                                0);
        }
    }
    uint32_t Width(uint32_t l) const { return std::max(1u, Desc().width >> l); }
    uint32_t Height(uint32_t l) const { return std::max(1u, Desc().height >> l); }
    // The distance in bytes between rows of this level. Rows are tightly packed, and for block
    // formats one row covers four lines of pixels.
    size_t Row(uint32_t l) const {
        return static_cast<size_t>(Gpu_RowBytes(Desc().format, static_cast<int>(Width(l))));
    }
    size_t LevelCount() const { return levels.size(); }
    // Reads only the size, so unlike Level it does not force a pending clear to be written out.
    size_t LevelSize(size_t l) const { return levels[l].size(); }
    // A level's bytes, with a clear still pending written out first.
    std::vector<uint8_t>& Level(size_t l) {
        // Both readers and writers must come through here, or they would miss a clear that was
        // noted but not yet written. The vector itself is not resized after construction, so
        // pointers into it stay valid while the texture lives.
        if (l < pendingClear.size() && pendingClear[l].has_value()) {
            std::vector<uint8_t>& level = levels[l];
            // The fill works in whole 4-byte pixels, so the size is rounded down to a multiple of
            // 4.
            const size_t size = level.size() / 4 * 4;
            if (size > 0) std::memcpy(level.data(), pendingClear[l]->data(), 4);
            // The first pixel, then the filled part copied onto the rest, doubling each time.
            for (size_t filled = 4; filled < size; filled *= 2) {
                // The source and target never overlap, as at most the already filled length is
                // copied. For 24 bytes the steps copy 4, then 8, then min(16, 24 - 16) = 8.
                std::memcpy(level.data() + filled, level.data(), std::min(filled, size - filled));
            }
            // Dropped only after the fill, so the next access does not wipe out what was written
            // to the level since.
            pendingClear[l].reset();
        }
        return levels[l];
    }
    // A clear of a level to one pixel's bytes is only noted: a frame of a game clears its
    // full-screen targets every frame, and the bytes are written out once something reads or
    // writes part of the level. A later clear replaces the one pending.
    void ClearLevel(size_t l, const std::array<uint8_t, 4>& pixel) {
        // The list of pending clears is made on the first clear, so textures that are never
        // cleared carry no entries. Level checks its size for that reason.
        if (pendingClear.size() < levels.size()) pendingClear.resize(levels.size());
        pendingClear[l] = pixel;
    }

private:
    std::vector<std::vector<uint8_t>> levels;
    std::vector<std::optional<std::array<uint8_t, 4>>> pendingClear;
};

class FakeBuffer final : public Tracked<GpuBuffer> {
public:
    explicit FakeBuffer(const GpuBufferDesc& d) : Tracked<GpuBuffer>(d), bytes(d.byteWidth, 0) {}
    std::vector<uint8_t> bytes;
};

class FakeVertexShader final : public Tracked<GpuVertexShader> {
public:
    // The returned pointer goes straight into this shader's own vector, so it is good only while
    // the shader is alive. With no inputs the count is 0 and the pointer must not be read.
    const GpuShaderInput* Inputs(int& count) const override {
        count = static_cast<int>(inputs.size());
        return inputs.data();
    }
    std::vector<GpuShaderInput> inputs;
};

// The inputs a source declares, for the fake: "in <type> <SEMANTIC><index>;" at the start of a line.
std::vector<GpuShaderInput> FakeInputs(const std::string& src) {
    std::vector<GpuShaderInput> out;
    size_t pos = 0;
    while ((pos = src.find("in ", pos)) != std::string::npos) {
        // The search also hits "in " inside other words, such as the end of "main ", so only a
        // match at the very start or right after a newline counts.
        const bool lineStart = pos == 0 || src[pos - 1] == '\n';
        pos += 3;
        if (!lineStart) continue;
        const size_t typeEnd = src.find(' ', pos);
        const size_t nameEnd = src.find(';', typeEnd);
        // An unfinished declaration ends the scan, and the inputs found before it are kept.
        if (typeEnd == std::string::npos || nameEnd == std::string::npos) break;
        std::string name = src.substr(typeEnd + 1, nameEnd - typeEnd - 1);
        // Walks back over trailing digits to split name from index. "in float2 TEXCOORD1;" gives
        // semantic TEXCOORD and index 1, while "in float3 Normal;" gives NORMAL and index 0. Upper
        // case here lets the input layout check ignore case.
        size_t digits = name.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
        GpuShaderInput in;
        for (size_t i = 0; i < digits; ++i)
            in.semantic += static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
        in.index = digits < name.size() ? static_cast<uint32_t>(std::stoul(name.substr(digits))) : 0;
        out.push_back(in);
    }
    return out;
}

class FakeContext final : public Tracked<GpuDeviceContext> {
public:
    explicit FakeContext(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
    // Drops the bindings while the context is still registered. As a side effect, destroying a
    // context adds a "ClearState" line to the log.
    ~FakeContext() override { ClearState(); }

    // Binds `value` in `slot`, holding a reference to it for as long as it stays bound.
    template <class T>
    static void Hold(std::map<const void*, GpuRef<GpuObject>>& keep, T*& slot, T* value) {
        slot = value;
        // The key is the address of the slot, not of the object, so rebinding a slot replaces its
        // old reference, and an object bound in two slots is held twice. The slot must therefore
        // have a stable address, which the members of b have.
        keep[&slot] = GpuRef<GpuObject>::Share(value);
    }

    void IASetInputLayout(GpuInputLayout* layout) override {
        Hold(m_keep, b.inputLayout, layout);
        Log("IASetInputLayout " + Name(layout));
    }
    void IASetPrimitiveTopology(GpuTopology t) override {
        b.topology = t;
        Log("IASetPrimitiveTopology " + std::to_string(static_cast<int>(t)));
    }
    void IASetVertexBuffers(uint32_t start, uint32_t count, GpuBuffer* const* buffers,
                            const uint32_t* strides, const uint32_t* offsets) override {
        // The line carries the start slot and then id/stride/offset for each buffer, for example
        // "IASetVertexBuffers 0 #5/20/0".
        std::string line = "IASetVertexBuffers " + std::to_string(start);
        // Slots past the limit are dropped without an error and do not appear in the line. A null
        // array unbinds the slots or sets zeros for strides and offsets.
        for (uint32_t i = 0; i < count && start + i < kGpuVertexSlots; ++i) {
            Hold(m_keep, b.vertexBuffers[start + i], buffers != nullptr ? buffers[i] : nullptr);
            b.strides[start + i] = strides != nullptr ? strides[i] : 0;
            b.offsets[start + i] = offsets != nullptr ? offsets[i] : 0;
            line += " " + Name(b.vertexBuffers[start + i]) + "/" + std::to_string(b.strides[start + i]) +
                    "/" + std::to_string(b.offsets[start + i]);
        }
        Log(line);
    }
    void IASetIndexBuffer(GpuBuffer* buffer, GpuFormat format, uint32_t offset) override {
        Hold(m_keep, b.indexBuffer, buffer);
        b.indexFormat = format;
        b.indexOffset = offset;
        Log("IASetIndexBuffer " + Name(buffer) + " " + std::to_string(static_cast<int>(format)) + " " +
            std::to_string(offset));
    }
    void VSSetShader(GpuVertexShader* s) override {
        Hold(m_keep, b.vertexShader, s);
        Log("VSSetShader " + Name(s));
    }
    void PSSetShader(GpuPixelShader* s) override {
        Hold(m_keep, b.pixelShader, s);
        Log("PSSetShader " + Name(s));
    }
    // Shared by the constant buffer, texture and sampler setters. Only the slots in [start, start
    // + count) change and the others keep their binding; a null array unbinds the range. The line
    // is built from the slots after binding, so it shows what was really stored.
    template <class T>
    void SetSlots(const char* what, T** slots, int capacity, uint32_t start, uint32_t count,
                  T* const* values) {
        std::string line = std::string(what) + " " + std::to_string(start);
        for (uint32_t i = 0; i < count && start + i < static_cast<uint32_t>(capacity); ++i) {
            Hold(m_keep, slots[start + i], values != nullptr ? values[i] : nullptr);
            line += " " + Name(slots[start + i]);
        }
        Log(line);
    }
    void VSSetConstantBuffers(uint32_t start, uint32_t count, GpuBuffer* const* v) override {
        SetSlots("VSSetConstantBuffers", b.vsConstants, kGpuSlots, start, count, v);
    }
    void PSSetConstantBuffers(uint32_t start, uint32_t count, GpuBuffer* const* v) override {
        SetSlots("PSSetConstantBuffers", b.psConstants, kGpuSlots, start, count, v);
    }
    void PSSetShaderResources(uint32_t start, uint32_t count, GpuShaderResourceView* const* v) override {
        SetSlots("PSSetShaderResources", b.textures, kGpuTextureSlots, start, count, v);
    }
    void PSSetSamplers(uint32_t start, uint32_t count, GpuSamplerState* const* v) override {
        SetSlots("PSSetSamplers", b.samplers, kGpuSamplerSlots, start, count, v);
    }
    void OMSetRenderTargets(uint32_t count, GpuRenderTargetView* const* views,
                            GpuDepthStencilView* depth) override {
        std::string line = "OMSetRenderTargets";
        // Unlike SetSlots, this goes over all target slots: those at or past count are unbound, so
        // a target from an earlier call cannot linger. Only the first count slots are written to
        // the line.
        for (uint32_t i = 0; i < kGpuRenderTargets; ++i) {
            Hold(m_keep, b.targets[i], i < count && views != nullptr ? views[i] : nullptr);
            if (i < count) line += " " + Name(b.targets[i]);
        }
        Hold(m_keep, b.depth, depth);
        Log(line + " depth " + Name(depth));
    }
    // The blend factor and sample mask are neither stored nor logged, so a change in them alone
    // cannot be seen in the recording.
    void OMSetBlendState(GpuBlendState* s, const float*, uint32_t) override {
        Hold(m_keep, b.blend, s);
        Log("OMSetBlendState " + Name(s));
    }
    void OMSetDepthStencilState(GpuDepthStencilState* s, uint32_t ref) override {
        Hold(m_keep, b.depthStencil, s);
        Log("OMSetDepthStencilState " + Name(s) + " " + std::to_string(ref));
    }
    void RSSetState(GpuRasterizerState* s) override {
        Hold(m_keep, b.rasterizer, s);
        Log("RSSetState " + Name(s));
    }
    void RSSetViewports(uint32_t count, const GpuViewport* v) override {
        // Only the first viewport is kept. A count of 0 leaves the old one in place, and the line
        // then repeats it, with fractions cut off by the conversion to int.
        if (count > 0) b.viewport = v[0];
        Log("RSSetViewports " + std::to_string(static_cast<int>(b.viewport.x)) + " " +
            std::to_string(static_cast<int>(b.viewport.y)) + " " +
            std::to_string(static_cast<int>(b.viewport.width)) + " " +
            std::to_string(static_cast<int>(b.viewport.height)));
    }
    void RSSetScissorRects(uint32_t count, const GpuRect* r) override {
        if (count > 0) b.scissor = r[0];
        Log("RSSetScissorRects " + std::to_string(b.scissor.left) + " " + std::to_string(b.scissor.top) +
            " " + std::to_string(b.scissor.right) + " " + std::to_string(b.scissor.bottom));
    }
    void Draw(uint32_t count, uint32_t start) override {
        // A lost device swallows draws without a line, so draw counts stop growing after a loss.
        // The state setters above keep binding and logging regardless.
        if (m_shared->removed != GPU_OK) return;
        Log("Draw " + std::to_string(count) + " " + std::to_string(start));
    }
    // The answer comes from the recording, so a caller can set any guard band it wants to see
    // handled.
    void TriangleGuardBand(float& x, float& y) override {
        x = g_recording.guardBand[0];
        y = g_recording.guardBand[1];
    }
    void DrawIndexed(uint32_t count, uint32_t start, int32_t base) override {
        if (m_shared->removed != GPU_OK) return;
        Log("DrawIndexed " + std::to_string(count) + " " + std::to_string(start) + " " +
            std::to_string(base));
    }
    // The index range is logged as given and is not checked against the bound index buffer.
    void DrawIndexedRange(uint32_t count, uint32_t start, int32_t base, uint32_t minIndex,
                          uint32_t maxIndex) override {
        if (m_shared->removed != GPU_OK) return;
        Log("DrawIndexedRange " + std::to_string(count) + " " + std::to_string(start) + " " +
            std::to_string(base) + " " + std::to_string(minIndex) + " " + std::to_string(maxIndex));
    }
    uint32_t RangeDrawIndexLimit() override { return g_recording.rangeDrawIndexLimit; }
    void ClearRenderTargetView(GpuRenderTargetView* view, const float c[4]) override {
        if (view == nullptr || m_shared->removed != GPU_OK) return;
        // This cast relies on the texture having been made by FakeDevice or FakeSwapChain.
        auto* tex = static_cast<FakeTexture*>(view->Texture());
        const GpuFormat f = tex->Desc().format;
        std::array<uint8_t, 4> px = {};
        for (int i = 0; i < 4; ++i) {
            // Clamping comes first so that values outside 0 to 1 cannot wrap in the byte. For
            // example 0.5 becomes 127.5, which lround takes to 128, and 1.7 becomes 255.
            px[i] = static_cast<uint8_t>(std::lround(std::clamp(c[i], 0.0f, 1.0f) * 255.0f));
        }
        // The pixel was built in red, green, blue, alpha order, while this format stores blue
        // first.
        if (f == GpuFormat::B8G8R8A8_Unorm) std::swap(px[0], px[2]);
        // Only the two 8-bit RGBA orders get their bytes changed; a clear of any other format is
        // logged and leaves the storage as it was.
        if ((f == GpuFormat::R8G8B8A8_Unorm || f == GpuFormat::B8G8R8A8_Unorm) &&
            view->MipSlice() < tex->LevelCount()) {
            tex->ClearLevel(view->MipSlice(), px);
        }
        char line[96];
        // The "%g" format drops trailing zeros, so a clear to opaque black reads "0 0 0 1".
        std::snprintf(line, sizeof line, "ClearRenderTargetView %s %g %g %g %g", Name(view).c_str(), c[0],
                      c[1], c[2], c[3]);
        Log(line);
    }
    // Only logged: the bytes of the depth texture stay unchanged, and a null view is accepted and
    // printed as "-".
    void ClearDepthStencilView(GpuDepthStencilView* view, uint32_t flags, float depth,
                               uint8_t stencil) override {
        if (m_shared->removed != GPU_OK) return;
        char line[96];
        std::snprintf(line, sizeof line, "ClearDepthStencilView %s %u %g %u", Name(view).c_str(), flags,
                      depth, stencil);
        Log(line);
    }
    GpuResult Map(GpuResource* r, uint32_t sub, GpuMap type, uint32_t, GpuMappedSubresource* m) override {
        if (r == nullptr || m == nullptr) return GPU_E_INVALIDARG;
        *m = GpuMappedSubresource{};
        // The result was emptied just before, so a failed map does not leave the caller with a
        // pointer from an earlier one.
        if (m_shared->removed != GPU_OK) return GPU_ERROR_DEVICE_REMOVED;
        // Logged before the usage checks, so a map refused for its usage or level still appears.
        // One refused for null arguments or a lost device does not.
        Log("Map " + Name(r) + " " + std::to_string(sub) + " " + std::to_string(static_cast<int>(type)));
        if (r->Kind() == GpuResourceKind::Buffer) {
            auto* buf = static_cast<FakeBuffer*>(r);
            const uint32_t usage = buf->Desc().usage;
            if (usage == kGpuUsageDefault || usage == kGpuUsageImmutable) return GPU_E_INVALIDARG;
            // The caller gets the storage itself, not a copy. Writes count at once, and the old
            // contents stay in place whatever map type is asked for, since the type is only
            // logged.
            m->data = buf->bytes.data();
            m->rowPitch = m->depthPitch = buf->Desc().byteWidth;
            return GPU_OK;
        }
        auto* tex = static_cast<FakeTexture*>(r);
        if (sub >= tex->LevelCount() || tex->Desc().usage == kGpuUsageDefault) return GPU_E_INVALIDARG;
        // Level writes out a pending clear first, so the mapped bytes show the cleared colour.
        m->data = tex->Level(sub).data();
        m->rowPitch = static_cast<uint32_t>(tex->Row(sub));
        m->depthPitch = static_cast<uint32_t>(tex->LevelSize(sub));
        return GPU_OK;
    }
    GpuResult MapRange(GpuBuffer* r, uint32_t offset, uint32_t size, GpuMap type,
                       GpuMappedSubresource* m) override {
        if (r == nullptr || m == nullptr) return GPU_E_INVALIDARG;
        *m = GpuMappedSubresource{};
        if (m_shared->removed != GPU_OK) return GPU_ERROR_DEVICE_REMOVED;
        // The mode stays last, as on the lines of whole maps.
        Log("Map " + Name(r) + " 0 " + std::to_string(offset) + "+" + std::to_string(size) + " " +
            std::to_string(static_cast<int>(type)));
        auto* buf = static_cast<FakeBuffer*>(r);
        // The size is compared with what remains after the offset, because offset + size could
        // wrap around in 32 bits. The earlier test keeps that subtraction from going below zero.
        // With 256 bytes, offset 192 allows a size of up to 64.
        if (buf->Desc().usage != kGpuUsageDynamic || size == 0 || offset > buf->Desc().byteWidth ||
            size > buf->Desc().byteWidth - offset) {
            return GPU_E_INVALIDARG;
        }
        // The pointer already includes the offset, so the caller writes from its start.
        m->data = buf->bytes.data() + offset;
        m->rowPitch = m->depthPitch = size;
        return GPU_OK;
    }
    // There is nothing to write back, since Map handed out the storage itself. No check is made
    // that the resource was mapped.
    void Unmap(GpuResource* r, uint32_t sub) override { Log("Unmap " + Name(r) + " " + std::to_string(sub)); }
    void UpdateSubresource(GpuResource* r, uint32_t sub, const GpuBox* box, const void* data,
                           uint32_t rowPitch, uint32_t) override {
        if (r == nullptr || data == nullptr || m_shared->removed != GPU_OK) return;
        Log("UpdateSubresource " + Name(r) + " " + std::to_string(sub));
        const auto* src = static_cast<const uint8_t*>(data);
        if (r->Kind() == GpuResourceKind::Buffer) {
            auto* buf = static_cast<FakeBuffer*>(r);
            // For buffers the box is a byte range in left and right. Both ends are clamped to the
            // buffer, and the source data is read from its own start, not from left.
            const uint32_t left = box != nullptr ? std::min(box->left, buf->Desc().byteWidth) : 0;
            const uint32_t right =
                box != nullptr ? std::min(box->right, buf->Desc().byteWidth) : buf->Desc().byteWidth;
            if (right > left) std::memcpy(buf->bytes.data() + left, src, right - left);
            return;
        }
        auto* tex = static_cast<FakeTexture*>(r);
        // Block-compressed textures stop here: the call is in the log, but their bytes keep what
        // they were created with.
        if (sub >= tex->LevelCount() || Gpu_FormatIsCompressed(tex->Desc().format)) return;
        GpuBox bx = box != nullptr ? *box : GpuBox{0, 0, 0, tex->Width(sub), tex->Height(sub), 1};
        bx.right = std::min(bx.right, tex->Width(sub));
        bx.bottom = std::min(bx.bottom, tex->Height(sub));
        const size_t bpp = static_cast<size_t>(Gpu_FormatBytes(tex->Desc().format));
        // Testing right against left in the loop condition also prevents the unsigned width below
        // from wrapping when the box lies outside the level.
        for (uint32_t y = bx.top; y < bx.bottom && bx.right > bx.left; ++y) {
            // The target is addressed inside the level and the source from the box's corner. In a
            // 64-pixel-wide level with 4 bytes per pixel, a box at left 8, top 2 starts at 2 * 256
            // + 8 * 4 = 544.
            std::memcpy(tex->Level(sub).data() + y * tex->Row(sub) + bx.left * bpp,
                        src + (y - bx.top) * static_cast<size_t>(rowPitch), (bx.right - bx.left) * bpp);
        }
    }
    void CopySubresourceRegion(GpuResource* dst, uint32_t dstSub, uint32_t dx, uint32_t dy, uint32_t,
                               GpuResource* src, uint32_t srcSub, const GpuBox* box) override {
        if (dst == nullptr || src == nullptr || dst->Kind() != src->Kind() || m_shared->removed != GPU_OK)
            return;
        Log("CopySubresourceRegion " + Name(dst) + " " + Name(src));
        if (dst->Kind() == GpuResourceKind::Buffer) {
            auto* d = static_cast<FakeBuffer*>(dst);
            auto* s = static_cast<FakeBuffer*>(src);
            const uint32_t left = box != nullptr ? box->left : 0;
            const uint32_t right =
                std::min(box != nullptr ? box->right : s->Desc().byteWidth, s->Desc().byteWidth);
            // These tests keep both differences below from wrapping. The length is then cut to
            // what fits: copying 100 bytes to dx 200 of a 256-byte buffer moves 56.
            if (right > left && dx < d->Desc().byteWidth) {
                // Source and target may be the same buffer with overlapping ranges, which memcpy
                // does not allow.
                std::memmove(d->bytes.data() + dx, s->bytes.data() + left,
                             std::min(right - left, d->Desc().byteWidth - dx));
            }
            return;
        }
        auto* d = static_cast<FakeTexture*>(dst);
        auto* s = static_cast<FakeTexture*>(src);
        // Formats only need the same number of bytes per pixel, so R32_Float can be copied to
        // R8G8B8A8_Unorm bit for bit. A mismatch is logged above but copies nothing.
        if (dstSub >= d->LevelCount() || srcSub >= s->LevelCount() ||
            Gpu_FormatIsCompressed(s->Desc().format) ||
            Gpu_FormatBytes(s->Desc().format) != Gpu_FormatBytes(d->Desc().format)) {
            return;
        }
        GpuBox bx = box != nullptr ? *box : GpuBox{0, 0, 0, s->Width(srcSub), s->Height(srcSub), 1};
        bx.right = std::min(bx.right, s->Width(srcSub));
        bx.bottom = std::min(bx.bottom, s->Height(srcSub));
        if (bx.right <= bx.left || bx.bottom <= bx.top || dx >= d->Width(dstSub) || dy >= d->Height(dstSub))
            return;
        // The box was clipped to the source above; here it is clipped to the room left in the
        // target. The early return has ruled out a dx or dy past the edge, so these differences
        // stay positive.
        const uint32_t w = std::min(bx.right - bx.left, d->Width(dstSub) - dx);
        const uint32_t h = std::min(bx.bottom - bx.top, d->Height(dstSub) - dy);
        const size_t bpp = static_cast<size_t>(Gpu_FormatBytes(s->Desc().format));
        // Between the two orders of 8-bit RGBA the components stay what they are, as GL's copy keeps them.
        const bool swapRedBlue = s->Desc().format != d->Desc().format &&
                                 IsRgba8Order(s->Desc().format) && IsRgba8Order(d->Desc().format);
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t* to = d->Level(dstSub).data() + (dy + y) * d->Row(dstSub) + dx * bpp;
            std::memmove(to, s->Level(srcSub).data() + (bx.top + y) * s->Row(srcSub) + bx.left * bpp, w * bpp);
            if (swapRedBlue) {
                // The swap is done on the copied row in the target, so the source keeps its own
                // order.
                for (uint32_t x = 0; x < w; ++x) std::swap(to[x * 4], to[x * 4 + 2]);
            }
        }
    }
    static bool IsRgba8Order(GpuFormat f) {
        return f == GpuFormat::R8G8B8A8_Unorm || f == GpuFormat::B8G8R8A8_Unorm;
    }
    void CopyResource(GpuResource* dst, GpuResource* src) override {
        // Checked here as well as in the region copy, because the texture casts below need to know
        // the kind first.
        if (dst == nullptr || src == nullptr || dst->Kind() != src->Kind()) return;
        if (dst->Kind() == GpuResourceKind::Buffer) {
            CopySubresourceRegion(dst, 0, 0, 0, 0, src, 0, nullptr);
            return;
        }
        const uint32_t n = std::min(static_cast<FakeTexture*>(dst)->Desc().mipLevels,
                                    static_cast<FakeTexture*>(src)->Desc().mipLevels);
        // Copies the levels both textures have. Each one is logged as a "CopySubresourceRegion"
        // line, and CopyResource has no line of its own.
        for (uint32_t l = 0; l < n; ++l) CopySubresourceRegion(dst, l, 0, 0, 0, src, l, nullptr);
    }
    // Only logged: the smaller levels keep their old bytes, so their contents cannot be used to
    // check mip generation.
    void GenerateMips(GpuShaderResourceView* v) override { Log("GenerateMips " + Name(v)); }
    void ClearState() override {
        // The bindings are emptied before the references go, so b never points to an object that
        // the next line may have destroyed.
        b = RecordingBindings{};
        m_keep.clear();
        Log("ClearState");
    }
    void Flush() override { Log("Flush"); }

    // Public because Gpu_RecordingBindings hands out a pointer to it.
    RecordingBindings b;

private:
    std::shared_ptr<Shared> m_shared;
    // A reference to what each binding slot holds.
    std::map<const void*, GpuRef<GpuObject>> m_keep;
};

class FakeSwapChain final : public Tracked<GpuSwapChain> {
public:
    FakeSwapChain(std::shared_ptr<Shared> shared, const GpuSwapChainDesc& d)
        : m_shared(std::move(shared)), m_desc(d) {
        MakeBack();
    }
    // Makes a fresh, zeroed back buffer with a new id and no "CreateTexture2D" line. A size of 0
    // is raised to 1 for the texture only, while m_desc keeps the 0 that was asked for.
    void MakeBack() {
        GpuTexture2DDesc t;
        t.width = std::max(1u, m_desc.width);
        t.height = std::max(1u, m_desc.height);
        t.format = m_desc.format;
        t.bindFlags = kGpuBindRenderTarget | kGpuBindShaderResource;
        m_back = GpuRef<GpuTexture2D>(new FakeTexture(t));
    }
    GpuResult GetBuffer(uint32_t index, GpuTexture2D** out) override {
        if (out == nullptr || index != 0) return GPU_E_INVALIDARG;
        // The caller owns this extra reference and must release it, or a later ResizeBuffers is
        // refused.
        m_back->AddRef();
        *out = m_back.Get();
        return GPU_OK;
    }
    GpuResult Present(uint32_t interval, uint32_t flags) override {
        Log("Present " + std::to_string(interval) + " " + std::to_string(flags));
        if (m_shared->removed != GPU_OK) return m_shared->removed;
        // Scripted results are used up one per call in order, after which presents succeed again.
        // A scripted error is only returned and does not mark the device as lost.
        if (!g_recording.presentResults.empty()) {
            const GpuResult r = g_recording.presentResults.front();
            g_recording.presentResults.erase(g_recording.presentResults.begin());
            return r;
        }
        return GPU_OK;
    }
    GpuResult ResizeBuffers(uint32_t count, uint32_t w, uint32_t h, GpuFormat format, uint32_t) override {
        Log("ResizeBuffers " + std::to_string(count) + " " + std::to_string(w) + " " + std::to_string(h));
        if (m_shared->removed != GPU_OK) return GPU_ERROR_DEVICE_REMOVED;
        // The swap chain's own reference is the one allowed; any more means someone still uses the
        // old back buffer. This comes before the scripted results, so a call refused here does not
        // use one up.
        if (m_back->RefCount() > 1) return GPU_ERROR_INVALID_CALL;
        if (!g_recording.resizeResults.empty()) {
            const GpuResult r = g_recording.resizeResults.front();
            g_recording.resizeResults.erase(g_recording.resizeResults.begin());
            // A scripted success falls through to the real resize, while a failure leaves the size
            // and back buffer unchanged.
            if (GpuFailed(r)) return r;
        }
        m_desc.width = w;
        m_desc.height = h;
        // Unknown means "keep the current format".
        if (format != GpuFormat::Unknown) m_desc.format = format;
        MakeBack();
        return GPU_OK;
    }
    GpuResult SetFullscreenState(bool fullscreen) override {
        Log(std::string("SetFullscreenState ") + (fullscreen ? "1" : "0"));
        // Only entering fullscreen can be made to fail, and then the old state stays. Leaving it
        // always works.
        if (fullscreen && GpuFailed(g_recording.fullscreenResult)) return g_recording.fullscreenResult;
        m_fullscreen = fullscreen;
        return GPU_OK;
    }
    bool GetFullscreenState() const override { return m_fullscreen; }
    const GpuSwapChainDesc& GetDesc() const override { return m_desc; }

private:
    std::shared_ptr<Shared> m_shared;
    GpuSwapChainDesc m_desc;
    GpuRef<GpuTexture2D> m_back;
    bool m_fullscreen = false;
};

class FakeDevice final : public Tracked<GpuDevice> {
public:
    // The context is created with a pointer to the same Shared, so m_shared must be declared
    // before the body uses it. The device keeps the context's first reference and gives it up in
    // its destructor.
    explicit FakeDevice(GpuFeatureLevel level) : m_level(level), m_shared(std::make_shared<Shared>()) {
        m_context = new FakeContext(m_shared);
        ++g_recording.devicesMade;
        ++g_recording.devicesAlive;
    }
    ~FakeDevice() override {
        // Drops only the device's own reference. A context that someone else still holds lives on,
        // which works because it does not point back to the device.
        m_context->Release();
        --g_recording.devicesAlive;
    }
    // The common path of the Create calls: the output is nulled first, a lost device refuses, and
    // only then does make run. A null from make means a bad description and becomes
    // GPU_E_INVALIDARG. Only successful creations are logged, so counting those lines counts
    // objects made.
    template <class T, class Make>
    GpuResult Made(T** out, const char* what, Make make) {
        if (out == nullptr) return GPU_E_INVALIDARG;
        *out = nullptr;
        if (m_shared->removed != GPU_OK) return GPU_ERROR_DEVICE_REMOVED;
        *out = make();
        if (*out == nullptr) return GPU_E_INVALIDARG;
        Log(std::string(what) + " " + Name(*out));
        return GPU_OK;
    }
    GpuResult CreateTexture2D(const GpuTexture2DDesc& desc, const GpuSubresourceData* initial,
                              GpuTexture2D** out) override {
        return Made(out, "CreateTexture2D", [&]() -> GpuTexture2D* {
            if (desc.width == 0 || desc.height == 0 || Gpu_FormatBytes(desc.format) == 0 ||
                desc.sample.count == 0)
                return nullptr;
            GpuTexture2DDesc made = desc;
            uint32_t full = 1;
            // Counts the halvings of the longer side down to 1. For 256x64 that is 8 halvings, so
            // the full chain has 9 levels.
            for (uint32_t s = std::max(desc.width, desc.height); s > 1; s >>= 1) ++full;
            // A request of 0 means the full chain and larger requests are cut to it, so the stored
            // description holds the real count that later level checks rely on.
            made.mipLevels = desc.mipLevels == 0 ? full : std::min(desc.mipLevels, full);
            auto* tex = new FakeTexture(made);
            // The initial data must have one entry per resolved level, so asking for 0 levels of a
            // 256x64 texture needs 9 entries. An entry with null data leaves that level zeroed.
            for (uint32_t l = 0; initial != nullptr && l < made.mipLevels; ++l) {
                if (initial[l].data == nullptr) continue;
                const size_t row = tex->Row(l);
                // A row pitch of 0 is taken as tightly packed rows.
                const size_t pitch = initial[l].rowPitch != 0 ? initial[l].rowPitch : row;
                // Dividing by the row size gives rows of blocks for the BC formats, so the same
                // loop serves both kinds.
                const size_t rows = tex->LevelSize(l) / row;
                for (size_t y = 0; y < rows; ++y) {
                    std::memcpy(tex->Level(l).data() + y * row,
                                static_cast<const uint8_t*>(initial[l].data) + y * pitch, row);
                }
            }
            return tex;
        });
    }
    GpuResult CreateBuffer(const GpuBufferDesc& desc, const GpuSubresourceData* initial,
                           GpuBuffer** out) override {
        return Made(out, "CreateBuffer", [&]() -> GpuBuffer* {
            // A constant buffer must be a multiple of 16 bytes: 64 is accepted, 20 is refused.
            if (desc.byteWidth == 0 ||
                ((desc.bindFlags & kGpuBindConstantBuffer) != 0 && desc.byteWidth % 16 != 0))
                return nullptr;
            auto* buf = new FakeBuffer(desc);
            // Reads byteWidth bytes from the source, so the initial data has to be at least that
            // long. Without it the buffer stays zeroed.
            if (initial != nullptr && initial->data != nullptr)
                std::memcpy(buf->bytes.data(), initial->data, desc.byteWidth);
            return buf;
        });
    }
    // The view description is ignored; only a null texture is refused.
    GpuResult CreateShaderResourceView(GpuTexture2D* t, const GpuShaderResourceViewDesc*,
                                       GpuShaderResourceView** out) override {
        return Made(out, "CreateShaderResourceView", [&]() -> GpuShaderResourceView* {
            return t != nullptr ? new Tracked<GpuShaderResourceView>(t) : nullptr;
        });
    }
    GpuResult CreateRenderTargetView(GpuTexture2D* t, const GpuRenderTargetViewDesc* d,
                                     GpuRenderTargetView** out) override {
        return Made(out, "CreateRenderTargetView", [&]() -> GpuRenderTargetView* {
            // Without a description the view is of level 0. The level must exist in the texture,
            // so 9 levels allow slices 0 to 8.
            const uint32_t mip = d != nullptr ? d->mipSlice : 0;
            return t != nullptr && mip < t->Desc().mipLevels ? new Tracked<GpuRenderTargetView>(t, mip)
                                                             : nullptr;
        });
    }
    GpuResult CreateDepthStencilView(GpuTexture2D* t, GpuDepthStencilView** out) override {
        return Made(out, "CreateDepthStencilView", [&]() -> GpuDepthStencilView* {
            return t != nullptr ? new Tracked<GpuDepthStencilView>(t) : nullptr;
        });
    }
    GpuResult CreateBlendState(const GpuBlendDesc& d, GpuBlendState** out) override {
        return Made(out, "CreateBlendState", [&] { return new Tracked<GpuBlendState>(d); });
    }
    GpuResult CreateDepthStencilState(const GpuDepthStencilDesc& d, GpuDepthStencilState** out) override {
        return Made(out, "CreateDepthStencilState", [&] { return new Tracked<GpuDepthStencilState>(d); });
    }
    GpuResult CreateRasterizerState(const GpuRasterizerDesc& d, GpuRasterizerState** out) override {
        return Made(out, "CreateRasterizerState", [&] { return new Tracked<GpuRasterizerState>(d); });
    }
    GpuResult CreateSamplerState(const GpuSamplerDesc& d, GpuSamplerState** out) override {
        return Made(out, "CreateSamplerState", [&] { return new Tracked<GpuSamplerState>(d); });
    }
    GpuResult CreateVertexShader(const void* code, size_t size, GpuVertexShader** out) override {
        return Made(out, "CreateVertexShader", [&]() -> GpuVertexShader* {
            if (code == nullptr || size == 0) return nullptr;
            auto* vs = new FakeVertexShader();
            // The shader code is taken as source text of exactly size characters, with no
            // terminating zero needed. The inputs are parsed once here and served by Inputs
            // afterwards.
            vs->inputs = FakeInputs(std::string(static_cast<const char*>(code), size));
            return vs;
        });
    }
    GpuResult CreatePixelShader(const void* code, size_t size, GpuPixelShader** out) override {
        return Made(out, "CreatePixelShader", [&]() -> GpuPixelShader* {
            // The code is not looked at beyond being present, so faulty pixel shader source is
            // still accepted.
            return code != nullptr && size != 0 ? new Tracked<GpuPixelShader>() : nullptr;
        });
    }
    GpuResult CreateInputLayout(const GpuInputElementDesc* elements, uint32_t count, const void* code,
                                size_t size, GpuInputLayout** out) override {
        return Made(out, "CreateInputLayout", [&]() -> GpuInputLayout* {
            if (code == nullptr) return nullptr;
            // Checks that each input the shader declares is fed by some element with the same
            // semantic and index, ignoring case. An element "TexCoord" with index 1 feeds "in
            // float2 TEXCOORD1;". Elements the shader does not declare are allowed, and formats
            // are not compared.
            for (const GpuShaderInput& in : FakeInputs(std::string(static_cast<const char*>(code), size))) {
                bool fed = false;
                for (uint32_t i = 0; i < count && !fed; ++i) {
                    std::string s = elements[i].semanticName != nullptr ? elements[i].semanticName : "";
                    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                    fed = s == in.semantic && elements[i].semanticIndex == in.index;
                }
                // One unfed input refuses the whole layout, which Made turns into
                // GPU_E_INVALIDARG.
                if (!fed) return nullptr;
            }
            return new Tracked<GpuInputLayout>();
        });
    }
    GpuResult CreateSwapChain(const GpuSwapChainDesc& desc, GpuSwapChain** out) override {
        GpuResult r = Made(out, "CreateSwapChain", [&] { return new FakeSwapChain(m_shared, desc); });
        if (r == GPU_OK && !desc.windowed) {
            // The swap chain is kept when fullscreen is refused: the caller gets
            // GPU_STATUS_OCCLUDED together with a valid, windowed chain that it must still
            // release.
            if (GpuFailed((*out)->SetFullscreenState(true))) r = GPU_STATUS_OCCLUDED;
        }
        return r;
    }
    GpuResult CheckMultisampleQualityLevels(GpuFormat, uint32_t samples, uint32_t* levels) override {
        if (levels == nullptr) return GPU_E_INVALIDARG;
        *levels = samples == 1 ? 1 : g_recording.multisampleQuality;
        return GPU_OK;
    }
    GpuResult CheckFormatSupport(GpuFormat format, uint32_t* support) override {
        // A format counts as supported when it has a byte size, and then all four abilities are
        // reported, even for block formats. Otherwise the support is 0 and the call fails.
        if (support == nullptr) return GPU_E_INVALIDARG;
        *support = Gpu_FormatBytes(format) == 0 ? 0
                                                : kGpuSupportTexture2D | kGpuSupportShaderSample |
                                                      kGpuSupportRenderTarget | kGpuSupportBlendable;
        return *support != 0 ? GPU_OK : GPU_E_FAIL;
    }
    GpuResult GetAdapterDesc(GpuAdapterDesc& desc) override {
        desc.description = "Recording device";
        return GPU_OK;
    }
    GpuResult EnumOutputs(uint32_t index, GpuOutputDesc& desc) override {
        // The error past the last entry is what ends a caller's loop over the outputs.
        if (index >= g_recording.outputs.size()) return GPU_ERROR_NOT_FOUND;
        desc = g_recording.outputs[index];
        return GPU_OK;
    }
    GpuResult GetDeviceRemovedReason() override { return m_shared->removed; }
    GpuFeatureLevel GetFeatureLevel() const override { return m_level; }
    void GetImmediateContext(GpuDeviceContext** context) override {
        // The caller gets its own reference and has to release it.
        m_context->AddRef();
        *context = m_context;
    }
    void SimulateDeviceLoss(GpuResult reason) override {
        // GPU_OK would read as "not lost" everywhere, so it is replaced by the general error.
        // Nothing sets the state back, so a lost device stays lost and a new one has to be
        // created.
        m_shared->removed = reason != GPU_OK ? reason : GPU_ERROR_DEVICE_REMOVED;
        Log("SimulateDeviceLoss");
    }

private:
    GpuFeatureLevel m_level;
    std::shared_ptr<Shared> m_shared;
    FakeContext* m_context;
};

}  // namespace

// Matches by prefix, so "Draw" also counts "DrawIndexed" and "DrawIndexedRange" lines; "Draw "
// with the space counts plain draws only. In the same way "#1" at the end of a prefix also matches
// "#12". An empty prefix counts all lines.
int GpuRecording::Count(const std::string& prefix) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
        return c.compare(0, prefix.size(), prefix) == 0;
    }));
}

// The reference stays good across Gpu_ResetRecording, which assigns to the same object, but
// pointers to its lines do not.
GpuRecording& Gpu_Recording() {
    return g_recording;
}

void Gpu_ResetRecording() {
    // Devices still alive will lower this count when they are destroyed, so it is carried over;
    // starting from 0 would take it below zero. The log and the scripted answers all return to
    // their defaults.
    const int alive = g_recording.devicesAlive;
    g_recording = GpuRecording{};
    g_recording.devicesAlive = alive;
}

// Returns 0 for null, for objects of another backend and for objects already destroyed.
uint32_t Gpu_RecordingId(const GpuObject* object) {
    if (object == nullptr) return 0;
    auto it = g_ids.find(object);
    return it != g_ids.end() ? it->second : 0;
}

GpuResult Gpu_CreateRecordingDevice(GpuDriverType driver, uint32_t, const GpuFeatureLevel* levels,
                                    uint32_t levelCount, GpuDevice** device, GpuFeatureLevel* level,
                                    GpuDeviceContext** context) {
    if (device != nullptr) *device = nullptr;
    if (context != nullptr) *context = nullptr;
    // The attempt is logged before its outcome is known, so a hardware try that fails and the warp
    // try after it both show up. Any driver type other than Hardware is logged and answered as
    // warp.
    Log(std::string("CreateDevice ") + (driver == GpuDriverType::Hardware ? "hardware" : "warp") + " " +
        std::to_string(levelCount));
    const GpuResult answer =
        driver == GpuDriverType::Hardware ? g_recording.hardwareResult : g_recording.warpResult;
    if (GpuFailed(answer)) return answer;
    GpuFeatureLevel chosen = g_recording.topLevel;
    if (levels != nullptr && levelCount > 0) {
        bool found = false;
        for (uint32_t i = 0; i < levelCount; ++i) {
            // The whole list is checked before a level is chosen, so one Level11_1 entry fails the
            // call even when the others would do. A caller then has to try again without it.
            if (levels[i] == GpuFeatureLevel::Level11_1 && g_recording.rejectLevel11_1)
                return GPU_E_INVALIDARG;
        }
        for (uint32_t i = 0; i < levelCount && !found; ++i) {
            // Takes the first entry at or below the top level, not the highest, so the caller's
            // order is its order of preference. If all entries are above the top level, creation
            // fails.
            if (static_cast<uint32_t>(levels[i]) <= static_cast<uint32_t>(g_recording.topLevel)) {
                chosen = levels[i];
                found = true;
            }
        }
        if (!found) return GPU_E_INVALIDARG;
    }
    auto* made = new FakeDevice(chosen);
    if (level != nullptr) *level = chosen;
    // Taken before the device may be released below, so a caller asking only for the context still
    // gets a living one.
    if (context != nullptr) made->GetImmediateContext(context);
    if (device != nullptr) {
        *device = made;
    } else {
        // Nobody wants the device, so its creation reference is dropped here.
        made->Release();
    }
    return GPU_OK;
}

// The result points into the context, so it shows later bindings without a new call and must not
// be used once the context is gone. A null context or one of another backend gives null.
const RecordingBindings* Gpu_RecordingBindings(GpuDeviceContext* context) {
    auto* fake = dynamic_cast<FakeContext*>(context);
    return fake != nullptr ? &fake->b : nullptr;
}

const std::vector<uint8_t>* Gpu_RecordingBytes(GpuResource* resource) {
    if (auto* buf = dynamic_cast<FakeBuffer*>(resource)) return &buf->bytes;
    // Only the top level of a texture is given. Asking writes out a pending clear, but a clear
    // made afterwards shows up only after another call. The pointer is good while the resource
    // lives.
    if (auto* tex = dynamic_cast<FakeTexture*>(resource)) return &tex->Level(0);
    return nullptr;
}
