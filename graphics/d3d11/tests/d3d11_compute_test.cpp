// Compute buffers and their checks, the resources of a dispatch, direct and indirect dispatches
// with what they leave bound, and counter copies, read back from the layer.
#include <cstring>

#include "foundation/tests/report_capture.h"
#include "graphics/d3d11/tests/d3d11_layer_fixture.h"
#include "graphics/device/compute_resource_tables.h"
#include "graphics/d3d11/tests/dxbc_test_chunks.h"
#include "platform/d3d11/dxbc_container.h"

namespace {

// These flags pick the kind of buffer in Make; 0 gives a plain structured buffer, whose stride is
// checked.
constexpr uint32_t kRaw = 0x1;
constexpr uint32_t kAppend = 0x2;
constexpr uint32_t kIndirect = 0x100;

// A shader-model-5.0 compute program of one thread per group that does nothing.
std::vector<uint8_t> EmptyComputeShader() {
  const std::vector<uint32_t> program = {0x00050050, 6, 0x0400009B, 1, 1, 1, 0x0100003E};
  const std::vector<uint8_t> chunk = MakeDxbcTestChunk("SHEX", program);
  const uint8_t* pointers[1] = {chunk.data()};
  // The first call has no output and returns the size; the second fills a vector of just that
  // size.
  std::vector<uint8_t> out(BuildDxbcContainer(pointers, 1, nullptr, 0));
  BuildDxbcContainer(pointers, 1, out.data(), out.size());
  return out;
}

// Tracks what a test makes so that it can be freed whether or not the test reached its end.
class D3D11Compute : public D3D11Test {
 protected:
  // Buffers and the program go before the base class tears the device down. A null device is
  // allowed for, as each test makes its own.
  void TearDown() override {
    if (device != nullptr) {
      for (int32_t id : ids) device->DestroyComputeBuffer(id);
      // Destroying the program through the device clears the handle, so a test that did so isn't
      // followed by a second release here.
      if (program.handle != nullptr) static_cast<ID3D11ComputeShader*>(program.handle)->Release();
    }
    D3D11Test::TearDown();
  }
  // The id is recorded even when creation is refused, so TearDown may pass an id that has no
  // buffer.
  void Make(int32_t id, int32_t count, int32_t stride, uint32_t flags) {
    device->CreateComputeBuffer(id, count, stride, flags);
    ids.push_back(id);
  }
  // Reads the width from the native buffer's own description, not from the values passed to Make,
  // so rounding by the back-end shows. A missing buffer gives 0.
  uint32_t Width(int32_t id) {
    const D3D11ComputeBufferEntry* entry = device->resources.FindComputeBuffer(id);
    if (entry == nullptr || entry->buffer == nullptr) return 0;
    D3D11_BUFFER_DESC desc{};
    entry->buffer->GetDesc(&desc);
    return desc.ByteWidth;
  }
  void MakeProgram() {
    const std::vector<uint8_t> blob = EmptyComputeShader();
    device->CreateComputeProgram(&program, blob.data(), static_cast<int32_t>(blob.size()));
    // A fatal assertion leaves just this helper, not the calling test, so the test runs on with a
    // null program.
    ASSERT_NE(program.handle, nullptr);
  }
  // Buffer i goes to access register i, and no read buffers are passed.
  void BindWrites(std::vector<int32_t> buffers) {
    std::vector<uint32_t> slots(buffers.size()), handles(buffers.begin(), buffers.end());
    for (size_t i = 0; i < slots.size(); ++i) slots[i] = static_cast<uint32_t>(i);
    BindReadsAndWrites({}, {}, handles, slots);
  }
  // Read buffers at their texture registers and written ones at their access registers.
  void BindReadsAndWrites(const std::vector<uint32_t>& reads, const std::vector<int32_t>& readSlots,
                          const std::vector<uint32_t>& writes, const std::vector<uint32_t>& writeSlots) {
    // The tables hold bare pointers into the callers' vectors, which therefore have to live until
    // SetComputeResources returns.
    ComputeResourceTables tables;
    tables.bufferCount = static_cast<int32_t>(reads.size());
    tables.bufferHandles = reads.data();
    tables.bufferBindPoints = readSlots.data();
    tables.outputCount = static_cast<int32_t>(writes.size());
    tables.outputBufferHandles = writes.data();
    tables.outputBindPoints = writeSlots.data();
    device->SetComputeResources(&tables);
  }
  std::vector<int32_t> ids;
  DeviceHandleCell program{nullptr};
};

// A structured stride has to be a multiple of 4 from 4 to 2048, so 6, 4096 and 0 are refused with
// one report each, and the two allowed strides give three elements' width.
TEST_F(D3D11Compute, StructuredStridesAreCheckedAndIndirectBuffersHoldThreeWords) {
  CreateDevice();
  struct Case {
    int32_t stride;
    bool made;
  };
  for (const Case& c : {Case{6, false}, Case{4096, false}, Case{4, true}, Case{2048, true}, Case{0, false}}) {
    // A new capture for each case keeps the reports of one stride out of the next count.
    ReportCapture reports;
    Make(10 + c.stride, 3, c.stride, 0);
    EXPECT_EQ(device->resources.FindComputeBuffer(10 + c.stride) != nullptr, c.made) << c.stride;
    EXPECT_EQ(reports.reports.size(), c.made ? 0u : 1u) << c.stride;
    if (c.made) {
      EXPECT_EQ(Width(10 + c.stride), 3u * static_cast<uint32_t>(c.stride));
    }
  }
  // One element of 4 bytes would be too short for the three group counts of an indirect dispatch,
  // so the width is raised to 12.
  Make(1, 1, 4, kIndirect);
  EXPECT_EQ(Width(1), 12u);
  // The product is 2^33, whose low 32 bits are all 0, so a width computed in 32 bits would look
  // like an empty buffer instead of one that is too large.
  ReportCapture reports;
  // 2^30 elements of 8 bytes: the width needs more than 32 bits.
  Make(2, 1 << 30, 8, kRaw);
  EXPECT_EQ(device->resources.FindComputeBuffer(2), nullptr);
  EXPECT_EQ(reports.reports.size(), 1u);
}

// Direct3D 11.0 has eight access registers for compute. Nine written buffers go over that, and a
// later binding within the limit lets dispatches run again.
TEST_F(D3D11Compute, NineUnorderedAccessViewsWarnOnceAndBlockTheNextDispatch) {
  CreateDevice();
  MakeProgram();
  for (int32_t id = 1; id <= 9; ++id) Make(id, 4, 4, 0);
  {
    ReportCapture reports;
    BindWrites({1, 2, 3, 4, 5, 6, 7, 8, 9});
    // The same binding is repeated to show that the warning comes once and not on each call.
    BindWrites({1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(reports.reports.size(), 1u);
  }
  control->ClearLog();
  device->DispatchCompute(&program, 1, 1, 1);
  // The refused binding must stop the dispatch before it reaches the context, where it would run
  // with incomplete outputs.
  EXPECT_EQ(control->CountCalls("Dispatch"), 0);
  BindWrites({1, 2});
  device->DispatchCompute(&program, 1, 1, 1);
  EXPECT_EQ(control->CountCalls("Dispatch"), 1);
  EXPECT_EQ(control->GetDispatches(), 1);
}

// Direct3D 11 doesn't let a resource be bound for writing and reading at once, so views left over
// from a dispatch would get in the way of later work that uses the same buffers.
TEST_F(D3D11Compute, ADispatchLeavesEveryComputeViewUnbound) {
  CreateDevice();
  MakeProgram();
  for (int32_t id = 1; id <= 8; ++id) Make(id, 4, 4, 0);
  std::vector<int32_t> buffers = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<int32_t> slots = {0, 1, 2, 3, 4, 5, 6, 15};
  const std::vector<uint32_t> handles(buffers.begin(), buffers.end()), outputSlots(slots.begin(), slots.end());
  BindReadsAndWrites(handles, slots, handles, outputSlots);
  ID3D11ShaderResourceView* views[16] = {};
  GetD3D11ImmediateContext()->CSGetShaderResources(0, 16, views);
  // Register 15 is the last one read here; finding it filled proves that the views were bound
  // before the dispatch, so the null checks after it mean something.
  ASSERT_NE(views[15], nullptr);
  for (ID3D11ShaderResourceView* view : views) {
    // The getter adds a reference to each view it returns, which has to be given back.
    if (view != nullptr) view->Release();
  }
  device->DispatchCompute(&program, 2, 3, 4);
  ID3D11UnorderedAccessView* accessViews[8] = {};
  GetD3D11ImmediateContext()->CSGetUnorderedAccessViews(0, 8, accessViews);
  // The array is filled again, so the stale pointers released above are not what gets compared.
  GetD3D11ImmediateContext()->CSGetShaderResources(0, 16, views);
  for (ID3D11UnorderedAccessView* view : accessViews) EXPECT_EQ(view, nullptr);
  for (ID3D11ShaderResourceView* view : views) EXPECT_EQ(view, nullptr);
  EXPECT_EQ(control->GetDispatches(), 1);
}

// The layer records a dispatch's group counts and, with it, the shader and the views bound at
// that moment: the read buffer at its texture register and the written one at its access register.
TEST_F(D3D11Compute, ADispatchRecordsItsGroupCountsAndTheViewsBoundAtIt) {
  CreateDevice();
  MakeProgram();
  Make(1, 16, 4, 0);
  Make(2, 16, 4, 0);
  BindReadsAndWrites({1}, {3}, {2}, {1});
  // Entry searches below start from 0, so earlier calls are dropped first.
  control->ClearLog();
  device->DispatchCompute(&program, 4, 4, 1);
  ASSERT_EQ(control->GetDispatches(), 1);
  const int32_t dispatch = control->FindCall("Dispatch", 0);
  // A missing call gives a negative index, so this is checked before the entry is read.
  ASSERT_GE(dispatch, 0);
  EXPECT_STREQ(control->GetLogEntry(dispatch), "Dispatch(4,4,1)");
  const int32_t views = control->FindCall("DispatchViews", 0);
  ASSERT_GE(views, 0);
  // Labels use the layer's object ids, since pointers differ from run to run.
  auto label = [&](IUnknown* object) { return "#" + std::to_string(control->GetObjectId(object)); };
  // Read buffer 1 is expected at t3 and written buffer 2 at u1, the registers given to the binding
  // above.
  const std::string expected = "DispatchViews(cs=cs" + label(static_cast<ID3D11ComputeShader*>(program.handle)) +
                               " t3=srv" + label(device->resources.FindComputeBuffer(1)->shaderView) + " u1=uav" +
                               label(device->resources.FindComputeBuffer(2)->accessView) + ")";
  EXPECT_EQ(control->GetLogEntry(views), expected);
}

// A dimension may hold at most 65535 groups. The counts 2, 3, 4 pass; 70000 in the buffer and
// 65536 in a direct dispatch are refused, so the total stays at 1.
TEST_F(D3D11Compute, IndirectDispatchesReadAndCheckTheirArguments) {
  CreateDevice();
  MakeProgram();
  Make(1, 3, 4, kIndirect);
  const uint32_t good[3] = {2, 3, 4};
  device->SetComputeBufferData(1, good, sizeof good);
  device->DispatchComputeIndirect(&program, 1, 0);
  EXPECT_EQ(control->GetDispatches(), 1);
  EXPECT_GE(control->FindCall("DispatchIndirect", 0), 0);
  const uint32_t tooMany[3] = {70000, 1, 1};
  device->SetComputeBufferData(1, tooMany, sizeof tooMany);
  device->DispatchComputeIndirect(&program, 1, 0);
  // Three words from offset 4 would end at byte 16 of a 12-byte buffer.
  device->DispatchComputeIndirect(&program, 1, 4);  // past the arguments' end
  EXPECT_EQ(control->GetDispatches(), 1);
  device->DispatchCompute(&program, 65536, 1, 1);
  EXPECT_EQ(control->GetDispatches(), 1);
}

// The counter lives beside the append buffer, not in its data, so it takes a copy on the device to
// make it readable.
TEST_F(D3D11Compute, TheCounterIsCopiedAsFourBytesAtTheOffset) {
  CreateDevice();
  Make(1, 4, 4, kAppend);
  Make(2, 4, 4, kRaw);
  device->SetComputeBufferCounter(1, 7);
  device->CopyComputeBufferCount(1, 2, 8);
  uint8_t bytes[16];
  // The filler shows that the read writes all 16 bytes: the expected zeros must come from the
  // buffer, and just bytes 8 to 11 hold the count 7.
  memset(bytes, 0xAA, sizeof bytes);
  device->ReadComputeBufferData(2, bytes, 16);
  const uint8_t expected[16] = {0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(bytes, expected, 16), 0);
  // A structured destination is refused once.
  Make(3, 4, 4, 0);
  ReportCapture reports;
  device->CopyComputeBufferCount(1, 3, 0);
  // The repeat must add no second report.
  device->CopyComputeBufferCount(1, 3, 0);
  EXPECT_EQ(reports.reports.size(), 1u);
}

// The buffer is 4 * 4 = 16 bytes wide. A write of 20 bytes is refused as a whole, not cut to fit,
// and one of exactly 16 goes through.
TEST_F(D3D11Compute, WritesPastTheWidthAreRefused) {
  CreateDevice();
  Make(1, 4, 4, kRaw);
  uint8_t data[20];
  // Values start at 1, so a partial write would turn the first byte from 0 to 1.
  for (int i = 0; i < 20; ++i) data[i] = static_cast<uint8_t>(i + 1);
  {
    ReportCapture reports;
    device->SetComputeBufferData(1, data, 20);
    EXPECT_EQ(reports.reports.size(), 1u);
  }
  uint8_t read[16] = {};
  device->ReadComputeBufferData(1, read, 16);
  EXPECT_EQ(read[0], 0);
  device->SetComputeBufferData(1, data, 16);
  device->ReadComputeBufferData(1, read, 16);
  EXPECT_EQ(memcmp(read, data, 16), 0);
}

}  // namespace

// Writing and binding are separate decisions: the dirty mask governs the write, the slot governs
// the bind, and a buffer without a slot gets neither.
TEST_F(D3D11Compute, ConstantBuffersAreWrittenWhenDirtyAndBoundToTheirSlots) {
  CreateDevice();
  DeviceHandleCell cells[3] = {};
  DeviceHandleCell* pointers[3] = {&cells[0], &cells[1], &cells[2]};
  const int32_t sizes[3] = {16, 16, 16};
  device->CreateComputeConstantBuffers(3, pointers, sizes);
  for (const DeviceHandleCell& cell : cells) ASSERT_NE(cell.handle, nullptr);
  auto* first = static_cast<ID3D11Buffer*>(cells[0].handle);
  auto* second = static_cast<ID3D11Buffer*>(cells[1].handle);
  auto* third = static_cast<ID3D11Buffer*>(cells[2].handle);
  // Copies the bytes out, so a snapshot stays as it was when the buffer is written later.
  auto bytesOf = [&](ID3D11Buffer* buffer) {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint32_t pitch = 0;
    EXPECT_TRUE(control->GetSubresourceBytes(buffer, 0, &data, &size, &pitch));
    return std::vector<uint8_t>(data, data + size);
  };
  std::vector<uint8_t> block(48);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i + 1);
  // Taken before the call, since the clean buffer's contents have to be compared with themselves.
  const std::vector<uint8_t> untouched = bytesOf(second);

  // Buffer 0 dirty at offset 32 into slot 3, buffer 1 clean into slot 5, buffer 2 without a slot.
  const int32_t offsets[3] = {32, 0, 16};
  const int32_t slots[3] = {3, 5, -1};
  control->ClearLog();
  // Mask 0x5 has bits 0 and 2 set. Buffer 0 takes bytes 32 to 47 of the block, which hold 33 to
  // 48; buffer 2 is dirty too, yet its slot of -1 keeps it from being mapped, so one map is
  // expected.
  device->SetComputeConstantBuffers(3, pointers, 0x5u, 48, block.data(), sizes, offsets, slots);
  EXPECT_EQ(bytesOf(first), std::vector<uint8_t>(block.begin() + 32, block.end()));
  EXPECT_EQ(bytesOf(second), untouched);
  EXPECT_EQ(control->CountCalls("Map"), 1);
  ASSERT_EQ(control->CountCalls("CSSetConstantBuffers"), 2);
  const std::string firstBind = control->GetLogEntry(control->FindCall("CSSetConstantBuffers", 0));
  // A search that may start only at position 0 works as a prefix test, leaving out the object
  // label that follows.
  EXPECT_EQ(firstBind.rfind("CSSetConstantBuffers(3,1,", 0), 0u) << firstBind;
  const std::string secondBind =
      control->GetLogEntry(control->FindCall("CSSetConstantBuffers", control->FindCall("CSSetConstantBuffers", 0) + 1));
  EXPECT_EQ(secondBind.rfind("CSSetConstantBuffers(5,1,", 0), 0u) << secondBind;
  // The closing bracket added to the label below keeps an id such as 12 from matching 123.
  const std::string thirdLabel = "#" + std::to_string(control->GetObjectId(third));
  for (int32_t i = 0; i < control->GetLogSize(); ++i) {
    EXPECT_EQ(std::string(control->GetLogEntry(i)).find(thirdLabel + ")"), std::string::npos);
  }

  // A range past the given block is refused and the buffer keeps its bytes.
  {
    ReportCapture reports;
    // Offset 40 plus 16 bytes ends at 56, past the 48 given.
    const int32_t late[3] = {40, 0, 0};
    device->SetComputeConstantBuffers(1, pointers, 0x1u, 48, block.data(), sizes, late, slots);
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_EQ(bytesOf(first), std::vector<uint8_t>(block.begin() + 32, block.end()));
  }
  // The fixture tracks compute buffers and the program but not these cells, so they are released
  // here.
  for (DeviceHandleCell& cell : cells) static_cast<ID3D11Buffer*>(cell.handle)->Release();
}

namespace {

// Fixed samplers are the resource table's samplers for their state codes (linear bit, repeat bit),
// bound at their registers and made once; destroying a program and its constant buffers releases
// the shader and the buffers and clears their cells.
TEST_F(D3D11Compute, FixedSamplersComeFromTheResourceTableAndDestructionReleasesShadersAndConstants) {
  CreateDevice();
  // Counting from here leaves the device's own objects out of the sums below.
  const int32_t before = control->GetLiveObjects();
  MakeProgram();
  DeviceHandleCell cells[2] = {};
  DeviceHandleCell* pointers[2] = {&cells[0], &cells[1]};
  const int32_t sizes[2] = {16, 32};
  device->CreateComputeConstantBuffers(2, pointers, sizes);
  // One shader and two constant buffers are added.
  EXPECT_EQ(control->GetLiveObjects(), before + 3);

  // The state bits sit in the upper 16 bits and the register in the lower 16: the first word asks
  // for linear and repeat at register 3, the second for point and clamp at register 5.
  const uint32_t words[2] = {(kComputeSamplerLinear | kComputeSamplerRepeat) << 16 | 3u, 0u << 16 | 5u};
  ComputeResourceTables tables;
  tables.samplerCount = 2;
  tables.samplerWords = words;
  control->ClearLog();
  device->SetComputeResources(&tables);
  // The second call must bind the same two samplers again without making new ones, so the table
  // still holds two.
  device->SetComputeResources(&tables);
  ASSERT_EQ(device->resources.samplers.size(), 2u);
  struct Expected {
    uint32_t slot;
    D3D11_FILTER filter;
    D3D11_TEXTURE_ADDRESS_MODE address;
  };
  const Expected expected[2] = {{3, D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT, D3D11_TEXTURE_ADDRESS_WRAP},
                                {5, D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP}};
  // Starting at -1 makes the first search begin at entry 0; each later one begins after the last
  // match, so the order of the binds is checked as well.
  int32_t call = -1;
  for (int pass = 0; pass < 2; ++pass) {
    for (const Expected& want : expected) {
      call = control->FindCall("CSSetSamplers", call + 1);
      ASSERT_GE(call, 0);
      const std::string entry = control->GetLogEntry(call);
      bool found = false;
      for (const auto& [key, sampler] : device->resources.samplers) {
        D3D11_SAMPLER_DESC desc{};
        sampler->GetDesc(&desc);
        // Samplers are told apart by their description, so the test doesn't depend on the table's
        // keys or order.
        if (desc.Filter != want.filter || desc.AddressU != want.address) continue;
        found = true;
        const std::string bind = "CSSetSamplers(" + std::to_string(want.slot) + ",1,smp#" +
                                 std::to_string(control->GetObjectId(sampler)) + ")";
        EXPECT_EQ(entry, bind);
      }
      // Without this, a description that matched no sampler would skip the comparison and pass.
      EXPECT_TRUE(found) << entry;
    }
  }

  device->DestroyComputeProgram(&program);
  device->DestroyComputeConstantBuffers(2, pointers);
  EXPECT_EQ(program.handle, nullptr);
  for (const DeviceHandleCell& cell : cells) EXPECT_EQ(cell.handle, nullptr);
  // The shader and both constant buffers are gone, while the samplers belong to the table and
  // outlive the program that used them.
  EXPECT_EQ(control->GetLiveObjects(), before + 2) << "only the two table samplers remain";
}

}  // namespace
