// Compute programs on a recording device: variant choice, constant values and their dirty bits,
// bindings, dispatch failures, the stored form in the three readers and the load-time checks, and
// compute buffers. Expected bytes come from a plain emitter in the test, not from the writer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/null_render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "render/pipeline/compute/compute_data_buffer.h"
#include "render/pipeline/compute/compute_program.h"
#include "graphics/device/programs/shader_property_name.h"
#include "serialization/tests/stored_object.h"

namespace {

// Records the compute calls; resolving a kernel gives it one uniform entry named after the kernel's
// first uniform name when the test sets one.
class ComputeRecordingDevice final : public NullRenderDevice {
 public:
  // The kind given here becomes the current renderer kind once the device is installed, so it
  // decides which variant a program picks.
  explicit ComputeRecordingDevice(int32_t kind) { rendererKind = kind; }
  // Counts the call even when it refuses, and refuses a kernel whose code is empty. The handle is
  // the address of a counter: it serves as a non-null mark and is not read through.
  DeviceHandleCell* CreateComputeProgram(DeviceHandleCell* cell, const void*, int32_t size) override {
    ++programsCreated;
    if (size <= 0) return nullptr;
    cell->handle = &programsCreated;
    return cell;
  }
  // Counts a cell only while it holds a handle and then clears it, so destroying the same cell
  // twice adds one to the count, not two.
  void DestroyComputeProgram(DeviceHandleCell* cell) override {
    if (cell->handle != nullptr) ++programsDestroyed;
    cell->handle = nullptr;
  }
  // With uniformName unset no entry is added, so a value set later has no uniform to go to. One
  // entry is added per resolved kernel, so two kernels sharing a name make two uniform calls for
  // one value.
  void ResolveComputeKernel(DeviceHandleCell*, ComputeKernel*, DynamicArray<ComputeConstantBuffer, 8>*,
                            DynamicArray<ComputeUniformEntry, 4>* entries, uint8_t) override {
    if (uniformName != kShaderPropertyNone) {
      ComputeUniformEntry entry;
      entry.words[0] = uniformName;
      entries->PushBack(entry);
    }
  }
  // Adds the number of buffers rather than the number of calls. As with programs, the handle is
  // only a non-null mark.
  void CreateComputeConstantBuffers(int32_t count, DeviceHandleCell* const* cells, const int32_t*) override {
    for (int32_t i = 0; i < count; ++i) cells[i]->handle = &constantBuffersCreated;
    constantBuffersCreated += count;
  }
  void DestroyComputeConstantBuffers(int32_t count, DeviceHandleCell* const*) override { constantBuffersDestroyed += count; }
  void SetComputeUniform(DeviceHandleCell*, const ComputeUniformEntry* entry, int32_t size, const void*) override {
    uniformCalls.push_back({entry->words[0], size});
  }
  // Keeps the mask exactly as passed, including bits of buffers the kernel does not bind, and
  // copies the bind points because the argument is just a pointer.
  void SetComputeConstantBuffers(int32_t count, DeviceHandleCell* const*, uint32_t dirtyMask, int32_t, const void*,
                                 const int32_t*, const int32_t*, const int32_t* bindPoints) override {
    boundDirtyMasks.push_back(dirtyMask);
    lastBindPoints.assign(bindPoints, bindPoints + count);
  }
  // Looks at the first output alone. Zero stands for no output, so a test that wants to see a
  // binding should use a non-zero bind point and handle.
  void SetComputeResources(const ComputeResourceTables* tables) override {
    lastOutputBindPoint = tables->outputCount > 0 ? tables->outputBindPoints[0] : 0;
    lastOutputBuffer = tables->outputCount > 0 ? tables->outputBufferHandles[0] : 0;
  }
  void DispatchCompute(DeviceHandleCell*, int32_t x, int32_t y, int32_t z) override { dispatches.push_back({x, y, z}); }
  void CreateComputeBuffer(int32_t id, int32_t, int32_t, uint32_t) override { createdBuffers.push_back(id); }
  void DestroyComputeBuffer(int32_t id) override { destroyedBuffers.push_back(id); }
  void SetComputeBufferData(int32_t, const void*, int32_t size) override { uploads.push_back(size); }
  // Setting a counter and copying one share counterCalls, so a test tells them apart by the order
  // in which it makes the calls.
  void SetComputeBufferCounter(int32_t, int32_t) override { ++counterCalls; }
  void CopyComputeBufferCount(int32_t, int32_t, int32_t) override { ++counterCalls; }

  // Read while kernels are resolved, so it has to be set on the device before the program's
  // CompleteSetup.
  int32_t uniformName = kShaderPropertyNone;
  int32_t programsCreated = 0, programsDestroyed = 0, constantBuffersCreated = 0, constantBuffersDestroyed = 0;
  int32_t counterCalls = 0;
  std::vector<std::pair<int32_t, int32_t>> uniformCalls;
  std::vector<uint32_t> boundDirtyMasks;
  std::vector<int32_t> lastBindPoints;
  uint32_t lastOutputBindPoint = 0, lastOutputBuffer = 0;
  std::vector<std::vector<int32_t>> dispatches;
  std::vector<int32_t> createdBuffers, destroyedBuffers, uploads;
};

ShaderPropertyName Name(const char* text) {
  ShaderPropertyName name;
  name.id = ShaderPropertyName::IdFromString(text);
  return name;
}

// Dimensions count 4-byte components and an arraySize of 0 means a single value. For example, 4
// rows by 4 columns take 64 bytes, and an array of 3 with 1 row and 4 columns takes 48.
ComputeConstantParameter Parameter(const char* name, int32_t offset, int32_t arraySize, int32_t rows, int32_t columns) {
  ComputeConstantParameter parameter;
  parameter.name = Name(name);
  parameter.offset = offset;
  parameter.arraySize = arraySize;
  parameter.rowCount = rows;
  parameter.columnCount = columns;
  return parameter;
}

ComputeKernel Kernel(const char* name, std::vector<uint8_t> code) {
  ComputeKernel kernel;
  kernel.name = Name(name);
  for (uint8_t byte : code) kernel.code.PushBack(byte);
  return kernel;
}

ComputeResourceBinding Binding(const char* name, int32_t bindPoint) {
  ComputeResourceBinding binding;
  binding.name = Name(name);
  binding.bindPoint = bindPoint;
  return binding;
}

// Gives a test its own object system and recording device, and puts back the global devices and
// capabilities it changed, so that tests do not depend on the order they run in.
class ComputeProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry is started once and stays up between tests, while the class definition and the
    // object system are set up and torn down for each test.
    if (!ShaderPropertyName::IsRegistryStarted()) ShaderPropertyName::InitializeRegistry();
    DefineComputeProgramClass();
    ASSERT_TRUE(StartObjectSystem());
    // The old devices and capabilities are saved before Use installs the recording device and
    // before supportsCompute is overwritten; saved any later, TearDown would restore the test's
    // own values.
    previous_ = GetCurrentRenderDevice();
    previousMain_ = GetMainRenderDevice();
    savedCompute_ = GetGraphicsCapabilities()->supportsCompute;
    savedLevel_ = GetGraphicsCapabilities()->gl.glLevel;
    GetGraphicsCapabilities()->supportsCompute = 1;
    Use(kRendererVulkan);
  }
  void TearDown() override {
    // Programs are destroyed while the object system still runs and the recording device still
    // exists. The device is a member of the fixture, so it outlives TearDown.
    for (ComputeProgram* program : programs_) DestroyObjectNow(program);
    StopObjectSystem();
    UndefineComputeProgramClass();
    SetMainRenderDevice(previousMain_);
    SetCurrentRenderDevice(previous_);
    GetGraphicsCapabilities()->supportsCompute = savedCompute_;
    GetGraphicsCapabilities()->gl.glLevel = savedLevel_;
  }
  // Starts over with a fresh device: recorded calls and uniformName are back at their defaults,
  // and the previous recording device is destroyed. Call it before building programs, because
  // their handles belong to the device that made them.
  void Use(int32_t kind) {
    device_ = std::make_unique<ComputeRecordingDevice>(kind);
    SetMainRenderDevice(device_.get());
  }
  // The program is not set up yet: add variants first, then call CompleteSetup. The check is
  // EXPECT because ASSERT cannot be used in a function that returns a value. TearDown destroys the
  // program.
  ComputeProgram* NewProgram() {
    auto* program = static_cast<ComputeProgram*>(CreateObjectOfType(&ComputeProgram::typeInfo, 0, kMemoryTagDefault, 0));
    EXPECT_NE(program, nullptr);
    programs_.push_back(program);
    return program;
  }
  // The reference points into the program's variant array. Finish filling it before adding another
  // variant, or before a FindVariant call that may append one, since growth can move the elements.
  ComputeProgramVariant& AddVariant(ComputeProgram* program, int32_t kind, int32_t level) {
    ComputeProgramVariant variant;
    variant.rendererKind = kind;
    variant.level = level;
    return *program->GetVariants().PushBack(variant);
  }
  // Two constant buffers (the first holding the four parameter shapes), two kernels: the first
  // uses buffer 0 only and writes "result".
  ComputeProgram* ConstantProgram() {
    ComputeProgram* program = NewProgram();
    ComputeProgramVariant& variant = AddVariant(program, kRendererVulkan, 0);
    ComputeConstantBuffer first;
    first.name = Name("Globals");
    first.byteSize = 256;
    // The byte ranges in this buffer are scale 0 to 3, transform 16 to 79, points 80 to 127 and
    // bones 128 to 255. Bytes 4 to 15 belong to no parameter.
    first.parameters.PushBack(Parameter("scale", 0, 0, 1, 1));
    first.parameters.PushBack(Parameter("transform", 16, 0, 4, 4));
    first.parameters.PushBack(Parameter("points", 80, 3, 1, 4));
    first.parameters.PushBack(Parameter("bones", 128, 2, 4, 4));
    // Lies over the last 16 bytes of bones, so writing one changes the other; a test that sets
    // both has to mind the order.
    first.parameters.PushBack(Parameter("tint", 240, 0, 1, 4));
    // In the program's constant data this buffer follows the first, at bytes 256 to 271.
    ComputeConstantBuffer second;
    second.name = Name("Other");
    second.byteSize = 16;
    second.parameters.PushBack(Parameter("other", 0, 0, 1, 4));
    variant.constantBuffers.PushBack(first);
    variant.constantBuffers.PushBack(second);
    ComputeKernel main = Kernel("Main", {1, 2, 3});
    // Main binds Globals at point 3 and does not bind Other, so a dispatch of Main passes the bind
    // points 3 and -1.
    main.constantBufferBindings.PushBack(Binding("Globals", 3));
    main.constantBufferBindings.PushBack(Binding("Missing", 5));  // names no buffer: ignored
    main.outputBindings.PushBack(Binding("result", 1));
    main.threadGroupSize[0] = 64;
    variant.kernels.PushBack(main);
    variant.kernels.PushBack(Kernel("Second", {4}));
    // Comes last because it builds the run-time tables from the variant as it stands; until then
    // SetValue has nothing to write into.
    program->CompleteSetup(0);
    return program;
  }

  // Tests read the recorded calls through this pointer, which Use replaces.
  std::unique_ptr<ComputeRecordingDevice> device_;
  // Every program made by NewProgram, for TearDown to destroy; a test must not destroy one itself.
  std::vector<ComputeProgram*> programs_;
  RenderDevice* previous_ = nullptr;
  RenderDevice* previousMain_ = nullptr;
  uint8_t savedCompute_ = 0;
  int32_t savedLevel_ = 0;
};

// With the device at level 3 and stored levels 1, 2 and 5, the current variant is level 2: 5 is
// above the device and 1 is lower than 2. An explicit kind and level follow a different rule,
// checked after it.
TEST_F(ComputeProgramTest, VariantChoiceByKindAndOpenGLLevelBand) {
  Use(kRendererOpenGLCore);
  GetGraphicsCapabilities()->gl.glLevel = 3;
  ComputeProgram* program = NewProgram();
  AddVariant(program, kRendererOpenGLCore, 1);
  AddVariant(program, kRendererOpenGLCore, 2);
  AddVariant(program, kRendererOpenGLCore, 5);
  AddVariant(program, kRendererVulkan, 9);
  EXPECT_EQ(program->FindVariant(kRendererKindCurrent, 0).level, 2);
  // An explicit request takes only an exact level.
  EXPECT_EQ(program->FindVariant(kRendererOpenGLCore, 5).level, 5);
  // FindVariant is not a pure lookup: on a miss it appends a variant and returns that. Level 3 is
  // missing here, so the array grows by one although levels 1 and 2 are present.
  const size_t before = program->GetVariants().size;
  ComputeProgramVariant& appended = program->FindVariant(kRendererOpenGLCore, 3);
  EXPECT_EQ(program->GetVariants().size, before + 1);
  EXPECT_EQ(appended.level, 3);
  EXPECT_EQ(program->FindVariant(kRendererVulkan, 1).level, 9);  // other kinds ignore the level

  // A level above the device's is not taken as a substitute. The result is a new variant without
  // kernels that carries the device's own kind and level.
  ComputeProgram* onlyFour = NewProgram();
  AddVariant(onlyFour, kRendererOpenGLCore, 4);
  ComputeProgramVariant& fresh = onlyFour->FindVariant(kRendererKindCurrent, 0);
  EXPECT_EQ(fresh.rendererKind, kRendererOpenGLCore);
  EXPECT_EQ(fresh.level, 3);
  EXPECT_EQ(onlyFour->GetVariants().size, 2u);
  EXPECT_EQ(fresh.kernels.size, 0u);
}

TEST_F(ComputeProgramTest, ValuesTakeTheirParameterSizeAndStayInTheirBuffer) {
  ComputeProgram* program = ConstantProgram();
  // The two buffers are laid end to end: 256 bytes and 16 bytes make 272.
  ASSERT_EQ(program->GetConstantDataSize(), 272u);
  std::vector<uint8_t> source(256);
  // Neighbouring bytes differ, so a copy that starts at the wrong place shows up. The last value
  // wraps: 255 + 1 is stored as 0.
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i + 1);
  struct Case {
    const char* name;
    int32_t offset;
    int32_t size;
  };
  // The sizes are 4 bytes times rows, columns and array length: bones is 2 x 4 x 4 x 4 = 128. The
  // 256 bytes offered below exceed each of them, so it is the parameter that limits the copy.
  const Case cases[] = {{"scale", 0, 4}, {"transform", 16, 64}, {"points", 80, 48}, {"bones", 128, 128}};
  for (const Case& c : cases) {
    // Taken anew for each case, because the values written by earlier cases remain in the data.
    std::vector<uint8_t> before(program->GetConstantData(), program->GetConstantData() + 272);
    ASSERT_TRUE(program->SetValue(Name(c.name), 256, source.data()));
    const uint8_t* data = program->GetConstantData();
    for (int32_t i = 0; i < 272; ++i) {
      // For points, bytes 80 to 127 must equal source[0] to source[47], and the other bytes, the
      // second buffer's included, must be unchanged.
      const bool inside = i >= c.offset && i < c.offset + c.size;
      ASSERT_EQ(data[i], inside ? source[i - c.offset] : before[i]) << c.name << " byte " << i;
    }
  }
  // A 16-byte parameter takes 16 of 64 bytes, or 4 of 4 leaving the rest; a negative count nothing.
  const uint8_t* tint = program->GetConstantData() + 240;
  ASSERT_TRUE(program->SetValue(Name("tint"), 64, source.data()));
  EXPECT_EQ(std::memcmp(tint, source.data(), 16), 0);
  const uint8_t four[4] = {9, 9, 9, 9};
  ASSERT_TRUE(program->SetValue(Name("tint"), 4, four));
  EXPECT_EQ(tint[3], 9);
  // Byte 4 still holds the 64-byte call's value, source[4] = 5: a short write does not clear the
  // rest of the parameter.
  EXPECT_EQ(tint[4], source[4]);
  EXPECT_TRUE(program->SetValue(Name("tint"), -5, four));
  EXPECT_EQ(tint[0], 9);
  // An unknown name: true, nothing written, nothing sent.
  std::vector<uint8_t> before(program->GetConstantData(), program->GetConstantData() + 272);
  // The mask is compared as well as the bytes, since a stray dirty bit would cause a needless
  // upload at a later dispatch.
  const uint32_t dirty = program->GetDirtyConstantBuffers();
  EXPECT_TRUE(program->SetValue(Name("nothingHere"), 4, four));
  EXPECT_EQ(std::memcmp(before.data(), program->GetConstantData(), 272), 0);
  EXPECT_EQ(program->GetDirtyConstantBuffers(), dirty);
  EXPECT_TRUE(device_->uniformCalls.empty());
  // Before the resources exist a value is ignored.
  ComputeProgram* unbuilt = NewProgram();
  // CompleteSetup was not called on this program, and the call still returns true, so the result
  // does not tell a caller that a value was stored.
  EXPECT_TRUE(unbuilt->SetValue(Name("scale"), 4, four));
}

TEST_F(ComputeProgramTest, DispatchClearsOnlyTheUsedBuffersDirtyBits) {
  ComputeProgram* program = ConstantProgram();
  const uint8_t value[16] = {};
  program->SetValue(Name("scale"), 4, value);
  program->SetValue(Name("other"), 16, value);
  // Bit 0 stands for Globals and bit 1 for Other, in the order of the variant's constant buffers.
  ASSERT_EQ(program->GetDirtyConstantBuffers(), 3u);
  // The kernel binds its output as a buffer after a texture: bit 31 clear.
  ASSERT_TRUE(program->SetTexture(0, Name("result"), 12, 2));
  ASSERT_TRUE(program->SetBuffer(0, Name("result"), 77));
  ASSERT_TRUE(program->Dispatch(0, 4, 1, 1));
  // The device gets the whole mask, 3, but Main binds only buffer 0. The -1 bind point marks the
  // buffer this kernel leaves out.
  EXPECT_EQ(device_->boundDirtyMasks.back(), 3u);
  EXPECT_EQ(device_->lastBindPoints, (std::vector<int32_t>{3, -1}));
  EXPECT_EQ(device_->lastOutputBindPoint, 1u);
  EXPECT_EQ(device_->lastOutputBuffer, 77u);
  EXPECT_EQ(device_->dispatches.back(), (std::vector<int32_t>{4, 1, 1}));
  // Clearing bit 0 of 3 leaves 2. The bit for Other has to survive, or a later kernel that uses
  // that buffer would run with stale constants.
  EXPECT_EQ(program->GetDirtyConstantBuffers(), 2u);
  uint32_t x = 0, y = 0, z = 0;
  EXPECT_TRUE(program->GetKernelThreadGroupSize(0, &x, &y, &z));
  EXPECT_EQ(x, 64u);
  // The program has kernels 0 and 1, so index 2 is the first one out of range.
  EXPECT_FALSE(program->GetKernelThreadGroupSize(2, &x, &y, &z));

  // The counts below add up over the rest of the test: one for the bad dispatch, a second for the
  // unknown kernel name and a third for the dispatch without compute support.
  ReportCapture reports;
  EXPECT_FALSE(program->Dispatch(2, 1, 1, 1));  // the kernel count
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(program->FindKernel(Name("Nope")), -1);
  EXPECT_EQ(reports.Count(), 2u);
  EXPECT_NE(reports.Last().find("Nope"), std::string::npos);
  EXPECT_EQ(program->FindKernel(Name("Second")), 1);
  // A bad kernel index makes SetTexture fail silently, unlike Dispatch, so the count stays at 2.
  EXPECT_FALSE(program->SetTexture(2, Name("result"), 1, 2));
  EXPECT_EQ(reports.Count(), 2u);
  // Support is checked at dispatch, not just at setup: the program is already built and its
  // earlier dispatch worked. TearDown restores the capability.
  GetGraphicsCapabilities()->supportsCompute = 0;
  EXPECT_FALSE(program->Dispatch(0, 1, 1, 1));
  EXPECT_EQ(reports.Count(), 3u);
  EXPECT_EQ(device_->dispatches.size(), 1u);
}

TEST_F(ComputeProgramTest, OpenGLFamilyDropsConstantBuffersAndUsesUniformEntries) {
  Use(kRendererOpenGLCore);
  GetGraphicsCapabilities()->gl.glLevel = 5;
  // Placed after Use, which makes a new device with the name unset, and before CompleteSetup,
  // which resolves the kernels.
  device_->uniformName = Name("scale").id;
  ComputeProgram* program = NewProgram();
  ComputeProgramVariant& variant = AddVariant(program, kRendererOpenGLCore, 5);
  ComputeConstantBuffer buffer;
  buffer.name = Name("Globals");
  buffer.byteSize = 16;
  buffer.parameters.PushBack(Parameter("scale", 0, 0, 1, 1));
  variant.constantBuffers.PushBack(buffer);
  variant.kernels.PushBack(Kernel("A", {1}));
  variant.kernels.PushBack(Kernel("B", {2}));
  program->CompleteSetup(0);
  // The buffers are gone from the variant itself, not merely left uncreated on the device.
  EXPECT_EQ(program->FindVariant(kRendererKindCurrent, 0).constantBuffers.size, 0u);
  EXPECT_EQ(device_->constantBuffersCreated, 0);
  const float value = 2.0f;
  // The value goes to the device at once, one call per matching kernel entry, instead of waiting
  // in constant data for a dispatch.
  EXPECT_TRUE(program->SetValue(Name("scale"), 4, &value));
  EXPECT_EQ(device_->uniformCalls.size(), 2u);  // both kernels have the entry
  // A rebuild releases the programs first.
  program->CompleteSetup(0);
  // The two destroyed programs are those of the first build; each of the two builds created two.
  EXPECT_EQ(device_->programsDestroyed, 2);
  EXPECT_EQ(device_->programsCreated, 4);
}

// A plain emitter of the stored form, in either byte order.
class Emitter {
 public:
  explicit Emitter(bool swap) : swap_(swap) {}
  // Swaps relative to the machine running the test. On a little-endian machine 7 is written as 07
  // 00 00 00, or as 00 00 00 07 when swapping.
  void Word(uint32_t value) {
    if (swap_) value = __builtin_bswap32(value);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + 4);
  }
  // Writes a length word, the characters without a terminator, then padding: "cs" takes 4 + 2 + 2
  // = 8 bytes. Swapping affects the length, not the characters.
  void Text(const std::string& text) {
    Word(static_cast<uint32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    Pad();
  }
  // Adds no padding, so call Pad after the last byte of a run; a Word written straight after would
  // be misaligned.
  void Byte(uint8_t value) { bytes.push_back(value); }
  // Aligns the total length, which pads a single field correctly because each field starts on a
  // multiple of four.
  void Pad() {
    while (bytes.size() % 4 != 0) bytes.push_back(0);
  }
  std::vector<uint8_t> bytes;

 private:
  bool swap_;
};

// The asset "cs", one Vulkan variant of level 7 with kernel "Blur" (3 code bytes, group 8, 8, 1)
// and kernel "Sharp" with one texture binding, one sampler and one constant buffer of one parameter.
void EmitFixture(Emitter& e, uint32_t groupCount = 3) {
  e.Text("cs");
  // The variant count comes first; then the variant's kind, level and kernel count, and its
  // kernels.
  e.Word(1);
  e.Word(static_cast<uint32_t>(kRendererVulkan));
  e.Word(7);
  e.Word(2);
  e.Text("Blur");
  // The counts of five empty binding lists, which precede the code length.
  for (int i = 0; i < 5; ++i) e.Word(0);
  e.Word(3);
  e.Byte(0xA1);
  e.Byte(0xA2);
  e.Byte(0xA3);
  e.Pad();
  e.Word(groupCount);
  // The last two values are surplus, written only when groupCount asks for them; groupCount must
  // not exceed the five entries here.
  const uint32_t group[5] = {8, 8, 1, 99, 98};
  for (uint32_t i = 0; i < groupCount; ++i) e.Word(group[i]);
  e.Text("Sharp");
  // The same five lists as in the first kernel: an empty one, one texture, one sampler and two
  // empty ones. The zero after those is the code length, as this kernel has no code.
  e.Word(0);
  e.Word(1);
  e.Text("_Source");
  e.Text("");
  e.Word(0x00020001);
  e.Word(5);
  e.Word(6);
  e.Word(1);
  e.Word(0x30);
  e.Word(2);
  e.Word(0);
  e.Word(0);
  e.Word(0);
  e.Word(3);
  e.Word(16);
  e.Word(4);
  e.Word(1);
  // The constant buffer count follows the last kernel, after its group sizes 16, 4 and 1.
  e.Word(1);
  e.Text("Params");
  e.Word(32);
  e.Word(1);
  e.Text("_Gain");
  // The parameter's words are type, offset, array size, rows and columns.
  e.Word(1);
  e.Word(16);
  e.Word(0);
  e.Word(1);
  e.Word(4);
  // The variant's deviceFlag is a single byte, padded to a full word at the end.
  e.Byte(1);
  e.Pad();
}

// Builds in memory the same asset that EmitFixture writes, so a change to one needs the same
// change in the other and in ExpectFixture.
void FillFixture(ComputeProgram* program) {
  program->SetName("cs");
  ComputeProgramVariant variant;
  variant.rendererKind = kRendererVulkan;
  variant.level = 7;
  variant.deviceFlag = 1;
  ComputeKernel blur = Kernel("Blur", {0xA1, 0xA2, 0xA3});
  blur.threadGroupSize[0] = 8;
  blur.threadGroupSize[1] = 8;
  blur.threadGroupSize[2] = 1;
  // This kernel has no code, which the recording device refuses to build, so the fixture suits
  // storage tests rather than dispatch.
  ComputeKernel sharp = Kernel("Sharp", {});
  ComputeResourceBinding texture = Binding("_Source", 0x00020001);
  texture.aux = {5, 6};
  sharp.textureBindings.PushBack(texture);
  sharp.samplerBindings.PushBack({0x30, 2});
  sharp.threadGroupSize[0] = 16;
  sharp.threadGroupSize[1] = 4;
  sharp.threadGroupSize[2] = 1;
  variant.kernels.PushBack(blur);
  variant.kernels.PushBack(sharp);
  ComputeConstantBuffer params;
  params.name = Name("Params");
  params.byteSize = 32;
  // Takes 1 x 4 x 4 = 16 bytes from offset 16, ending exactly at the buffer's 32 bytes; anything
  // larger would be refused on load.
  params.parameters.PushBack(Parameter("_Gain", 16, 0, 1, 4));
  params.parameters.data[0].type = 1;
  variant.constantBuffers.PushBack(params);
  program->GetVariants().PushBack(variant);
}

// A failed ASSERT here leaves just this helper; the calling test goes on. The size checks are
// ASSERTs because the lines after them index into the arrays.
void ExpectFixture(ComputeProgram* program) {
  EXPECT_STREQ(program->GetName(), "cs");
  ASSERT_EQ(program->GetVariants().size, 1u);
  const ComputeProgramVariant& v = program->GetVariants()[0];
  EXPECT_EQ(v.rendererKind, kRendererVulkan);
  EXPECT_EQ(v.level, 7);
  EXPECT_EQ(v.deviceFlag, 1);
  ASSERT_EQ(v.kernels.size, 2u);
  EXPECT_STREQ(v.kernels[0].name.ToString(), "Blur");
  // The count is three, not four: the padding written after the code must not end up in it.
  ASSERT_EQ(v.kernels[0].code.size, 3u);
  EXPECT_EQ(v.kernels[0].code[2], 0xA3);
  EXPECT_EQ(v.kernels[0].threadGroupSize[1], 8u);
  EXPECT_EQ(v.kernels[0].threadGroupSize[2], 1u);
  const ComputeKernel& sharp = v.kernels[1];
  EXPECT_STREQ(sharp.name.ToString(), "Sharp");
  ASSERT_EQ(sharp.textureBindings.size, 1u);
  EXPECT_STREQ(sharp.textureBindings[0].name.ToString(), "_Source");
  EXPECT_EQ(sharp.textureBindings[0].secondaryName.id, kShaderPropertyNone);
  EXPECT_EQ(sharp.textureBindings[0].bindPoint, 0x00020001);
  EXPECT_EQ(sharp.textureBindings[0].aux.offset, 6);
  ASSERT_EQ(sharp.samplerBindings.size, 1u);
  EXPECT_EQ(sharp.samplerBindings[0].samplerState, 0x30);
  EXPECT_EQ(sharp.threadGroupSize[0], 16u);
  ASSERT_EQ(v.constantBuffers.size, 1u);
  EXPECT_EQ(v.constantBuffers[0].byteSize, 32);
  ASSERT_EQ(v.constantBuffers[0].parameters.size, 1u);
  EXPECT_STREQ(v.constantBuffers[0].parameters[0].name.ToString(), "_Gain");
  EXPECT_EQ(v.constantBuffers[0].parameters[0].offset, 16);
  EXPECT_EQ(v.constantBuffers[0].parameters[0].columnCount, 4);
}

TEST_F(ComputeProgramTest, StoredFormAndEveryReader) {
  ComputeProgram* program = NewProgram();
  FillFixture(program);
  StoredObject stored;
  stored.Store(*program, "ComputeProgram");
  Emitter native(false);
  EmitFixture(native);
  ASSERT_EQ(stored.Bytes(), native.bytes);
  // The worked example: the first kernel begins after the name, count, kind, level and kernel count.
  const std::vector<uint8_t> kernel(native.bytes.begin() + 24, native.bytes.begin() + 24 + 56);
  // The copied range starts at byte 24: 8 bytes for the text "cs" and 4 for each of the four words
  // after it.
  const uint8_t blurName[8] = {4, 0, 0, 0, 'B', 'l', 'u', 'r'};
  EXPECT_EQ(std::memcmp(kernel.data(), blurName, 8), 0);
  EXPECT_EQ(kernel[31], 0);  // one zero byte after the three code bytes

  // Each reader fills a new program, so a field that a reader skips cannot pass on a value left by
  // the one before.
  ComputeProgram* binary = NewProgram();
  stored.ReadBinary<BinaryReader>(*binary);
  EXPECT_FALSE(stored.failed);
  ExpectFixture(binary);
  ComputeProgram* named = NewProgram();
  stored.ReadNamed(*named, "ComputeProgram");
  EXPECT_FALSE(stored.failed);
  ExpectFixture(named);
  // The file of the other byte order reads the same through the swapped reader.
  Emitter swapped(true);
  EmitFixture(swapped);
  // This replaces the native bytes, so the reads that need them come first.
  stored.SetBytes(swapped.bytes);
  ComputeProgram* other = NewProgram();
  stored.ReadBinary<SwappedBinaryReader>(*other);
  EXPECT_FALSE(stored.failed);
  ExpectFixture(other);
}

TEST_F(ComputeProgramTest, PropertyNamesStoreTheirTextPaddedToFour) {
  // The lengths cover both cases: "Sharp" takes 4 + 5 + 3 padding bytes, while "Softness" takes 4
  // + 8 with no padding at all.
  for (const char* text : {"Sharp", "Softness"}) {
    DynamicArray<uint8_t> bytes;
    bytes.tag = kMemoryTagDefault;
    {
      // The sink and the writer live in an inner scope, so both are finished with the array before
      // it is compared.
      MemoryBlockSink sink(bytes);
      BinaryWriter writer;
      writer.Init(0, kRunningPlatform, 0).Attach(&sink);
      ShaderPropertyName::WriteBinary(Name(text), writer);
      ASSERT_TRUE(writer.writer.Finish());
    }
    Emitter expected(false);
    expected.Text(text);
    EXPECT_EQ(std::vector<uint8_t>(bytes.data, bytes.data + bytes.size), expected.bytes) << text;
    bytes.FreeStorage();
  }
}

TEST_F(ComputeProgramTest, LongThreadGroupCountsAndOversizedVariantsLoadSafely) {
  StoredObject stored;
  ComputeProgram* shape = NewProgram();
  FillFixture(shape);
  stored.Store(*shape, "ComputeProgram");
  // Five stored sizes: the first three are kept and the next kernel still reads in place.
  Emitter five(false);
  // The group is written as 8, 8, 1, 99, 98, a form the object itself cannot store because it
  // holds three sizes.
  EmitFixture(five, 5);
  stored.SetBytes(five.bytes);
  ComputeProgram* program = NewProgram();
  {
    ReportCapture reports;
    stored.ReadBinary<BinaryReader>(*program);
    EXPECT_EQ(reports.Count(), 1u);
  }
  EXPECT_FALSE(stored.failed);
  // Also shows that the two surplus words were consumed: left unread, 99 would be taken as the
  // length of the next kernel's name.
  ExpectFixture(program);

  // Seventeen constant buffers: the variant loads empty, with a report.
  ComputeProgram* wide = NewProgram();
  ComputeProgramVariant& variant = AddVariant(wide, kRendererVulkan, 0);
  for (int i = 0; i < 17; ++i) {
    ComputeConstantBuffer buffer;
    buffer.name = Name("B");
    buffer.byteSize = 16;
    variant.constantBuffers.PushBack(buffer);
  }
  // Present so that the checks can tell a wholly emptied variant from one that lost only its
  // constant buffers.
  variant.kernels.PushBack(Kernel("K", {1}));
  StoredObject wideStored;
  wideStored.Store(*wide, "ComputeProgram");
  for (int kind = 0; kind < 2; ++kind) {
    ComputeProgram* loaded = NewProgram();
    ReportCapture reports;
    if (kind == 0) {
      wideStored.ReadBinary<BinaryReader>(*loaded);
    } else {
      wideStored.ReadNamed(*loaded, "ComputeProgram");
    }
    EXPECT_EQ(reports.Count(), 1u);
    // The refused variant keeps its place in the list; its contents are dropped.
    ASSERT_EQ(loaded->GetVariants().size, 1u);
    EXPECT_EQ(loaded->GetVariants()[0].constantBuffers.size, 0u);
    EXPECT_EQ(loaded->GetVariants()[0].kernels.size, 0u);
  }

  // A parameter reaching past its buffer: refused the same way.
  ComputeProgram* past = NewProgram();
  ComputeProgramVariant& pastVariant = AddVariant(past, kRendererVulkan, 0);
  ComputeConstantBuffer small;
  small.byteSize = 16;
  // A 4 by 4 parameter needs 64 bytes and the buffer has 16.
  small.parameters.PushBack(Parameter("m", 0, 0, 4, 4));
  pastVariant.constantBuffers.PushBack(small);
  StoredObject pastStored;
  pastStored.Store(*past, "ComputeProgram");
  ComputeProgram* loaded = NewProgram();
  ReportCapture reports;
  pastStored.ReadBinary<BinaryReader>(*loaded);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(loaded->GetVariants()[0].constantBuffers.size, 0u);
}

TEST_F(ComputeProgramTest, ComputeBuffersPassWholeElementsAndCountersOnlyWithCounters) {
  ComputeDataBuffer buffer;
  // Ten elements of 16 bytes, 160 in all.
  ASSERT_TRUE(buffer.Construct(10, 16, 0));
  ASSERT_NE(buffer.handle, 0u);
  EXPECT_EQ(device_->createdBuffers, (std::vector<int32_t>{static_cast<int32_t>(buffer.handle)}));
  std::vector<uint8_t> data(400);
  buffer.SetData(data.data(), 100);
  buffer.SetData(data.data(), 400);
  buffer.SetData(data.data(), 10);
  // 100 bytes hold 6 whole elements, giving 96; 400 is capped at the buffer's 160; 10 is less than
  // one element, and the device still gets a call with size 0.
  EXPECT_EQ(device_->uploads, (std::vector<int32_t>{96, 160, 0}));
  buffer.SetData(nullptr, 100);
  EXPECT_EQ(device_->uploads.size(), 3u);

  ComputeDataBuffer plain, counted;
  // The third argument decides whether there is a counter: the buffer made with 1 has none and the
  // one made with 2 has.
  ASSERT_TRUE(plain.Construct(4, 4, 1));
  ASSERT_TRUE(counted.Construct(4, 4, 2));
  EXPECT_NE(plain.handle, counted.handle);
  plain.SetCounterValue(0);
  EXPECT_EQ(device_->counterCalls, 0);
  counted.SetCounterValue(0);
  EXPECT_EQ(device_->counterCalls, 1);
  // Neither of these calls reaches the device: the first has no destination and the second copies
  // from a buffer without a counter.
  ComputeDataBuffer::CopyCount(&counted, nullptr, 0);
  ComputeDataBuffer::CopyCount(&plain, &counted, 0);
  EXPECT_EQ(device_->counterCalls, 1);
  // Only the source needs a counter; the destination can be a plain buffer.
  ComputeDataBuffer::CopyCount(&counted, &plain, 0);
  EXPECT_EQ(device_->counterCalls, 2);

  // Saved first because Release sets the handle to 0.
  const uint32_t id = buffer.handle;
  buffer.Release();
  EXPECT_EQ(buffer.handle, 0u);
  EXPECT_EQ(device_->destroyedBuffers, (std::vector<int32_t>{static_cast<int32_t>(id)}));
  buffer.SetData(data.data(), 100);
  EXPECT_EQ(device_->uploads.size(), 3u);

  // Shapes of 2^31 bytes and more are refused before the device is asked.
  ReportCapture reports;
  ComputeDataBuffer huge;
  // 65536 x 32768 is exactly 2^31, one more than the int32_t size passed to the device can hold.
  EXPECT_FALSE(huge.Construct(65536, 32768, 0));
  EXPECT_EQ(huge.handle, 0u);
  EXPECT_EQ(reports.Count(), 1u);
  // The three are buffer, plain and counted; the refused one added none.
  EXPECT_EQ(device_->createdBuffers.size(), 3u);
  plain.Release();
  counted.Release();
}

}  // namespace
