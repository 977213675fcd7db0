// Command lists of the recording device: a list that holds a record which must not run twice runs
// once and is not kept; a kept list runs again with the values of each execution's sheet, what a
// sheet lacks as zeros, and leaves its program stages bound.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/device/programs/gpu_programs.h"
#include "graphics/device/shader_value_sheet_flat.h"
#include "graphics/device/tests/support/threaded_ring_fixture.h"
#include "graphics/device/threaded/device_command_list.h"

namespace {

// The test's sheets: name 7 holds vectors (four floats each); the sheet's value is the vector array.
using TestSheet = std::vector<float>;

// A program stream of two vectors for name 7: a header word, then the elements, with one patch.
bool RecordStream(const GpuProgramParameters*, const ShaderValueSheet* values, RenderDevice*, DynamicArray<uint8_t>& out,
                  bool* unresolved, CommandPatchTables* patches) {
  *unresolved = false;
  const auto* sheet = reinterpret_cast<const TestSheet*>(values);
  const uint32_t header = 2u << 16;
  for (int i = 0; i < 4; ++i) out.PushBack(reinterpret_cast<const uint8_t*>(&header)[i]);
  if (patches != nullptr) patches->Add(kCommandPatchVector, {-1, 7, static_cast<int32_t>(out.size), 0, 2});
  for (int i = 0; i < 8; ++i) {
    const float value = sheet != nullptr && static_cast<size_t>(i) < sheet->size() ? (*sheet)[i] : 0.0f;
    for (int b = 0; b < 4; ++b) out.PushBack(reinterpret_cast<const uint8_t*>(&value)[b]);
  }
  return true;
}

bool FindValue(const ShaderValueSheet* values, int32_t kind, int32_t, int32_t name, const uint8_t** data,
               uint32_t* elements) {
  const auto* sheet = reinterpret_cast<const TestSheet*>(values);
  if (sheet == nullptr || kind != kCommandPatchVector || name != 7) return false;
  *data = reinterpret_cast<const uint8_t*>(sheet->data());
  *elements = static_cast<uint32_t>(sheet->size() / 4);
  return true;
}

// A back-end that keeps the vectors of each binding's first stream.
class StreamKeepingDevice final : public NullRenderDevice {
 public:
  void ApplyGpuPrograms(GpuProgramBindings* const*, GpuProgramParameters* const*,
                        const uint8_t* const* valueBlocks) override {
    std::vector<float> vectors(8);
    if (valueBlocks[0] != nullptr) std::memcpy(vectors.data(), valueBlocks[0] + 4, sizeof(float) * 8);
    bindings.push_back(vectors);
  }
  void UploadTexture2D(TextureId, int32_t, const void*, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t,
                       int32_t) override {
    ++uploads;
  }
  std::vector<std::vector<float>> bindings;
  int uploads = 0;
};

struct HookScope {
  HookScope() {
    ShaderValueSheetFlatHooks hooks;
    hooks.findPatchValue = &FindValue;
    SetShaderValueSheetFlatHooks(hooks);
    SetProgramValueStreamHooks(nullptr, &RecordStream);
  }
  ~HookScope() {
    SetShaderValueSheetFlatHooks(ShaderValueSheetFlatHooks{});
    SetProgramValueStreamHooks(nullptr, nullptr);
  }
};

void Replay(ThreadedRenderDevice& device, ThreadedRingBuffer& ring, RenderDevice& backend) {
  device.WriteQuit();
  ThreadedRingBuffer view;
  view.AttachExternalBuffer(ring.GetBuffer(), ring.GetDataSize());
  RenderWorker worker;
  worker.ReplayUntilQuit(view, &backend, true);
}

const ShaderValueSheet* SheetOf(const TestSheet& sheet) { return reinterpret_cast<const ShaderValueSheet*>(&sheet); }

TEST(DeviceCommandList, AListWithAnUploadRunsOnceAndIsNotKept) {
  ThreadedRingBuffer ring(ThreadedRingBuffer::kGrowable, 0);
  ThreadedRenderDevice device(&ring);
  const uint8_t pixels[16] = {};
  ASSERT_TRUE(device.BeginCommandListRecording());
  EXPECT_FALSE(device.BeginCommandListRecording());  // one level only
  device.SetWireframe(true);
  device.UploadTexture2D(3, 2, pixels, 16, 2, 2, 4, 1, 0, 0, 0);
  DeviceCommandList* list = reinterpret_cast<DeviceCommandList*>(0x1);
  EXPECT_FALSE(device.EndCommandListRecording(&list, nullptr));
  EXPECT_EQ(list, nullptr);
  StreamKeepingDevice backend;
  Replay(device, ring, backend);
  EXPECT_EQ(backend.uploads, 1);
}

TEST(DeviceCommandList, AKeptListRunsWithEachSheetsValuesAndZerosWhereASheetHasFewer) {
  HookScope hooks;
  ThreadedRingBuffer ring(ThreadedRingBuffer::kGrowable, 0);
  ThreadedRenderDevice device(&ring);
  GpuProgramBindings* programs[6] = {reinterpret_cast<GpuProgramBindings*>(0x100)};
  GpuProgramParameters* parameters[6] = {reinterpret_cast<GpuProgramParameters*>(0x200)};
  const TestSheet recordingSheet = {9, 9, 9, 9, 9, 9, 9, 9};
  const TestSheet a = {1, 2, 3, 4, 5, 6, 7, 8};
  const TestSheet b = {10, 20, 30, 40};  // one vector of the two the program reads
  EXPECT_FALSE(device.HasProgramForStage(0));
  device.SetShaderValues(SheetOf(recordingSheet));
  ASSERT_TRUE(device.BeginCommandListRecording());
  device.SetGpuPrograms(programs, parameters, 0);
  DeviceCommandList* list = nullptr;
  ASSERT_TRUE(device.EndCommandListRecording(&list, SheetOf(a)));
  ASSERT_NE(list, nullptr);
  // The list left stage 0 bound.
  EXPECT_TRUE(device.HasProgramForStage(0));
  list->ExecuteOn(&device, SheetOf(b));
  ReleaseDeviceCommandList(list);
  StreamKeepingDevice backend;
  Replay(device, ring, backend);

  ASSERT_EQ(backend.bindings.size(), 2u);
  EXPECT_EQ(backend.bindings[0], (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(backend.bindings[1], (std::vector<float>{10, 20, 30, 40, 0, 0, 0, 0}));
}

}  // namespace
