/*
 * Drives the recording device through the ordinary device interface and checks what it leaves
 * behind: call lines in order, buffer bytes, current bindings and result codes. The fixture gives
 * each test its own device and context, but the recording and the device factory are global, so
 * both are put back afterwards. Tests clear the recorded calls just before the part they compare,
 * so setup work does not appear in the expected lists.
 */
#include "platform/gpu/recording_gpu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class RecordingGpu : public testing::Test {
protected:
    void SetUp() override {
        // The factory must be in place before Gpu_CreateDevice runs, because that call is what
        // uses it; the old one is kept for TearDown.
        m_previous = Gpu_SetDeviceFactory(Gpu_CreateRecordingDevice);
        Gpu_ResetRecording();
        ASSERT_EQ(
            Gpu_CreateDevice(GpuDriverType::Hardware, 0, nullptr, 0, device.Put(), nullptr, context.Put()),
            GPU_OK);
    }
    void TearDown() override {
        // Both references go before the count is read, so a device still counted here means a test
        // leaked one.
        context.Reset();
        device.Reset();
        EXPECT_EQ(Gpu_Recording().devicesAlive, 0);
        Gpu_SetDeviceFactory(m_previous);
        Gpu_ResetRecording();
    }
    GpuRef<GpuDevice> device;
    GpuRef<GpuDeviceContext> context;

private:
    GpuDeviceFactory m_previous = nullptr;
};

// What a batch test needs: the draws and bindings in order, and the bytes written through a mapping.
TEST_F(RecordingGpu, RecordsBindingsDrawsAndMappedBytes) {
    GpuBufferDesc bd;
    bd.byteWidth = 64;
    bd.usage = kGpuUsageDynamic;
    bd.bindFlags = kGpuBindVertexBuffer;
    bd.cpuAccess = kGpuCpuWrite;
    GpuRef<GpuBuffer> vb;
    ASSERT_EQ(device->CreateBuffer(bd, nullptr, vb.Put()), GPU_OK);
    GpuMappedSubresource m;
    ASSERT_EQ(context->Map(vb.Get(), 0, GpuMap::WriteNoOverwrite, 0, &m), GPU_OK);
    // Fills bytes 16 to 23, counted from the start of the buffer; byte 16 is read back below.
    std::memset(static_cast<uint8_t*>(m.data) + 16, 0xab, 8);
    context->Unmap(vb.Get(), 0);
    GpuBuffer* b = vb.Get();
    const uint32_t stride = 24, offset = 16;
    Gpu_Recording().ClearCalls();
    context->IASetVertexBuffers(0, 1, &b, &stride, &offset);
    context->IASetPrimitiveTopology(GpuTopology::TriangleStrip);
    context->Draw(4, 0);
    // A bound buffer is logged as id, stride and offset, so stride 24 at offset 16 ends in
    // "/24/16".
    const std::string id = "#" + std::to_string(Gpu_RecordingId(vb.Get()));
    EXPECT_EQ(Gpu_Recording().calls, (std::vector<std::string>{"IASetVertexBuffers 0 " + id + "/24/16",
                                                               "IASetPrimitiveTopology 5", "Draw 4 0"}));
    EXPECT_EQ((*Gpu_RecordingBytes(vb.Get()))[16], 0xab);
    const RecordingBindings* bound = Gpu_RecordingBindings(context.Get());
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->vertexBuffers[0], vb.Get());
    EXPECT_EQ(bound->topology, GpuTopology::TriangleStrip);

    // Bindings hold their objects: a released buffer stays alive while bound.
    GpuBuffer* raw = vb.Get();
    // The binding now holds the last reference, so raw is valid only until ClearState drops it.
    vb.Reset();
    EXPECT_EQ(raw->RefCount(), 1u);
    context->ClearState();
    EXPECT_EQ(Gpu_RecordingBindings(context.Get())->vertexBuffers[0], nullptr);
}

TEST_F(RecordingGpu, KeepsTheLayerRulesAndScriptedAnswers) {
    // The shader reads POSITION0 and COLOR0 but the layout supplies only the position, so creation
    // is refused. The length passed leaves out the terminating zero.
    const char vs[] = "in vec3 POSITION0;\nin vec4 COLOR0;\nvoid main() {}\n";
    const GpuInputElementDesc positionOnly[] = {{"POSITION", 0, GpuFormat::R32G32B32_Float, 0, 0, 0, 0}};
    GpuRef<GpuInputLayout> layout;
    EXPECT_EQ(device->CreateInputLayout(positionOnly, 1, vs, sizeof vs - 1, layout.Put()), GPU_E_INVALIDARG);

    GpuSwapChainDesc sc;
    sc.width = 8;
    sc.height = 8;
    GpuRef<GpuSwapChain> chain;
    ASSERT_EQ(device->CreateSwapChain(sc, chain.Put()), GPU_OK);
    // One scripted result answers one Present; with the list used up, the second succeeds again.
    Gpu_Recording().presentResults = {GPU_ERROR_INVALID_CALL};
    EXPECT_EQ(chain->Present(1, 0), GPU_ERROR_INVALID_CALL);
    EXPECT_EQ(chain->Present(1, 0), GPU_OK);

    // A clear of an 8-bit target fills it, in the target's byte order.
    GpuRef<GpuTexture2D> back;
    ASSERT_EQ(chain->GetBuffer(0, back.Put()), GPU_OK);
    GpuRef<GpuRenderTargetView> view;
    ASSERT_EQ(device->CreateRenderTargetView(back.Get(), nullptr, view.Put()), GPU_OK);
    const float red[4] = {1, 0, 0, 1};
    context->ClearRenderTargetView(view.Get(), red);
    EXPECT_EQ((*Gpu_RecordingBytes(back.Get()))[2], 255);  // blue, green, red, alpha

    // The loss lasts: presenting and creating objects both return its reason, and a draw leaves no
    // call line.
    device->SimulateDeviceLoss(GPU_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(chain->Present(0, 0), GPU_ERROR_DEVICE_REMOVED);
    GpuRef<GpuBlendState> blend;
    EXPECT_EQ(device->CreateBlendState(GpuBlendDesc{}, blend.Put()), GPU_ERROR_DEVICE_REMOVED);
    Gpu_Recording().ClearCalls();
    context->Draw(3, 0);
    EXPECT_EQ(Gpu_Recording().Count("Draw"), 0);
}

}  // namespace
