// Direct3D 9 programs on the in-memory layer: the token-stream checks, creation through the program
// factory, shaders bound only when they change, values into the register shadows (ranges merged,
// unchanged registers not sent again, registers outside the shadow refused), integer and boolean
// registers sent at once, and the built-in matrices written only for the stage that reads them.
#include <cstring>
#include <vector>

#include "foundation/math/matrix44.h"
#include "foundation/tests/report_capture.h"
#include "graphics/d3d9/d3d9_gpu_programs.h"
#include "graphics/d3d9/tests/d3d9_layer_fixture.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/device/render_device_registry.h"
#include "platform/d3d9/d3d9_shader_tokens.h"
#include "graphics/device/programs/gpu_program_parameters.h"

namespace {

// Parameter tokens: v0 with all components, oPos, c<n>, oC0.
constexpr uint32_t kInputV0 = 0x900F0000u;
// v0 as an operand that is read. In the Direct3D 9 token format a source carries a swizzle where a
// destination carries a write mask, so this word differs from kInputV0 although both name v0.
constexpr uint32_t kSourceV0 = 0x90E40000u;
constexpr uint32_t kPosition = 0xC00F0000u;
constexpr uint32_t kColor0 = 0x800F0800u;
// The register number goes into the low bits as it is: Constant(4) is 0xA0E40004. Keep n below
// 2048, since the token format uses the bits above that for the register type.
constexpr uint32_t Constant(uint32_t n) { return 0xA0E40000u | n; }
// The length counts the parameter words after the instruction word, not the word itself: the add
// with three parameters is Instruction(2, 3) = 0x03000002. A wrong length makes a checker that
// walks the stream land in the middle of an instruction.
constexpr uint32_t Instruction(uint32_t opcode, uint32_t length) { return length << 24 | opcode; }

// Nine words, with the end token last. The tests below rely on that: they pop the last word to cut
// the stream short, or insert in front of it.
std::vector<uint32_t> VertexShader(uint32_t version = 0xFFFE0200u, uint32_t constant = 4) {
  return {version,
          Instruction(31, 2), 0x80000000u, kInputV0,          // dcl_position v0
          Instruction(2, 3),  kPosition,   kSourceV0, Constant(constant),  // add oPos, v0, c<n>
          kD3D9ShaderEndToken};
}
// Five words that move c0 to oC0. The constant is the word at index 3, which the register range
// check overwrites.
std::vector<uint32_t> PixelShader(uint32_t version = 0xFFFF0200u) {
  return {version, Instruction(1, 2), kColor0, Constant(0), kD3D9ShaderEndToken};
}

// The blob is counted in bytes, so its size is four times the number of words. Whoever receives it
// has to call FreeStorage once the program is made.
DynamicArray<uint8_t, 4> Blob(const std::vector<uint32_t>& tokens) {
  DynamicArray<uint8_t, 4> blob;
  blob.ReserveElements(tokens.size() * 4);
  blob.size = tokens.size() * 4;
  memcpy(blob.data, tokens.data(), blob.size);
  return blob;
}

// Runs the checker alone, with no device and no layer: first a table of streams with one expected
// result each, then the pixel register limit, then what the checker reports about a good stream.
TEST(D3D9ShaderTokens, TheChecksOfAStream) {
  const uint32_t vs3 = D3DVS_VERSION(3, 0), ps2 = D3DPS_VERSION(2, 0);
  std::vector<uint32_t> noEnd = VertexShader();
  noEnd.pop_back();
  std::vector<uint32_t> longInstruction = VertexShader();
  // The inserted word claims nine parameters, but only the end token follows it, so the
  // instruction runs past the stream.
  longInstruction.insert(longInstruction.end() - 1, Instruction(1, 9));
  // An end token inside a comment does not end the stream.
  const std::vector<uint32_t> hiddenEnd = {0xFFFE0200u, 0x0001FFFEu, kD3D9ShaderEndToken};
  // The comment length is in the upper half of the word: 0x0002FFFE skips two words, here 1 and
  // the first end token. The second end token is the one that ends the stream.
  const std::vector<uint32_t> comment = {0xFFFE0200u, 0x0002FFFEu, 1, kD3D9ShaderEndToken, kD3D9ShaderEndToken};
  // Claims 0x64 = 100 comment words where one is left.
  const std::vector<uint32_t> longComment = {0xFFFE0200u, 0x0064FFFEu, kD3D9ShaderEndToken};
  const std::vector<uint32_t> unknown = {0xFFFE0200u, Instruction(0x70, 0), kD3D9ShaderEndToken};
  // Each case gives the version prefix of the stage it is checked for and the highest version the
  // adapter takes. A vertex 1.1 stream gets the same result as one above the adapter's version, so
  // kVersionTooHigh is expected there too.
  const struct {
    const char* name;
    std::vector<uint32_t> tokens;
    uint32_t stage, adapter;
    D3D9ShaderCheck expected;
  } cases[] = {
      {"vertex 2.0", VertexShader(), kD3D9VertexVersionPrefix, vs3, D3D9ShaderCheck::kOk},
      {"vertex 3.0", VertexShader(0xFFFE0300u), kD3D9VertexVersionPrefix, vs3, D3D9ShaderCheck::kOk},
      {"pixel stream as vertex", PixelShader(), kD3D9VertexVersionPrefix, vs3, D3D9ShaderCheck::kNoVersion},
      {"pixel 3.0 on pixel 2.0", PixelShader(0xFFFF0300u), kD3D9PixelVersionPrefix, ps2,
       D3D9ShaderCheck::kVersionTooHigh},
      {"vertex 1.1", VertexShader(0xFFFE0101u), kD3D9VertexVersionPrefix, vs3, D3D9ShaderCheck::kVersionTooHigh},
      {"no end token", noEnd, kD3D9VertexVersionPrefix, vs3, D3D9ShaderCheck::kCutShort},
      {"instruction past the end", longInstruction, kD3D9VertexVersionPrefix, vs3, D3D9ShaderCheck::kCutShort},
      {"end token inside a comment", hiddenEnd, kD3D9VertexVersionPrefix, vs3, D3D9ShaderCheck::kCutShort},
      {"comment", comment, kD3D9VertexVersionPrefix, vs3, D3D9ShaderCheck::kOk},
      {"comment past the end", longComment, kD3D9VertexVersionPrefix, vs3, D3D9ShaderCheck::kCutShort},
      {"unknown opcode", unknown, kD3D9VertexVersionPrefix, vs3, D3D9ShaderCheck::kUnknownOpcode},
      {"vertex c300", VertexShader(0xFFFE0200u, 300), kD3D9VertexVersionPrefix, vs3,
       D3D9ShaderCheck::kRegisterOutOfRange},
      {"vertex c255", VertexShader(0xFFFE0200u, 255), kD3D9VertexVersionPrefix, vs3, D3D9ShaderCheck::kOk},
  };
  for (const auto& c : cases) {
    D3D9ShaderInfo info;
    // The 256 is the number of float registers of the vertex stage, so c255 passes and c300 does
    // not. The name in the message tells which row of the table failed.
    EXPECT_EQ(CheckD3D9ShaderTokens(c.tokens.data(), c.tokens.size(), c.stage, c.adapter, 256, &info), c.expected)
        << c.name;
  }
  // The pixel stage has 32 float registers at model 2.
  std::vector<uint32_t> pixel = PixelShader();
  // c32 is the first register outside 0 to 31.
  pixel[3] = Constant(32);
  // The 256 passed here does not widen the pixel stage's range. The info argument may be null when
  // only the result matters.
  EXPECT_EQ(CheckD3D9ShaderTokens(pixel.data(), pixel.size(), kD3D9PixelVersionPrefix, ps2, 256, nullptr),
            D3D9ShaderCheck::kRegisterOutOfRange);
  // The declared inputs and the length through the end token (words after it are not the stream's).
  std::vector<uint32_t> vertex = VertexShader();
  // Taken before the extra word is added, so it is 9 while the vector then holds 10.
  const size_t length = vertex.size();
  vertex.push_back(0xDEADBEEFu);
  D3D9ShaderInfo info;
  ASSERT_EQ(CheckD3D9ShaderTokens(vertex.data(), vertex.size(), kD3D9VertexVersionPrefix, vs3, 256, &info),
            D3D9ShaderCheck::kOk);
  EXPECT_EQ(info.words, length);
  ASSERT_EQ(info.inputCount, 1);
  // Usage 0 is the position usage of Direct3D 9, from the low bits of the declaration's 0x80000000
  // word; the register 0 comes from v0.
  EXPECT_EQ(info.inputs[0].usage, 0);
  EXPECT_EQ(info.inputs[0].reg, 0);
}

// A value stream: entries {parameter index, count} with their words, the end word, no textures and
// no buffers.
struct StreamEntry {
  // The name the value was added under. Stream turns it into the index the device reads.
  int32_t name;
  std::vector<float> values;
  // Array elements, not floats: two matrices are count 2 with 32 values, a scalar is count 1 with
  // one value. Nothing here checks the two against each other.
  int32_t count;
};
// Builds the bytes that ApplyGpuPrograms reads beside the parameter set. The index written is the
// position in the set's loose list, so every caller finalizes the set first and passes the stream
// together with that same set.
std::vector<uint8_t> Stream(const GpuProgramParameters& parameters, const std::vector<StreamEntry>& entries) {
  std::vector<uint8_t> bytes;
  // Appends one word. The offset is kept instead of a pointer because the resize may move the
  // storage.
  auto word = [&](uint32_t value) {
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    memcpy(bytes.data() + at, &value, 4);
  };
  const ValueParameterList& list = parameters.GetLooseList();
  for (const StreamEntry& entry : entries) {
    // 0xFFFF marks a name that was not found. The expectation below then fails the test but does
    // not stop it, so the stream is still completed.
    uint32_t index = 0xFFFF;
    for (uint32_t i = 0; i < list.values.size; ++i) {
      if (list.values[i].name == entry.name) index = i;
    }
    EXPECT_NE(index, 0xFFFFu);
    // Index in the low half, count in the high half: index 1 with 4 elements is 0x00040001.
    word(index | static_cast<uint32_t>(entry.count) << 16);
    for (float value : entry.values) {
      // The float's bits are copied, not its value converted: 5.0f goes in as 0x40A00000. Integer
      // and boolean parameters are also given as floats in these tests.
      uint32_t bits;
      memcpy(&bits, &value, 4);
      word(bits);
    }
  }
  word(kValueStreamBlockEnd);
  word(0);            // textures
  word(0xFFFFFFFFu);  // buffers
  return bytes;
}

// Adds programs to the shared fixture. Start has to come first in a test, then Make and Bind;
// programs from Make are destroyed in TearDown.
class D3D9Programs : public D3D9Test {
 protected:
  // The order matters: programs are destroyed through the device, so they go before the base class
  // deletes it, and the registry lets go of the device before that as well. The base class then
  // expects no live object on the layer, which a forgotten program's shader would break.
  void TearDown() override {
    for (GpuProgramBindings* program : programs) device->DestroyGpuProgram(program);
    SetBackendRenderDevice(nullptr);
    D3D9Test::TearDown();
  }
  // Changes to the layer's caps belong before this call, since the device is made on the layer as
  // it is configured then. CreateDevice ends by clearing the log, so call counts in the tests
  // start at zero here. The device is registered because the program factory is not handed one.
  void Start() {
    CreateDevice();
    SetBackendRenderDevice(device);
  }
  // The token blob is freed as soon as the factory returns, so a program has to work without it. A
  // program that failed is not null and is kept for TearDown like a good one; only null is left
  // out.
  GpuProgramBindings* Make(int32_t type, const std::vector<uint32_t>& tokens) {
    DynamicArray<uint8_t, 4> blob = Blob(tokens);
    GpuProgramBindings* program = CreateGpuProgramForType(type, blob, 0);
    blob.FreeStorage();
    if (program != nullptr) programs.push_back(program);
    return program;
  }
  // Binds the vertex and fragment programs with their parameters and streams.
  void Bind(GpuProgramBindings* vertex, GpuProgramParameters* vertexSet, const std::vector<uint8_t>* vertexStream,
            GpuProgramBindings* fragment = nullptr, GpuProgramParameters* fragmentSet = nullptr,
            const std::vector<uint8_t>* fragmentStream = nullptr) {
    // The position in the arrays is the stage: 1 for vertex, 2 for fragment, as the programs'
    // stage fields say. Slot 0 and the slots past 2 stay null.
    GpuProgramBindings* stages[6] = {nullptr, vertex, fragment};
    GpuProgramParameters* sets[6] = {nullptr, vertexSet, fragmentSet};
    // Only the address of the bytes is passed on, so a stream must outlive the call. A stage
    // without a stream gets null.
    const uint8_t* streams[6] = {nullptr, vertexStream != nullptr ? vertexStream->data() : nullptr,
                                 fragmentStream != nullptr ? fragmentStream->data() : nullptr};
    device->ApplyGpuPrograms(stages, sets, streams);
  }
  // A test that destroys one of these itself must also take it out of the list, or TearDown
  // destroys it a second time.
  std::vector<GpuProgramBindings*> programs;
};

TEST_F(D3D9Programs, TheFactoryMakesShadersThatAreBoundOnlyWhenTheyChange) {
  Start();
  GpuProgramBindings* vertex = Make(kD3D9ProgramTypeVertex2, VertexShader());
  GpuProgramBindings* fragment = Make(kD3D9ProgramTypeFragment2, PixelShader());
  ASSERT_NE(vertex, nullptr);
  ASSERT_NE(fragment, nullptr);
  EXPECT_TRUE(vertex->IsValid());
  EXPECT_TRUE(fragment->IsValid());
  EXPECT_EQ(vertex->stage, 1);
  EXPECT_EQ(fragment->stage, 2);
  EXPECT_EQ(control->CountCalls("CreateVertexShader"), 1);
  EXPECT_EQ(control->CountCalls("CreatePixelShader"), 1);
  // For type 13 the factory returns null, unlike an unusable stream, which gives a program that is
  // not valid.
  EXPECT_EQ(Make(13, VertexShader()), nullptr);
  // Creating a program does not bind it.
  EXPECT_FALSE(device->HasProgramForStage(1));
  Bind(vertex, nullptr, nullptr, fragment);
  // The same programs again: the two counts below stay at 1 only if this call does not reach the
  // layer.
  Bind(vertex, nullptr, nullptr, fragment);
  EXPECT_EQ(control->CountCalls("SetVertexShader"), 1);
  EXPECT_EQ(control->CountCalls("SetPixelShader"), 1);
  EXPECT_TRUE(device->HasProgramForStage(1));
  EXPECT_TRUE(device->HasProgramForStage(2));
  // Without a vertex program the shader is unbound once.
  Bind(nullptr, nullptr, nullptr, fragment);
  Bind(nullptr, nullptr, nullptr, fragment);
  EXPECT_EQ(control->CountEntries("SetVertexShader(null"), 1);
  EXPECT_FALSE(device->HasProgramForStage(1));
  // Destroying the bound fragment program unbinds its shader.
  device->DestroyGpuProgram(fragment);
  // Removes the fragment program, which is the last entry because the null from type 13 was never
  // added.
  programs.pop_back();
  EXPECT_FALSE(device->HasProgramForStage(2));
  EXPECT_EQ(control->CountEntries("SetPixelShader(null"), 1);
}

// Both streams must be refused before any Create call: one lacks its end token, the other is not a
// whole number of words.
TEST_F(D3D9Programs, UnusableStreamsFailWithoutReachingTheLayer) {
  Start();
  std::vector<uint32_t> noEnd = VertexShader();
  noEnd.pop_back();
  GpuProgramBindings* cut = Make(kD3D9ProgramTypeVertex2, noEnd);
  ASSERT_NE(cut, nullptr);
  EXPECT_FALSE(cut->IsValid());
  std::vector<uint32_t> odd = PixelShader();
  DynamicArray<uint8_t, 4> blob = Blob(odd);
  // The 20 bytes become 18, four words and a half.
  blob.size -= 2;
  // Made without Make, which can only build blobs of whole words; it is therefore added to the
  // list by hand below.
  GpuProgramBindings* unaligned = CreateGpuProgramForType(kD3D9ProgramTypeFragment2, blob, 0);
  blob.FreeStorage();
  ASSERT_NE(unaligned, nullptr);
  programs.push_back(unaligned);
  EXPECT_FALSE(unaligned->IsValid());
  EXPECT_EQ(control->CountCalls("CreateVertexShader"), 0);
  EXPECT_EQ(control->CountCalls("CreatePixelShader"), 0);
  // A failed program binds no shader.
  Bind(cut, nullptr, nullptr);
  // Nothing was bound before, so not even an unbinding call is expected.
  EXPECT_EQ(control->CountCalls("SetVertexShader"), 0);
  EXPECT_FALSE(device->HasProgramForStage(1));
}

TEST_F(D3D9Programs, AShaderModel3PixelProgramNeedsPixelShader3) {
  // Has to precede Start: the shader level of 20 checked below is worked out from these caps when
  // the device is made.
  control->EditCaps().PixelShaderVersion = D3DPS_VERSION(2, 0);
  Start();
  ASSERT_EQ(GetGraphicsCapabilities()->shaderLevel, 20);
  GpuProgramBindings* program = Make(kD3D9ProgramTypeFragment3, PixelShader(0xFFFF0300u));
  ASSERT_NE(program, nullptr);
  EXPECT_FALSE(program->IsValid());
  // This field tells the two outcomes apart: 2 for the refused model 3 program, 0 for the working
  // model 2 program.
  EXPECT_EQ(program->secondByte, 2);
  EXPECT_EQ(control->CountCalls("CreatePixelShader"), 0);
  // A model 2 program still works.
  GpuProgramBindings* model2 = Make(kD3D9ProgramTypeFragment2, PixelShader());
  EXPECT_TRUE(model2->IsValid());
  EXPECT_EQ(model2->secondByte, 0);
}

TEST_F(D3D9Programs, ContiguousChangesMergeAndUnchangedRegistersAreNotSentAgain) {
  Start();
  GpuProgramBindings* vertex = Make(kD3D9ProgramTypeVertex2, VertexShader());
  GpuProgramParameters set;
  // Value 1 takes registers 4 to 7 and value 2 takes 8 and 9, so they touch and can go in one
  // call. Value 3 sits apart at 12.
  ASSERT_TRUE(set.AddValue(1, 4, 4, kD3D9RegisterSetFloat, 4, -1, nullptr));
  ASSERT_TRUE(set.AddValue(2, 8, 2, kD3D9RegisterSetFloat, 4, -1, nullptr));
  ASSERT_TRUE(set.AddValue(3, 12, 1, kD3D9RegisterSetFloat, 1, -1, nullptr));
  set.Finalize();
  std::vector<float> four, two;
  for (int i = 0; i < 16; ++i) four.push_back(static_cast<float>(i));
  for (int i = 0; i < 8; ++i) two.push_back(100.0f + static_cast<float>(i));
  const std::vector<uint8_t> first = Stream(set, {{1, four, 4}, {2, two, 2}});
  Bind(vertex, &set, &first);
  // Bind only queues float registers; they are sent by ApplyPendingState. Clearing in between
  // leaves just the upload in the log.
  control->ClearLog();
  device->ApplyPendingState();
  EXPECT_EQ(control->CountCalls("SetVertexShaderConstantF"), 1);
  // The entry shows the first register and the number of registers: 4 to 9 in one call.
  EXPECT_EQ(control->CountEntries("SetVertexShaderConstantF(4, 6)"), 1);
  float registers[6][4];
  ASSERT_EQ(GetD3D9Device()->GetVertexShaderConstantF(4, registers[0], 6), S_OK);
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 4; ++c) {
      // The first four registers hold 0 to 15, the other two 100 to 107. Register 9 is r = 5, so
      // its component c = 2 is 100 + 1 * 4 + 2 = 106.
      EXPECT_EQ(registers[r][c], r < 4 ? static_cast<float>(r * 4 + c) : 100.0f + static_cast<float>((r - 4) * 4 + c));
    }
  }
  // A scalar becomes (value, 0, 0, 0); the same value again after its upload sends nothing.
  const std::vector<uint8_t> scalar = Stream(set, {{3, {5.0f}, 1}});
  // The stream names only value 3, so registers 4 to 9 are not queued again.
  Bind(vertex, &set, &scalar);
  device->ApplyPendingState();
  EXPECT_EQ(control->CountEntries("SetVertexShaderConstantF(12, 1)"), 1);
  float twelve[4];
  ASSERT_EQ(GetD3D9Device()->GetVertexShaderConstantF(12, twelve, 1), S_OK);
  EXPECT_EQ(twelve[0], 5.0f);
  EXPECT_EQ(twelve[1], 0.0f);
  control->ClearLog();
  Bind(vertex, &set, &scalar);
  device->ApplyPendingState();
  EXPECT_EQ(control->CountCalls("SetVertexShaderConstantF"), 0);
  // A new value is sent; after the state is invalidated the same value is sent again.
  const std::vector<uint8_t> six = Stream(set, {{3, {6.0f}, 1}});
  Bind(vertex, &set, &six);
  device->ApplyPendingState();
  EXPECT_EQ(control->CountEntries("SetVertexShaderConstantF(12, 1)"), 1);
  // After this the shadow no longer counts its registers as uploaded, so an equal value is not
  // enough to skip the call.
  device->InvalidateState();
  control->ClearLog();
  Bind(vertex, &set, &six);
  device->ApplyPendingState();
  EXPECT_EQ(control->CountEntries("SetVertexShaderConstantF(12, 1)"), 1);
}

// One bind carries float, integer and boolean values, some in range and some not. It shows which
// are refused, which go out at once and which wait for the draw.
TEST_F(D3D9Programs, MatricesGoInAsRowsAndRegistersOutsideTheShadowAreRefused) {
  Start();
  GpuProgramBindings* vertex = Make(kD3D9ProgramTypeVertex2, VertexShader());
  GpuProgramParameters set;
  // Two 3-row matrices from register 20: 4 + 3 registers. One at 254 would need 255 to 258.
  ASSERT_TRUE(set.AddValueEx(1, 20, 2, kD3D9RegisterSetFloat, 3, 4, -1, kValueParameterMatrix, nullptr));
  // Four rows from 254 would reach 257, while the last float register is 255.
  ASSERT_TRUE(set.AddValueEx(2, 254, 1, kD3D9RegisterSetFloat, 4, 4, -1, kValueParameterMatrix, nullptr));
  // Eight vectors from 250 also end at 257. Six of them would fit, which is what the shadow check
  // below is about.
  ASSERT_TRUE(set.AddValue(3, 250, 8, kD3D9RegisterSetFloat, 4, -1, nullptr));
  ASSERT_TRUE(set.AddValue(4, 2, 2, kD3D9RegisterSetInteger, 4, -1, nullptr));
  // Direct3D 9 has 16 boolean registers, 0 to 15, so the second element falls outside. The pair at
  // 3 below fits.
  ASSERT_TRUE(set.AddValue(5, 15, 2, kD3D9RegisterSetBoolean, 1, -1, nullptr));
  ASSERT_TRUE(set.AddValue(6, 3, 2, kD3D9RegisterSetBoolean, 1, -1, nullptr));
  set.Finalize();
  std::vector<float> matrices, ints, eight(32, 1.0f);
  for (int i = 0; i < 32; ++i) matrices.push_back(static_cast<float>(i));
  // Only the register range of the integers is checked below, not how these fractions are
  // converted.
  ints = {1.9f, -2.7f, 3.0f, 4.5f, 7.0f, 8.0f, 9.0f, 10.0f};
  const std::vector<uint8_t> stream = Stream(set, {{1, matrices, 2},
                                                   {2, std::vector<float>(matrices.begin(), matrices.begin() + 16), 1},
                                                   {3, eight, 8},
                                                   {4, ints, 2},
                                                   {5, {1.0f, 0.0f}, 2},
                                                   {6, {1.0f, 0.0f}, 2}});
  // Stays in place to the end of the test, but the count is read right after Bind: values are
  // refused while binding, not at the draw.
  ReportCapture reports;
  Bind(vertex, &set, &stream);
  // Three refused: the matrix at 254, the vectors at 250 to 257, the booleans at 15 and 16.
  EXPECT_EQ(reports.Count(), 3u);
  // Already in the log before ApplyPendingState: integers and booleans do not wait in the shadow
  // as floats do.
  EXPECT_EQ(control->CountEntries("SetVertexShaderConstantI(2, 2)"), 1);
  EXPECT_EQ(control->CountEntries("SetVertexShaderConstantB(3, 2)"), 1);
  // A single call, so the refused pair at 15 never reached the layer.
  EXPECT_EQ(control->CountCalls("SetVertexShaderConstantB"), 1);
  // A value that overruns is refused whole and not cut to the part that fits; otherwise 250 to 255
  // would be queued.
  for (int r = 250; r < 256; ++r) EXPECT_EQ(device->vertexShadow.state[r] == kShadowQueued, false) << r;
  control->ClearLog();
  device->ApplyPendingState();
  EXPECT_EQ(control->CountCalls("SetVertexShaderConstantF"), 1);
  // The first matrix fills 20 to 23 and the second 24 to 26. The first one's fourth row is sent as
  // well, which keeps the range in one piece.
  EXPECT_EQ(control->CountEntries("SetVertexShaderConstantF(20, 7)"), 1);
  float rows[7][4];
  ASSERT_EQ(GetD3D9Device()->GetVertexShaderConstantF(20, rows[0], 7), S_OK);
  // Register 4 m + r holds row r of matrix m: the engine's column-major element (r, c) at c * 4 + r.
  for (int reg = 0; reg < 7; ++reg) {
    // Register 25 is reg = 5, so m = 1 and r = 1; its component c = 2 is element 16 + 2 * 4 + 1 =
    // 25.
    const int m = reg / 4, r = reg % 4;
    for (int c = 0; c < 4; ++c) EXPECT_EQ(rows[reg][c], matrices[m * 16 + c * 4 + r]) << reg << " " << c;
  }
}

TEST_F(D3D9Programs, ABuiltinMatrixGoesOnlyToTheStageThatReadsIt) {
  Start();
  GpuProgramBindings* vertex = Make(kD3D9ProgramTypeVertex2, VertexShader());
  GpuProgramBindings* fragment = Make(kD3D9ProgramTypeFragment2, PixelShader());
  GpuProgramParameters vertexSet, fragmentSet;
  vertexSet.Finalize();
  fragmentSet.Finalize();
  // Slot 0 is the product of projection, view and world, here wanted from pixel register 8 on. The
  // vertex set's slots are left alone, so that stage must receive nothing.
  fragmentSet.GetBuiltinMatrixBindings().entries[0] = {8, 4, 4, 1, 0, -1};
  Matrix44 world, view, projection;
  for (int i = 0; i < 16; ++i) {
    // Indices 0, 5, 10 and 15 are the diagonal. The projection below counts from 1 to 16 and is
    // not symmetric, so a transposed upload would not pass.
    world.m[i] = (i % 5 == 0) ? 2.0f : 0.0f;
    view.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    projection.m[i] = static_cast<float>(i + 1);
  }
  view.m[12] = 3.0f;  // a translation
  device->worldMatrix = world;
  device->builtins.matrices[kBuiltinMatrixView] = view;
  device->builtins.matrices[kBuiltinMatrixDeviceProjection] = projection;
  // The matrices are written straight into the device's fields, so the change is flagged by hand.
  device->transformDirty = kTransformWorldDirty;
  Bind(vertex, &vertexSet, nullptr, fragment, &fragmentSet, nullptr);
  control->ClearLog();
  device->ApplyPendingState();
  EXPECT_EQ(control->CountCalls("SetVertexShaderConstantF"), 0);
  EXPECT_EQ(control->CountCalls("SetPixelShaderConstantF"), 1);
  EXPECT_EQ(control->CountEntries("SetPixelShaderConstantF(8, 4)"), 1);
  float rows[4][4];
  ASSERT_EQ(GetD3D9Device()->GetPixelShaderConstantF(8, rows[0], 4), S_OK);
  // projection x view x world by a plain loop over column-major elements; register r holds row r.
  auto at = [](const Matrix44& m, int r, int c) { return m.m[c * 4 + r]; };
  // For example viewWorld[0][3] is 3 * 2 = 6 and viewWorld[3][3] is 2, so expected[0][3] is 1 * 6
  // + 13 * 2 = 32.
  float viewWorld[4][4], expected[4][4];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      viewWorld[r][c] = 0.0f;
      for (int k = 0; k < 4; ++k) viewWorld[r][c] += at(view, r, k) * at(world, k, c);
    }
  }
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      expected[r][c] = 0.0f;
      for (int k = 0; k < 4; ++k) expected[r][c] += at(projection, r, k) * viewWorld[k][c];
    }
  }
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(rows[r][c], expected[r][c]) << r << " " << c;
  }
  // Only single registers are compared: the four rows go again at the next draw, still to the pixel
  // registers alone.
  control->ClearLog();
  device->ApplyPendingState();
  EXPECT_EQ(control->CountEntries("SetPixelShaderConstantF(8, 4)"), 1);
  EXPECT_EQ(control->CountCalls("SetVertexShaderConstantF"), 0);
}

// A reset loses the device's shader bindings and constants, so what the engine remembers as sent
// must be forgotten with them.
TEST_F(D3D9Programs, AfterAResetShadersAndRegistersAreSentAgain) {
  Start();
  GpuProgramBindings* vertex = Make(kD3D9ProgramTypeVertex2, VertexShader());
  GpuProgramParameters set;
  ASSERT_TRUE(set.AddValue(1, 12, 1, kD3D9RegisterSetFloat, 1, -1, nullptr));
  set.Finalize();
  const std::vector<uint8_t> stream = Stream(set, {{1, {5.0f}, 1}});
  Bind(vertex, &set, &stream);
  device->ApplyPendingState();
  int32_t colorBytes = 0, displayBytes = 0, depthBytes = 0, multisample = -1;
  // The device exists already, so this resets it at the same size; the layer's record of the last
  // reset is checked next.
  ASSERT_TRUE(CreateOrResetD3D9Device(device, window, 320, 240, 320, 240, 0, false, 0, 1, &colorBytes, &displayBytes,
                                      &depthBytes, &multisample));
  ASSERT_EQ(control->GetLastReset().result, S_OK);
  control->ClearLog();
  // The program survives; its shader is bound again and the unchanged value is sent again.
  Bind(vertex, &set, &stream);
  device->ApplyPendingState();
  EXPECT_EQ(control->CountCalls("SetVertexShader"), 1);
  EXPECT_EQ(control->CountEntries("SetVertexShaderConstantF(12, 1)"), 1);
  float twelve[4] = {};
  ASSERT_EQ(GetD3D9Device()->GetVertexShaderConstantF(12, twelve, 1), S_OK);
  // Read back from the layer, so the value itself arrived after the reset and not just the call.
  EXPECT_EQ(twelve[0], 5.0f);
}

TEST_F(D3D9Programs, TheViewportRegisterIsKeptInTheShadow) {
  Start();
  // Clip space is 2 units across, so one of 160 pixels is 2 / 160 wide and half a pixel is 1 /
  // 160. The correction shifts by half a pixel left and, with 120 rows, 1 / 120 up.
  device->SetViewport(RectInt{0, 0, 160, 120});
  // Uploaded, not queued: the register does not wait for the next ApplyPendingState.
  EXPECT_EQ(device->vertexShadow.state[kD3D9PixelCenterRegister], kShadowUploaded);
  EXPECT_FLOAT_EQ(device->vertexShadow.values[kD3D9PixelCenterRegister][0], -1.0f / 160.0f);
  EXPECT_FLOAT_EQ(device->vertexShadow.values[kD3D9PixelCenterRegister][1], 1.0f / 120.0f);
  // The same correction written through the shadow is not sent again.
  const float same[4] = {-1.0f / 160.0f, 1.0f / 120.0f, 0.0f, 0.0f};
  control->ClearLog();
  // Goes through the same shadow as program values. Were the viewport's write kept out of it, this
  // equal value would be sent a second time.
  SetShadowConstants(device->vertexShadow, kD3D9PixelCenterRegister, same, 1);
  device->ApplyPendingState();
  EXPECT_EQ(control->CountCalls("SetVertexShaderConstantF"), 0);
}

}  // namespace
