// The program factory and the skip test by renderer kind, the binding-list submission and the text
// helpers of the OpenGL program code.
#include "graphics/device/programs/gpu_programs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/reporting/report.h"
#include "graphics/device/device_selection.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/programs/gpu_program_bindings.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"

namespace {
std::vector<int32_t> gCreated;
// Takes the place of a back-end's factory: it logs the type and returns default-built bindings.
// The caller owns the result and must delete it with the same memory tag.
GpuProgramBindings* FakeProgram(int32_t type, const DynamicArray<uint8_t, 4>&, int32_t) {
  gCreated.push_back(type);
  return NewTagged<GpuProgramBindings>(kMemoryTagDeviceObject);
}

int gWarnings = 0;
// Lets only warnings count, so reports of other severities can't upset the exact numbers expected
// below.
void CountWarnings(const CoreString*, const CoreString*, int32_t severity, uint8_t) {
  if (severity == kReportSeverityWarning) ++gWarnings;
}

class GpuPrograms : public testing::Test {
 protected:
  // The main device, the factory table and the capabilities outlive the fixture. The main-device
  // pointer has to be cleared here because the device is a member and is destroyed right after the
  // test.
  void TearDown() override {
    SetMainRenderDevice(nullptr);
    for (int32_t kind = 0; kind < kRendererKindCount; ++kind) SetGpuProgramFactory(kind, nullptr);
    GetGraphicsCapabilities()->backend = {};
  }
  // Makes a device of the kind the main (and current) device, with a program factory for it.
  void UseKind(int32_t kind) {
    // Can be called several times in a test: the same device object changes its kind, and
    // factories set for earlier kinds stay registered until TearDown.
    device.rendererKind = kind;
    SetMainRenderDevice(&device);
    SetGpuProgramFactory(kind, &FakeProgram);
  }
  // The program types the device creates programs for, and those the loader would skip.
  std::vector<int32_t> Created() {
    gCreated.clear();
    DynamicArray<uint8_t, 4> source;
    for (int32_t type = 1; type < kProgramTypeCount; ++type) {
      // A type lands in gCreated only if the call gets as far as FakeProgram. For the others the
      // result is null, and that null goes to DeleteTagged too.
      GpuProgramBindings* program = CreateGpuProgramForType(type, source, 0);
      DeleteTagged(program, kMemoryTagDeviceObject);
    }
    return gCreated;
  }
  std::vector<int32_t> Usable() {
    std::vector<int32_t> usable;
    // Asks the skip test alone and creates nothing, so its answer can differ from that of
    // Created().
    for (int32_t type = 1; type < kProgramTypeCount; ++type) {
      if (!IsGpuProgramTypeSkipped(type)) usable.push_back(type);
    }
    return usable;
  }
  RecordingRenderDevice device;
};

TEST_F(GpuPrograms, EachBackEndServesItsOwnProgramTypes) {
  // At index 2 the two answers differ: types 19 to 22 can be created, yet the loader skips them.
  // At index 3 types 15 to 18 replace 13 and 14, and both answers agree.
  GetGraphicsCapabilities()->backend.direct3D11.featureLevelIndex = 2;
  UseKind(kRendererDirect3D11);
  EXPECT_EQ(Created(), (std::vector<int32_t>{13, 14, 19, 20, 21, 22}));
  EXPECT_EQ(Usable(), (std::vector<int32_t>{13, 14}));
  GetGraphicsCapabilities()->backend.direct3D11.featureLevelIndex = 3;
  EXPECT_EQ(Created(), (std::vector<int32_t>{15, 16, 17, 18, 19, 20, 21, 22}));
  EXPECT_EQ(Usable(), (std::vector<int32_t>{15, 16, 17, 18, 19, 20, 21, 22}));

  UseKind(kRendererOpenGLCore);
  // Bit n of the mask admits program type n, so bits 3 and 5 give exactly the types 3 and 5.
  GetGraphicsCapabilities()->gl.programTypes = (1u << 3) | (1u << 5);
  EXPECT_EQ(Created(), (std::vector<int32_t>{3, 5}));
  EXPECT_EQ(Usable(), (std::vector<int32_t>{3, 5}));

  UseKind(kRendererDirect3D9);
  EXPECT_EQ(Created(), (std::vector<int32_t>{9, 10, 11, 12}));
  UseKind(kRendererVulkan);
  EXPECT_EQ(Created(), (std::vector<int32_t>{25}));
  EXPECT_EQ(Usable(), (std::vector<int32_t>{25}));
  UseKind(kRendererDirect3D12);
  EXPECT_EQ(Created(), (std::vector<int32_t>{13, 14, 15, 16, 17, 18, 19, 20, 21, 22}));
  EXPECT_EQ(Usable(), (std::vector<int32_t>{15, 16, 17, 18, 19, 20, 21, 22}));
  // The null device skips nothing.
  UseKind(kRendererNull);
  // One less than the count, because the loops start at type 1.
  EXPECT_EQ(Usable().size(), static_cast<size_t>(kProgramTypeCount - 1));
}

TEST_F(GpuPrograms, UnknownTypeWarnsOnceAndGivesNull) {
  UseKind(kRendererDirect3D11);
  DynamicArray<uint8_t, 4> source;
  gWarnings = 0;
  AddReportListener(&CountWarnings);
  EXPECT_EQ(CreateGpuProgramForType(40, source, 0), nullptr);
  EXPECT_EQ(gWarnings, 1);
  // These types also give null but must do so without a warning, which is why the count is still 1
  // after the loop.
  for (int32_t quiet : {1, 23, 24}) EXPECT_EQ(CreateGpuProgramForType(quiet, source, 0), nullptr);
  RemoveReportListener(&CountWarnings);
  EXPECT_EQ(gWarnings, 1);
  // The base device's program creation is the factory's.
  GpuProgramBindings* program = device.RenderDevice::CreateGpuProgram(19, source, 0);
  // The qualified call skips the recording override and runs the base code, which reaches
  // FakeProgram for type 19. The stage and count checked next are therefore the defaults of a new
  // bindings object.
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->stage, -1);
  EXPECT_EQ(program->count, 1);
  EXPECT_TRUE(program->IsValid());
  program->failed = 1;
  EXPECT_FALSE(program->IsValid());
  DeleteTagged(program, kMemoryTagDeviceObject);
}

TEST_F(GpuPrograms, BindingListsAreSubmittedForTheirStage) {
  // Layout of a list: a 4-byte count, then that many bindings. Four spare bytes follow, so the end
  // of the list is not the end of the array. The parts are copied in with memcpy because a byte
  // array promises no alignment for them.
  uint8_t list[4 + 2 * sizeof(TextureBinding) + 4];
  const int32_t count = 2;
  const TextureBinding bindings[2] = {{0, 0, 7}, {3, -1, 9}};
  std::memcpy(list, &count, 4);
  std::memcpy(list + 4, bindings, sizeof bindings);
  const uint8_t* next = SubmitProgramBindingList(list, device, 1);
  // The result points just past the last binding, where a following list would begin.
  EXPECT_EQ(next, list + 4 + sizeof bindings);
  const std::vector<RecordedCall> calls = device.Only(kRenderDeviceOperationSetTextures);
  ASSERT_EQ(calls.size(), 1u);
  // The numbers are the stage passed in, 1, and the count read from the list, 2. The pointer check
  // shows that the bindings are handed over in place, without a copy.
  EXPECT_EQ(calls[0].numbers, (std::vector<double>{1, 2}));
  EXPECT_EQ(calls[0].pointers[0], list + 4);

  // A list with a zero count still moves on by its 4-byte header but makes no SetTextures call, so
  // the total stays at the one from above.
  const int32_t none = 0;
  EXPECT_EQ(SubmitProgramBindingList(&none, device, 0), reinterpret_cast<const uint8_t*>(&none) + 4);
  EXPECT_EQ(device.Count(kRenderDeviceOperationSetTextures), 1u);
}

TEST_F(GpuPrograms, ArrayUniformNamesAndShaderBlocks) {
  struct Case {
    const char* name;
    int32_t arraySize;
    bool isArray;
    bool suffix;
  } cases[] = {{"colors[0]", 1, true, true}, {"[0]", 1, false, false}, {"color", 4, true, false},
               {"color", 1, false, false}, {"a[0]", 0, true, true}};
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so the check fails unless the function writes
    // the flag in every case. A "[0]" suffix needs a name before it; without a suffix, an array
    // size above 1 decides.
    bool suffix = !c.suffix;
    EXPECT_EQ(IsArrayUniformName(c.name, static_cast<int32_t>(std::strlen(c.name)), c.arraySize, &suffix), c.isArray)
        << c.name;
    EXPECT_EQ(suffix, c.suffix) << c.name;
  }

  CoreString blocks, rest;
  ExtractShaderBlocks(blocks, "uniforms", "a #block_uniforms (x (y) z) b #block_uniformsX (q) c #block_uniforms\t(w)",
                      rest);
  // Parentheses are matched by depth, so "(y)" does not end the first block. The longer word
  // #block_uniformsX is no match and stays in the rest. Each block gains a line end, while the
  // spaces around it stay behind, hence the two spaces between a and b.
  EXPECT_STREQ(blocks.CStr(), "#block_uniforms (x (y) z)\n#block_uniforms\t(w)\n");
  EXPECT_STREQ(rest.CStr(), "a  b #block_uniformsX (q) c ");
  // An unclosed block runs to the end of the source.
  CoreString open, remaining;
  ExtractShaderBlocks(open, "uniforms", "x #block_uniforms (never", remaining);
  EXPECT_STREQ(open.CStr(), "#block_uniforms (never\n");
  EXPECT_STREQ(remaining.CStr(), "x ");
}

TEST_F(GpuPrograms, ValueStreamsAreAbsentUntilTheRenderPipelineInstallsThem) {
  DynamicArray<uint8_t> out;
  // Starts as true to show that the call clears it even when it returns false.
  bool unresolved = true;
  EXPECT_FALSE(WriteProgramValueStream(nullptr, nullptr, out));
  EXPECT_FALSE(RecordProgramValueBlocks(nullptr, nullptr, &device, out, &unresolved));
  EXPECT_FALSE(unresolved);
  EXPECT_EQ(out.size, 0u);
}
}  // namespace
