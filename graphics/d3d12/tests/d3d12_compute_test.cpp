// Compute on lavapipe: compute buffers' views, sizes refused in 64 bits and writes past a buffer,
// counters, compute constant buffers with the turning dirty mask and the null views of declared
// slots, direct and indirect dispatches of assembled programs read back, and a procedural draw
// whose arguments come from a compute buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "graphics/d3d12/d3d12_builtin_shaders.h"
#include "graphics/d3d12/d3d12_compute_bindings.h"
#include "graphics/d3d12/d3d12_compute_buffers.h"
#include "graphics/d3d12/d3d12_constant_blocks.h"
#include "graphics/d3d12/d3d12_gpu_program.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/tests/d3d12_compute_programs.h"
#include "graphics/d3d12/tests/d3d12_device_fixture.h"
#include "graphics/device/device_types.h"
#include "graphics/device/programs/gpu_program_parameters.h"

namespace {

// Drives the device's compute calls and checks them from three sides: the native calls in the log,
// the registry and binding tables, and the words the GPU wrote, read back. A typical test creates
// buffers under ids of its own, binds an output, dispatches an assembled program and reads the
// result. Program keeps each cell it hands out until TearDown, which destroys the programs and
// then waits for the GPU before the base fixture takes the device down. ReportCapture counts add
// up over its scope, so the order of refused calls matters to the expected totals.
class D3D12Compute : public D3D12DeviceTest {
 protected:
  void TearDown() override {
    // A set-up that failed leaves no device, and teardown still runs.
    if (device != nullptr) {
      for (DeviceHandleCell& cell : programs) device->DestroyComputeProgram(&cell);
      device->FinishGpuWork();
    }
    D3D12DeviceTest::TearDown();
  }
  DeviceHandleCell* Program(const std::vector<uint8_t>& code) {
    programs.push_back(DeviceHandleCell{nullptr});
    DeviceHandleCell* cell = &programs.back();
    device->CreateComputeProgram(cell, code.data(), static_cast<int32_t>(code.size()));
    // An EXPECT, because the fatal ASSERT forms return without a value and do not compile in a
    // function that returns one.
    EXPECT_NE(cell->handle, nullptr);
    return cell;
  }
  void BindOutput(int32_t buffer) { BindD3D12TestComputeOutput(device, buffer); }
  std::vector<uint32_t> ReadWords(int32_t buffer, int32_t count) {
    // The filler shows words that a refused or short read left alone, which zeros would hide.
    std::vector<uint32_t> words(static_cast<size_t>(count), 0xDEADBEEFu);
    device->ReadComputeBufferData(buffer, words.data(), count * 4);
    return words;
  }
  std::string LastCall(const char* name) {
    const std::vector<std::string> calls = Calls(name);
    // An empty string makes the caller's search fail with a readable message instead of reading
    // the back of an empty vector.
    return calls.empty() ? std::string() : calls.back();
  }

  std::deque<DeviceHandleCell> programs;  // cells keep their addresses
};

TEST_F(D3D12Compute, BuffersGetViewsOfTheirLayoutAndRefusedSizesRegisterNothing) {
  control->ClearLog();
  device->CreateComputeBuffer(1, 16, 12, 0);
  // Format 0 is DXGI_FORMAT_UNKNOWN, which structured views require: the element size is in the
  // stride.
  EXPECT_NE(LastCall("CreateShaderResourceView").find("{format 0, buffer, first 0, count 16, stride 12, flags 0}"),
            std::string::npos)
      << LastCall("CreateShaderResourceView");
  EXPECT_NE(LastCall("CreateUnorderedAccessView").find("{format 0, buffer, first 0, count 16, stride 12, flags 0}"),
            std::string::npos)
      << LastCall("CreateUnorderedAccessView");
  // Raw: R32_TYPELESS (39) words with the RAW flag.
  device->CreateComputeBuffer(2, 64, 4, kD3D12ComputeBufferRaw);
  // Raw views count 32-bit words: 64 x 4 = 256 bytes give 64 words, with stride 0.
  EXPECT_NE(LastCall("CreateShaderResourceView").find("{format 39, buffer, first 0, count 64, stride 0, flags 1}"),
            std::string::npos)
      << LastCall("CreateShaderResourceView");
  // A raw buffer has no counter (reported), its size whole words.
  {
    ReportCapture reports;
    // The 2 asks for a counter. The buffer is still made and registered; only the counter is left
    // out.
    device->CreateComputeBuffer(6, 16, 4, kD3D12ComputeBufferRaw | 2);
    EXPECT_EQ(reports.Count(), 1u);
    ASSERT_NE(FindComputeBuffer(6), nullptr);
    EXPECT_EQ(FindComputeBuffer(6)->counter, nullptr);
    // 3 x 3 = 9 bytes are not whole words, so here the whole buffer is refused.
    device->CreateComputeBuffer(7, 3, 3, kD3D12ComputeBufferRaw);
    EXPECT_EQ(FindComputeBuffer(7), nullptr);
    EXPECT_EQ(reports.Count(), 2u);
  }
  ASSERT_NE(FindComputeBuffer(1), nullptr);
  EXPECT_EQ(FindComputeBuffer(1)->buffer->GetSize(), 192u);
  EXPECT_EQ(FindComputeBuffer(1)->counter, nullptr);
  EXPECT_NE(device->GetNativeBuffer(1), nullptr);

  // Taken as a baseline, so that the checks below do not depend on which buffers are already
  // registered.
  const int32_t registered = CountComputeBuffers();
  struct Refused {
    int32_t count;
    int32_t stride;
  };
  // One reason for refusal per row: 0x10000 x 0x10000 is 2^32, which would wrap to 0 in 32 bits; a
  // zero stride; a zero count; a negative count; a stride of 6, no multiple of 4; and 2052, a
  // multiple of 4 but above Direct3D's 2048-byte limit for structures.
  for (const Refused& c : {Refused{0x10000, 0x10000}, Refused{16, 0}, Refused{0, 4}, Refused{-1, 4}, Refused{4, 6},
                           Refused{4, 2052}}) {
    ReportCapture reports;
    device->CreateComputeBuffer(3, c.count, c.stride, 0);
    EXPECT_EQ(reports.Count(), 1u) << c.count << " x " << c.stride;
    EXPECT_EQ(FindComputeBuffer(3), nullptr);
    EXPECT_EQ(CountComputeBuffers(), registered);
  }

  // 100 bytes into 64: refused with one error, nothing copied.
  device->CreateComputeBuffer(4, 16, 4, 0);
  std::vector<uint8_t> bytes(100, 0xAB);
  {
    ReportCapture reports;
    control->ClearLog();
    device->SetComputeBufferData(4, bytes.data(), 100);
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_TRUE(Calls("CopyBufferRegion").empty());
  }
  // 16 x 4 = 64 bytes fill the buffer exactly, so the limit itself is accepted.
  device->SetComputeBufferData(4, bytes.data(), 64);
  EXPECT_EQ(Calls("CopyBufferRegion").size(), 1u);
  EXPECT_EQ(ReadWords(4, 16), std::vector<uint32_t>(16, 0xABABABABu));

  // An unknown id is no buffer.
  device->DestroyComputeBuffer(77);
  // The one above the baseline is buffer 4: destroying id 77 removed nothing.
  EXPECT_EQ(CountComputeBuffers(), registered + 1);
  device->DestroyComputeBuffer(4);
  EXPECT_EQ(FindComputeBuffer(4), nullptr);
  EXPECT_EQ(device->GetNativeBuffer(4), nullptr);
}

// Entry i looks at mask bit i % 32, so 33 entries are the fewest that make the mask wrap. The mask
// decides only whose data is uploaded; the slots array decides what is bound, in every call.
TEST_F(D3D12Compute, ConstantBuffersFollowTheTurningMaskAndDeclaredEmptySlotsGetTheNullView) {
  constexpr int32_t kEntries = 33;
  std::vector<DeviceHandleCell> cells(kEntries, DeviceHandleCell{nullptr});
  std::vector<DeviceHandleCell*> pointers;
  for (DeviceHandleCell& cell : cells) pointers.push_back(&cell);
  const std::vector<int32_t> sizes(kEntries, 16);
  device->CreateComputeConstantBuffers(kEntries, pointers.data(), sizes.data());
  std::vector<uint8_t> data(kEntries * 16);
  // Every byte of entry i holds i + 1, so one byte tells which entry's data arrived: 32 for entry
  // 31, 33 for entry 32.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i / 16 + 1);
  // A slot of -1 leaves the entry unbound.
  std::vector<int32_t> offsets(kEntries), slots(kEntries, -1);
  for (int32_t i = 0; i < kEntries; ++i) offsets[i] = i * 16;
  const auto block = [&](int32_t i) { return static_cast<D3D12ConstantBlock*>(cells[i].handle); };
  slots[31] = 1;
  slots[32] = 2;
  // Bit 31 belongs to entry 31 alone.
  device->SetComputeConstantBuffers(kEntries, pointers.data(), 1u << 31, static_cast<int32_t>(data.size()),
                                    data.data(), sizes.data(), offsets.data(), slots.data());
  EXPECT_EQ(block(31)->data[0], 32);
  // Entry 32 was given slot 2 in this call, yet its block still holds zeros because its bit was
  // clear.
  EXPECT_EQ(block(32)->data[0], 0);
  // Bit 0 belongs to entries 0 and 32.
  device->SetComputeConstantBuffers(kEntries, pointers.data(), 1u, static_cast<int32_t>(data.size()), data.data(),
                                    sizes.data(), offsets.data(), slots.data());
  EXPECT_EQ(block(32)->data[0], 33);
  D3D12ComputeBindings& bindings = GetD3D12ComputeBindings();
  EXPECT_EQ(bindings.slots.constantBlocks[1][1], block(31));
  EXPECT_EQ(bindings.slots.constantBlocks[1][2], block(32));
  // The count is the highest filled slot plus one, with slot 0 included though it is empty: 2 + 1
  // = 3.
  EXPECT_EQ(bindings.cbvCount, 3);

  // A dispatch reaching slot 3, then one filling slot 0 alone: four declared, three null views.
  device->CreateComputeBuffer(5, 64, 4, 0);
  BindOutput(5);
  DeviceHandleCell* program = Program(MakeD3D12TestScaleProgram(1, 64));
  std::fill(slots.begin(), slots.end(), -1);
  slots[3] = 3;
  // A zero mask with null data binds without uploading anything.
  device->SetComputeConstantBuffers(kEntries, pointers.data(), 0, 0, nullptr, sizes.data(), offsets.data(),
                                    slots.data());
  device->DispatchCompute(program, 1, 1, 1);
  slots[3] = -1;
  slots[0] = 0;
  device->SetComputeConstantBuffers(kEntries, pointers.data(), 0, 0, nullptr, sizes.data(), offsets.data(),
                                    slots.data());
  // Cleared between the two dispatches, so the view counts below belong to the second alone.
  control->ClearLog();
  device->DispatchCompute(program, 1, 1, 1);
  ASSERT_TRUE(device->currentContext->IsComputePipelineReady());
  // Slot 3 is empty now, but the earlier dispatch reached it and the declared range does not
  // shrink: slots 0 to 3 stay declared.
  EXPECT_EQ(device->currentContext->appliedCompute.rootKey.cbvCounts[0], 4);
  EXPECT_EQ(device->currentContext->appliedCompute.rootKey.uavCountAndFlags, 0x81);
  // Slot 0 alone has a block to make a view of.
  EXPECT_EQ(Calls("CreateConstantBufferView").size(), 1u);
  // The layer writes handles as cpu:0x<hex>; the null view is the copy's source.
  char nullView[48];
  // The closing ", 0)" is the heap type, the call's last argument. Matching it together with the
  // handle finds the null view only as the source, not as a destination.
  snprintf(nullView, sizeof(nullView), ", cpu:0x%zx, 0)", static_cast<size_t>(device->GetNullDescriptor(0).handle.ptr));
  int32_t nullViews = 0;
  for (const std::string& call : Calls("CopyDescriptorsSimple")) {
    if (call.find(nullView) != std::string::npos) ++nullViews;
  }
  // Slots 1, 2 and 3 are declared and empty.
  EXPECT_EQ(nullViews, 3);
  EXPECT_EQ(Calls("Dispatch").size(), 1u);

  device->DestroyComputeConstantBuffers(kEntries, pointers.data());
  // Destroying a bound block also clears its slot, so that no later dispatch reaches freed memory
  // through the table.
  EXPECT_EQ(bindings.slots.constantBlocks[1][0], nullptr);
  EXPECT_EQ(cells[0].handle, nullptr);
}

TEST_F(D3D12Compute, ADispatchWritesEveryElementAndReadsBackThroughTheRegistry) {
  device->CreateComputeBuffer(10, 64, 4, 0);
  BindOutput(10);
  // One group of 64 threads covers ids 0 to 63, one for each element.
  device->DispatchCompute(Program(MakeD3D12TestScaleProgram(3, 64)), 1, 1, 1);
  const std::vector<uint32_t> words = ReadWords(10, 64);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(words[i], 3 * i) << i;
  // A destroyed buffer leaves the tables: the next dispatch writes the null view.
  device->DestroyComputeBuffer(10);
  EXPECT_EQ(GetD3D12ComputeBindings().slots.uavResources[0], nullptr);
  EXPECT_EQ(GetD3D12ComputeBindings().slots.uavHandles[0].ptr, device->GetEmptySlotDescriptors().nullUav.ptr);
  // The id is registered again so that the read below is refused for its size and not for an
  // unknown buffer.
  device->CreateComputeBuffer(10, 64, 4, 0);
  // Reading more than the buffer holds is refused and writes nothing.
  std::vector<uint32_t> tooMany(65, 7);
  ReportCapture reports;
  device->ReadComputeBufferData(10, tooMany.data(), 65 * 4);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(tooMany, std::vector<uint32_t>(65, 7));
}

// Buffer 11 counts its appends and buffer 12 receives the count at byte offsets 0 and 8, before
// and after the dispatch.
TEST_F(D3D12Compute, AppendsCountInTheCounterWhichCopiesIntoAnotherBuffer) {
  device->CreateComputeBuffer(11, 16, 4, 2);
  device->CreateComputeBuffer(12, 4, 4, kD3D12ComputeBufferRaw);
  ASSERT_NE(FindComputeBuffer(11)->counter, nullptr);
  // All-ones words mark what the copies leave alone; a zero background would hide the first copy,
  // which writes 0.
  const std::vector<uint32_t> ones(4, 0xFFFFFFFFu);
  device->SetComputeBufferData(12, ones.data(), 16);
  // A new counter holds 0.
  device->CopyComputeBufferCount(11, 12, 0);
  BindOutput(11);
  device->DispatchCompute(Program(MakeD3D12TestAppendProgram(7)), 1, 1, 1);
  device->CopyComputeBufferCount(11, 12, 8);
  const std::vector<uint32_t> counts = ReadWords(12, 4);
  // Offset 8 is word 2. Each copy writes one word, so words 1 and 3 keep the filler.
  EXPECT_EQ(counts, (std::vector<uint32_t>{0, 0xFFFFFFFFu, 7, 0xFFFFFFFFu}));
  std::vector<uint32_t> appended = ReadWords(11, 7);
  // The order in which threads append is not fixed, so only the set of ids is compared.
  std::sort(appended.begin(), appended.end());
  EXPECT_EQ(appended, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6}));

  // A copy that would leave the destination is refused.
  ReportCapture reports;
  control->ClearLog();
  // 13 + 4 = 17 bytes would run past the 16 of buffer 12.
  device->CopyComputeBufferCount(11, 12, 13);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_TRUE(Calls("CopyBufferRegion").empty());
}

TEST_F(D3D12Compute, AnIndirectDispatchTakesItsGroupsFromARegisteredBuffer) {
  device->CreateComputeBuffer(13, 3, 4, kComputeBufferIndirectArguments);
  // Two groups of 64 threads write ids 0 to 127, hence the 128 elements of buffer 14. One group
  // would leave the upper half unwritten.
  const uint32_t groups[3] = {2, 1, 1};
  device->SetComputeBufferData(13, groups, sizeof(groups));
  device->CreateComputeBuffer(14, 128, 4, 0);
  BindOutput(14);
  DeviceHandleCell* program = Program(MakeD3D12TestScaleProgram(3, 64));
  control->ClearLog();
  device->DispatchComputeIndirect(program, 13, 0);
  EXPECT_EQ(Calls("ExecuteIndirect").size(), 1u);
  const std::vector<uint32_t> words = ReadWords(14, 128);
  for (uint32_t i = 0; i < 128; ++i) EXPECT_EQ(words[i], 3 * i) << i;

  // An unregistered buffer, or arguments past the end: nothing recorded.
  control->ClearLog();
  // The capture starts after this call, so the test fixes only that nothing is recorded here, not
  // whether it is reported.
  device->DispatchComputeIndirect(program, 99, 0);
  EXPECT_EQ(control->GetLogSize(), 0);
  ReportCapture reports;
  // The arguments take 12 bytes and the buffer holds 12, so offset 4 would end at 16. The next
  // call tries a negative offset.
  device->DispatchComputeIndirect(program, 13, 4);
  device->DispatchComputeIndirect(program, 13, -4);
  EXPECT_EQ(reports.Count(), 2u);
  EXPECT_EQ(control->GetLogSize(), 0);
  // Off a word boundary: refused as well.
  device->CreateComputeBuffer(16, 4, 4, kComputeBufferIndirectArguments);
  control->ClearLog();
  // 2 + 12 = 14 bytes fit into these 16, so alignment is the only ground for refusal. The total of
  // 3 includes the two reports above.
  device->DispatchComputeIndirect(program, 16, 2);
  EXPECT_EQ(reports.Count(), 3u);
  EXPECT_EQ(control->GetLogSize(), 0);
}

TEST_F(D3D12Compute, AProceduralDrawTakesItsArgumentsFromAComputeBuffer) {
  ID3D12Resource* target = MakeD3D12TestTarget(DXGI_FORMAT_R8G8B8A8_UNORM, false);
  ASSERT_NE(target, nullptr);
  D3D12ColorSurface color{};
  MakeD3D12TestColorSurface(&color, target);
  device->binding.SetRenderTargetsAndUnbind(MakeD3D12TestTargetSet(&color, nullptr));
  device->SetViewport({0, 0, 4, 4});
  const std::vector<uint8_t> triangle = MakeD3D12TestCoveringTriangleProgram();
  D3D12GpuProgram vertex;
  // The bytecode points into the vector, so triangle has to outlive the draws.
  vertex.bytecode = D3D12ShaderBytecode{triangle.data(), triangle.size()};
  D3D12GpuProgram solid;
  solid.bytecode = *GetBuiltinShaderBytecode(kD3D12BuiltinSolidPixel);
  solid.cbvCount = 1;
  GpuProgramParameters vertexParameters;
  GpuProgramParameters pixelParameters;
  constexpr int32_t kColorBuffer = 43;
  // Places the 16-byte constant buffer 43 at slot 0, the single one the pixel program declares
  // through cbvCount. The values follow through GetConstantBuffer below.
  pixelParameters.SetConstantBufferBindIndex(pixelParameters.AddConstantBuffer(kColorBuffer, 16, 0), 0);
  // Index 1 is the vertex program and index 2 the pixel program, in both arrays.
  GpuProgramBindings* stages[6] = {nullptr, &vertex, &solid, nullptr, nullptr, nullptr};
  GpuProgramParameters* parameters[6] = {nullptr, &vertexParameters, &pixelParameters, nullptr, nullptr, nullptr};
  device->SetGpuPrograms(stages, parameters, 0);
  const float fill[4] = {0.8f, 0.2f, 0.4f, 1.0f};
  ASSERT_NE(device->GetConstantBuffer(kColorBuffer, 16, fill), nullptr);

  device->CreateComputeBuffer(15, 4, 4, kComputeBufferIndirectArguments);
  // The argument order is fixed by Direct3D: vertices per instance, instances, first vertex, first
  // instance.
  const uint32_t arguments[4] = {3, 1, 0, 0};
  device->SetComputeBufferData(15, arguments, sizeof(arguments));
  control->ClearLog();
  device->DrawProceduralIndirect(kTopologyTriangles, 15, 0);
  EXPECT_EQ(Calls("ExecuteIndirect").size(), 1u);
  const std::vector<uint8_t> texels = ReadD3D12TestTexels(device, target);
  // 4 x 4 texels of 4 bytes.
  ASSERT_EQ(texels.size(), 64u);
  for (int i = 0; i < 16; ++i) {
    for (int c = 0; c < 4; ++c) {
      // The fill becomes 204, 51, 102 and 255; a difference of 1 allows for rounding on the way to
      // 8 bits. Every texel is checked, as the triangle covers the viewport.
      EXPECT_NEAR(texels[i * 4 + c], static_cast<int>(std::lround(fill[c] * 255.0f)), 1) << i << " " << c;
    }
  }
  // Arguments past the buffer's end draw nothing.
  ReportCapture reports;
  control->ClearLog();
  // The four argument words take 16 bytes, so offset 4 would end at 20 in a buffer of 16.
  device->DrawProceduralIndirect(kTopologyTriangles, 15, 4);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_TRUE(Calls("ExecuteIndirect").empty());
  // Without a vertex program nothing is drawn (the driver would fail at the draw).
  GpuProgramBindings* none[6] = {};
  GpuProgramParameters* noParameters[6] = {};
  device->SetGpuPrograms(none, noParameters, 0);
  control->ClearLog();
  device->DrawProceduralIndirect(kTopologyTriangles, 15, 0);
  EXPECT_TRUE(Calls("ExecuteIndirect").empty());
  // Waits for the draws that still use the target before the test gives it up.
  device->FinishGpuWork();
  device->ReleaseWhenRetired(target);
}

}  // namespace
