// GPU programs and input layouts on the layer: blob headers and levels, shader objects of each
// stage checked by the layer (vkd3d-shader compiles them), interned signatures shared by programs,
// the eight-element declarations and the input layouts made once per signature.
#include <cstring>

#include "foundation/tests/report_capture.h"
#include "graphics/d3d11/d3d11_input_layouts.h"
#include "graphics/d3d11/d3d11_shader_programs.h"
#include "graphics/d3d11/tests/d3d11_layer_fixture.h"
#include "graphics/d3d11/tests/d3d11_real_blobs.h"
#include "graphics/d3d11/tests/dxbc_test_chunks.h"
#include "graphics/d3d11/tests/hand_shaders.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/programs/gpu_program_parameters.h"
#include "platform/d3d11/dxbc_container.h"
#include "graphics/vertex_channels/vertex_data.h"

namespace {

// The container with one more chunk: another shader with the same input signature.
std::vector<uint8_t> WithExtraChunk(const std::vector<uint8_t>& container) {
  // Collects a pointer to each chunk. A DXBC container holds its chunk count at byte 28 and, from
  // byte 32, one 4-byte offset per chunk measured from the start of the container. Nothing is
  // checked against the size, so the input must be a well-formed container.
  std::vector<const uint8_t*> chunks;
  uint32_t count;
  memcpy(&count, container.data() + 28, 4);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset;
    memcpy(&offset, container.data() + 32 + 4 * i, 4);
    chunks.push_back(container.data() + offset);
  }
  // A chunk is a four-character tag, a little-endian size and the data: here 4 bytes of data, 12
  // in all. The input signature is left alone, so only the container's bytes differ.
  static const uint8_t kExtra[12] = {'S', 'T', 'A', 'T', 4, 0, 0, 0, 9, 9, 9, 9};
  chunks.push_back(kExtra);
  // The first call has no output buffer and only returns the size needed; the second writes the
  // container into the vector made that large.
  std::vector<uint8_t> out(BuildDxbcContainer(chunks.data(), count + 1, nullptr, 0));
  BuildDxbcContainer(chunks.data(), count + 1, out.data(), out.size());
  return out;
}

// Fixture that gives each test a device registered as the backend's, and three shader blobs looked
// up by program and size. The blobs are empty when the demos are not installed, so tests that use
// them must ask HaveBlobs first and skip.
class D3D11ShaderPrograms : public D3D11Test {
 protected:
  void SetUp() override {
    D3D11Test::SetUp();
    CreateDevice();
    // CreateGpuProgramForType is given no device, so the device has to be registered before a
    // program is created.
    SetBackendRenderDevice(device);
    vertex = FindDxbcBlob(kTriangleProgram, kTriangleVertexShaderSize);
    pixel = FindDxbcBlob(kTriangleProgram, kTrianglePixelShaderSize);
    gears = FindDxbcBlob(kGearsProgram, kGearsVertexShaderSize);
  }
  void TearDown() override {
    // The registration is withdrawn before the base class tears down, so the registry is not left
    // pointing at a device that is gone.
    SetBackendRenderDevice(nullptr);
    D3D11Test::TearDown();
  }
  bool HaveBlobs() const { return !vertex.empty() && !pixel.empty() && !gears.empty(); }
  // Makes a program of the given type from a container. The storage behind the blob ends with this
  // function, so the program must not refer to it afterwards. The caller owns the result and hands
  // it to DestroyGpuProgram.
  D3D11ShaderProgram* Create(int32_t type, const std::vector<uint8_t>& container) {
    std::vector<uint8_t> storage;
    GpuProgramBindings* program = CreateGpuProgramForType(type, ProgramBlob(container, storage), 0);
    return static_cast<D3D11ShaderProgram*>(program);
  }
  std::vector<uint8_t> vertex, pixel, gears;
};

TEST_F(D3D11ShaderPrograms, BlobHeadersAndLevels) {
  struct Case {
    int32_t type;
    std::vector<uint8_t> blob;
    int32_t level;
    size_t copied;
  };
  // The first byte decides how much header is dropped. The blobs starting with 0 lose one byte, so
  // {0, 'D', 'X'} leaves 2; the nine-byte blob starting with 3 loses six and leaves 3. A blob with
  // nothing left after its header is unusable, as the six-byte one shows.
  const Case cases[] = {
      {15, {0, 'D', 'X'}, kD3D11ShaderLevel4, 2},
      {16, {3, 1, 2, 3, 4, 5, 'D', 'X', 'B'}, kD3D11ShaderLevel5, 3},
      {21, {0, 7}, kD3D11ShaderLevel5, 1},
      {15, {0}, kD3D11ShaderUnusable, 0},  // the header reaches the end
      {15, {}, kD3D11ShaderUnusable, 0},
      {16, {1, 2, 3, 4, 5, 6}, kD3D11ShaderUnusable, 0},
  };
  for (const Case& c : cases) {
    // A new capture for each case starts the count at zero, so a report from one case cannot be
    // charged to the next.
    ReportCapture reports;
    DynamicArray<uint8_t> out;
    EXPECT_EQ(PrepareShaderBlob(c.type, c.blob.data(), c.blob.size(), out), c.level) << c.type;
    if (c.level != kD3D11ShaderUnusable) {
      ASSERT_EQ(out.size, c.copied);
      // The output must equal the tail of the input, which shows that the header was cut from the
      // front and nothing else was changed.
      EXPECT_EQ(memcmp(out.data, c.blob.data() + c.blob.size() - c.copied, c.copied), 0);
      EXPECT_EQ(reports.Count(), 0u);
    } else {
      EXPECT_EQ(reports.Count(), 1u);
      EXPECT_NE(reports.Reports()[0].flags & kReportError, 0u);
    }
    out.FreeStorage();
  }
  // A level-9 type on a level-11 device is warned about and taken as level 9.
  ReportCapture reports;
  DynamicArray<uint8_t> out;
  const uint8_t blob[] = {0, 1, 2};
  EXPECT_EQ(PrepareShaderBlob(13, blob, sizeof blob, out), kD3D11ShaderLevel9);
  ASSERT_EQ(reports.Count(), 1u);
  // The flags are compared whole, not masked, so the report must be a warning and nothing more.
  EXPECT_EQ(reports.Reports()[0].flags, kReportWarning);
  out.FreeStorage();
}

TEST_F(D3D11ShaderPrograms, AnUnusableBlobLeavesTheProgramFailedAndLogged) {
  LogLineCapture lines;
  ReportCapture reports;
  const std::vector<uint8_t> storage = {0};
  DynamicArray<uint8_t, 4> blob;
  // The array borrows the vector's byte instead of copying it, so storage has to outlive blob.
  blob.BorrowBuffer(const_cast<uint8_t*>(storage.data()), 1);
  auto* program = static_cast<D3D11ShaderProgram*>(CreateGpuProgramForType(15, blob, 0));
  // Failure does not show as a null pointer. The program object exists without a shader, so
  // callers must ask IsValid, and the object must still be destroyed.
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->shaderLevel, kD3D11ShaderUnusable);
  EXPECT_FALSE(program->IsValid());
  EXPECT_EQ(program->shader, nullptr);
  // The blob is rejected before Direct3D is asked to create anything.
  EXPECT_EQ(control->CountCalls("CreateVertexShader"), 0);
  device->DestroyGpuProgram(program);
}

TEST_F(D3D11ShaderPrograms, AHandAssembledProgramIsCompiledAndAMalformedOneRefusedWithoutHarm) {
  const std::vector<uint8_t> good = HandVertexShader({}, 0x001020F2, 0);
  D3D11ShaderProgram* program = Create(15, good);
  ASSERT_NE(program, nullptr);
  EXPECT_TRUE(program->IsValid());
  EXPECT_EQ(Entry(control->FindCall("ShaderAccepted", 0)), "ShaderAccepted(vertex,0,1)");
  // Its position-only signature takes the position-only declaration.
  ID3D11InputLayout* layout =
      GetInputLayoutForChannels(device->sharedMaps, 1u << kChannelPosition, good.data(), good.size(), false, 0);
  EXPECT_NE(layout, nullptr);
  // The mask names only the position, yet all eight elements are declared. Position has DXGI
  // format 6, three 32-bit floats, and the normal has the filler format 28, R8G8B8A8_UNORM.
  EXPECT_NE(Entry(control->FindCall("CreateInputLayout", 0)).find("(8,POSITION0:6:0:0:0,NORMAL0:28:0:0:0"),
            std::string::npos);
  device->DestroyGpuProgram(program);
  // A temporary register beyond the one declared: the compiler gives up on it, the program lives on.
  LogLineCapture lines;
  // The declaration allows one temporary register, so only register 0 exists, while the
  // instruction uses register 3.
  const std::vector<uint8_t> bad = HandVertexShader({0x02000068, 1}, 0x001000F2, 3);
  program = Create(15, bad);
  ASSERT_NE(program, nullptr);
  EXPECT_FALSE(program->IsValid());
  EXPECT_NE(control->FindCall("ShaderRefused", 0), -1);
  device->DestroyGpuProgram(program);
}

// Appends each word as its four bytes in memory order, which is how the value stream and the
// shader containers are read back.
void AppendWords(std::vector<uint8_t>& out, std::initializer_list<uint32_t> words) {
  for (uint32_t word : words) out.insert(out.end(), reinterpret_cast<uint8_t*>(&word), reinterpret_cast<uint8_t*>(&word) + 4);
}
void AppendFloats(std::vector<uint8_t>& out, std::initializer_list<float> values) {
  for (float value : values) {
    uint32_t word;
    // The float's bit pattern is copied; a plain conversion to uint32_t would drop the fraction.
    memcpy(&word, &value, 4);
    AppendWords(out, {word});
  }
}

TEST_F(D3D11ShaderPrograms, AProgramsValueStreamFillsItsConstantBufferAtItsSlot) {
  D3D11ShaderProgram* program = Create(15, HandVertexShader({}, 0x001020F2, 0));
  ASSERT_TRUE(program->IsValid());
  GpuProgramParameters parameters;
  // A 96-byte buffer laid out by hand: the matrix takes bytes 0 to 63, the vector 64 to 79 and the
  // integer 80 to 83.
  const int32_t buffer = parameters.AddConstantBuffer(300, 96, 0);
  ASSERT_EQ(buffer, 0);
  ASSERT_TRUE(parameters.AddValueEx(301, 0, 1, 0, 4, 4, buffer, kValueParameterMatrix, nullptr));
  ASSERT_TRUE(parameters.AddValueEx(302, 64, 1, 0, 1, 4, buffer, 0, nullptr));
  ASSERT_TRUE(parameters.AddValueEx(303, 80, 1, 1, 1, 1, buffer, 0, nullptr));  // an integer
  // Slot 3 is where the buffer must turn up, both in the record's stageSlot for the vertex stage
  // and in the bind call.
  parameters.SetConstantBufferBindIndex(buffer, 3);
  ASSERT_TRUE(parameters.AddBuffer(304, 6, 0, 0, nullptr));
  parameters.Finalize();
  const ValueParameterList& list = parameters.GetConstantBufferList(buffer);
  // The stream refers to a parameter by its position in the finished list, so the position is
  // looked up by name instead of being assumed from the order of the AddValueEx calls.
  auto indexOf = [&](int32_t name) {
    for (size_t i = 0; i < list.values.size; ++i) {
      if (list.values[i].name == name) return static_cast<uint32_t>(i);
    }
    return 0xFFFFu;
  };
  std::vector<uint8_t> stream;
  AppendWords(stream, {0x0000FFFF});  // the loose section
  // An entry starts with one word, the parameter's index in the low 16 bits and its element count
  // in the high 16, followed by the values. A low half of 0xFFFF ends the section.
  AppendWords(stream, {indexOf(301) | 1u << 16});
  std::vector<float> matrix(16);
  for (int i = 0; i < 16; ++i) matrix[i] = static_cast<float>(i + 1);
  for (float value : matrix) AppendFloats(stream, {value});
  AppendWords(stream, {indexOf(302) | 1u << 16});
  AppendFloats(stream, {0.5f, 1.5f, 2.5f, 3.5f});
  // Two elements are sent for a parameter that holds one. The second must be skipped in the stream
  // though it is not stored, or the words after it would be misread.
  AppendWords(stream, {indexOf(303) | 2u << 16});  // one element more than declared: cut
  AppendFloats(stream, {7.9f, -2.5f});
  AppendWords(stream, {0x0000FFFF, 0});  // end of the buffer, no textures
  // The buffer part is made of pairs, a parameter index and a buffer id, closed by 0xFFFFFFFF. The
  // parameter was added with slot 6, hence the null view expected at VSSetShaderResources(6,1).
  AppendWords(stream, {0, 77, 0xFFFFFFFF});  // buffer parameter 0 holds compute buffer 77 (unknown: null)
  // The three arrays are indexed by stage. Entry 1 is the vertex stage and the others stay null.
  GpuProgramBindings* programs[6] = {nullptr, program};
  GpuProgramParameters* sets[6] = {nullptr, &parameters};
  const uint8_t* streams[6] = {nullptr, stream.data()};
  control->ClearLog();
  device->ApplyGpuPrograms(programs, sets, streams);
  EXPECT_EQ(Entry(control->FindCall("VSSetShaderResources", 0)), "VSSetShaderResources(6,1,null)");
  ASSERT_EQ(device->programBuffers.size, 1u);
  EXPECT_EQ(device->currentInputSignature, program->inputSignature);
  ConstantBufferRecord* record = device->programBuffers[0];
  EXPECT_EQ(record->size, 96u);
  EXPECT_EQ(record->stageSlot[1], 3);
  // The sixteen values lie in the shadow copy in stream order, so the matrix is stored without
  // being transposed.
  EXPECT_EQ(memcmp(record->shadow, matrix.data(), 64), 0);
  const float vector[4] = {0.5f, 1.5f, 2.5f, 3.5f};
  EXPECT_EQ(memcmp(record->shadow + 64, vector, 16), 0);
  // Integers converted by truncation.
  int32_t integer;
  memcpy(&integer, record->shadow + 80, 4);
  // 7.9 becomes 7; rounding to nearest would give 8.
  EXPECT_EQ(integer, 7);
  // Clearing the log here makes sure that the bind found below was issued by Commit.
  control->ClearLog();
  device->constantBuffers.Commit(device->programBuffers, 2, false);
  EXPECT_EQ(Entry(control->FindCall("VSSetConstantBuffers", 0)), "VSSetConstantBuffers(3,1," + Label("buf", record->buffer) + ")");
  // The same stream again changes no word.
  device->ApplyGpuPrograms(programs, sets, streams);
  // Equal values must not mark the record dirty again, or repeating a stream would cost another
  // upload.
  EXPECT_FALSE(record->dirty);
  // A stream naming a parameter the list lacks is reported and stops there.
  ReportCapture reports;
  std::vector<uint8_t> bad;
  // Index 40 lies outside the list, which has only three values.
  AppendWords(bad, {0x0000FFFF, 40u | 1u << 16, 0, 0, 0, 0});
  const uint8_t* badStreams[6] = {nullptr, bad.data()};
  device->ApplyGpuPrograms(programs, sets, badStreams);
  EXPECT_GE(reports.Count(), 1u);
  device->DestroyGpuProgram(program);
  // Destroying a program that is still applied also clears it from its stage, together with the
  // current signature, so the device keeps no pointer to it.
  EXPECT_EQ(device->stagePrograms[1], nullptr);
  EXPECT_EQ(device->currentInputSignature, nullptr);
}

// A program declaring more temporary registers than a program may have is refused before the
// compiler sees it (the compiler took tens of seconds laying out millions of them); the limit
// itself, plain and indexable registers together, is accepted.
TEST_F(D3D11ShaderPrograms, AProgramDeclaringTooManyTemporaryRegistersIsRefusedAtOnce) {
  struct Case {
    std::vector<uint32_t> declarations;
    bool refused;
  };
  // The limit is 4096 registers: 4000 + 97 is one too many and 4000 + 96 just fits. The top byte
  // of an instruction word is its length in words, so 0x7F claims 127 words and a walk by lengths
  // would jump past the dcl_temps that follows.
  const Case cases[] = {
      {{0x02000068, 0x10000001}, true},                          // dcl_temps 268,435,457
      {{0x02000068, 4000, 0x04000069, 0, 97, 4}, true},          // 4,000 plain + 97 indexable
      {{0x02000068, 4000, 0x04000069, 0, 96, 4}, false},         // exactly the limit
      // A declaration whose length runs past the program hides the later ones from a walk by
      // lengths; the compiler still reads them.
      {{0x7F000067, 0x02000068, 0x10000001}, true},
      {{0x7F000067, 0x02000068, 16}, false},
  };
  for (const Case& c : cases) {
    control->ClearLog();
    D3D11ShaderProgram* program = Create(15, HandVertexShader(c.declarations, 0x001020F2, 0));
    ASSERT_NE(program, nullptr);
    const int32_t refusal = control->FindCall("ShaderRefused", 0);
    const std::string reason = refusal >= 0 ? Entry(refusal) : "";
    // Only the stated reason is compared. A case not marked as refused may still be turned down on
    // other grounds, which is why IsValid is tested just for the refused ones.
    EXPECT_EQ(reason.find("temporary registers") != std::string::npos, c.refused) << reason;
    if (c.refused) {
      EXPECT_FALSE(program->IsValid());
    }
    device->DestroyGpuProgram(program);
  }
}

// A validation that never ends is killed at its deadline: the shader is refused with one report
// and the next shader is validated as usual.
TEST_F(D3D11ShaderPrograms, AValidationThatNeverEndsIsKilledAndTheShaderRefused) {
  const std::vector<uint8_t> good = HandVertexShader({}, 0x001020F2, 0);
  // The second argument makes the validation hang, and the first is the deadline at which it is
  // killed.
  control->SetShaderValidation(300, true);
  LogLineCapture lines;
  D3D11ShaderProgram* stalled = Create(15, good);
  ASSERT_NE(stalled, nullptr);
  EXPECT_FALSE(stalled->IsValid());
  EXPECT_EQ(control->CountCalls("ShaderRefused"), 1);
  EXPECT_NE(std::string(Entry(control->FindCall("ShaderRefused", 0))).find("deadline"), std::string::npos);
  device->DestroyGpuProgram(stalled);
  control->SetShaderValidation(20000, false);
  // The same bytes are used again, so this also shows that the earlier refusal is not remembered
  // against the shader.
  D3D11ShaderProgram* program = Create(15, good);
  ASSERT_NE(program, nullptr);
  EXPECT_TRUE(program->IsValid());
  EXPECT_EQ(control->CountCalls("ShaderRefused"), 1);
  device->DestroyGpuProgram(program);
}

TEST_F(D3D11ShaderPrograms, ProgramsOfEachStageAreCheckedByTheLayer) {
  if (!HaveBlobs()) GTEST_SKIP() << "vkd3d-demos is not installed";
  D3D11ShaderProgram* vs = Create(16, vertex);
  D3D11ShaderProgram* ps = Create(18, pixel);
  ASSERT_NE(vs, nullptr);
  ASSERT_NE(ps, nullptr);
  EXPECT_TRUE(vs->IsValid());
  EXPECT_TRUE(ps->IsValid());
  EXPECT_EQ(vs->stage, 1);
  EXPECT_EQ(ps->stage, 2);
  EXPECT_NE(vs->inputSignature, nullptr);
  // Only the vertex program carries an input signature, since that is what input layouts are
  // matched against.
  EXPECT_EQ(ps->inputSignature, nullptr);
  EXPECT_STREQ(control->GetDebugName(vs->shader), "GpuProgram type 16");
  EXPECT_EQ(control->CountCalls("ShaderAccepted"), 2);

  // The pixel shader given as a vertex program, and a changed byte the checksum no longer covers.
  LogLineCapture lines;
  D3D11ShaderProgram* wrongStage = Create(16, pixel);
  std::vector<uint8_t> changed = vertex;
  // One bit is flipped near the end while the checksum in the header stays as it was, so the
  // contents and the checksum disagree.
  changed[changed.size() - 8] ^= 1;
  D3D11ShaderProgram* corrupt = Create(16, changed);
  for (D3D11ShaderProgram* program : {wrongStage, corrupt}) {
    ASSERT_NE(program, nullptr);
    EXPECT_FALSE(program->IsValid());
    EXPECT_EQ(program->shader, nullptr);
  }
  // 0x80070057 is E_INVALIDARG, logged once for each of the two programs.
  EXPECT_EQ(lines.CountContaining("0x80070057"), 2u);
  EXPECT_NE(control->FindCall("ShaderRefused", 0), -1);
  EXPECT_NE(std::string(Entry(control->FindCall("ShaderRefused", 0))).find("program type"), std::string::npos);
  // The search starts one entry after the first refusal. The expected reasons follow the order of
  // creation: the wrong stage first, then the changed byte.
  EXPECT_NE(std::string(Entry(control->FindCall("ShaderRefused", control->FindCall("ShaderRefused", 0) + 1)))
                .find("checksum"),
            std::string::npos);
  for (D3D11ShaderProgram* program : {vs, ps, wrongStage, corrupt}) device->DestroyGpuProgram(program);
}

TEST_F(D3D11ShaderPrograms, ALevel10DeviceRefusesShaderModel5) {
  if (!HaveBlobs()) GTEST_SKIP() << "vkd3d-demos is not installed";
  // The order matters: the old device is unregistered before it is destroyed, and the Direct3D
  // objects are released after the adapter list changes, so that the new device is built from the
  // new list.
  SetBackendRenderDevice(nullptr);
  DestroyDevice();
  D3D11LayerAdapter adapter{};
  adapter.name[0] = u'A';
  adapter.vendorId = 0x10de;
  adapter.outputCount = 1;
  adapter.maxLevel = D3D_FEATURE_LEVEL_10_1;
  control->SetAdapters(&adapter, 1);
  ReleaseDirect3D11Objects();
  CreateDevice();
  SetBackendRenderDevice(device);
  LogLineCapture lines;
  // Type 15 is itself a level 4 type, so the refusal comes from the shader model in the bytecode
  // and not from the program type.
  D3D11ShaderProgram* vs = Create(15, vertex);
  ASSERT_NE(vs, nullptr);
  EXPECT_FALSE(vs->IsValid());
  EXPECT_NE(std::string(Entry(control->FindCall("ShaderRefused", 0))).find("shader model"), std::string::npos);
  device->DestroyGpuProgram(vs);
}

TEST_F(D3D11ShaderPrograms, VertexProgramsWithEqualSignaturesShareOneLayoutPerDeclaration) {
  if (!HaveBlobs()) GTEST_SKIP() << "vkd3d-demos is not installed";
  const std::vector<uint8_t> other = WithExtraChunk(vertex);
  ASSERT_NE(other, vertex);
  D3D11ShaderProgram* first = Create(16, vertex);
  D3D11ShaderProgram* second = Create(16, other);
  ASSERT_TRUE(first->IsValid());
  ASSERT_TRUE(second->IsValid());
  // Comparing pointers is enough, because equal signatures are interned as one shared entry.
  EXPECT_EQ(first->inputSignature, second->inputSignature);
  EXPECT_EQ(device->sharedMaps.GetSignatureCount(), 1u);
  // The interned entry is a container of the signature chunk alone, with a valid checksum.
  const InternedSignature* signature = first->inputSignature;
  ASSERT_NE(FindDxbcChunk(signature->bytes, signature->size, MakeDxbcTag('I', 'S', 'G', 'N')), nullptr);
  EXPECT_EQ(FindDxbcChunk(signature->bytes, signature->size, MakeDxbcTag('S', 'H', 'E', 'X')), nullptr);
  uint8_t digest[16];
  // A container's checksum is stored in bytes 4 to 19 and covers everything from byte 20 on.
  ComputeDXBCChecksum(signature->bytes + 20, signature->size - 20, digest);
  EXPECT_EQ(memcmp(digest, signature->bytes + 4, 16), 0);

  control->ClearLog();
  const uint32_t mask = (1u << kChannelPosition) | (1u << kChannelColor);
  ID3D11InputLayout* a = GetInputLayoutForChannels(device->sharedMaps, mask, vertex.data(), vertex.size(), false, 0);
  // This call passes different container bytes but gets the same layout, so the lookup goes by
  // signature and declaration, not by the shader as a whole.
  ID3D11InputLayout* b = GetInputLayoutForChannels(device->sharedMaps, mask, other.data(), other.size(), false, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(control->CountCalls("CreateInputLayout"), 1);
  // Another declaration gets its own layout for the same signature.
  ID3D11InputLayout* c = GetInputLayoutForChannels(device->sharedMaps, mask | (1u << kChannelTexCoord0),
                                                   vertex.data(), vertex.size(), false, 0);
  // One more channel in the mask means another declaration, and with it a second CreateInputLayout
  // call.
  EXPECT_NE(c, a);
  EXPECT_EQ(control->CountCalls("CreateInputLayout"), 2);
  device->DestroyGpuProgram(first);
  device->DestroyGpuProgram(second);
}

TEST_F(D3D11ShaderPrograms, DeclarationsDeclareEveryChannel) {
  struct Case {
    VertexChannelInfo position;
    DXGI_FORMAT format;
  };
  // The fields are stream, offset, format and dimension, so {1, 8, 1, 2} is slot 1, offset 8 and
  // two 16-bit floats. DXGI has no format of three 16-bit floats, so {0, 0, 1, 3} gives UNKNOWN;
  // format 5 is not mapped either.
  const Case cases[] = {
      {{0, 0, 0, 3}, DXGI_FORMAT_R32G32B32_FLOAT},    {{0, 0, 0, 1}, DXGI_FORMAT_R32_FLOAT},
      {{0, 0, 0, 4}, DXGI_FORMAT_R32G32B32A32_FLOAT}, {{1, 8, 1, 2}, DXGI_FORMAT_R16G16_FLOAT},
      {{0, 0, 1, 4}, DXGI_FORMAT_R16G16B16A16_FLOAT}, {{0, 0, 1, 3}, DXGI_FORMAT_UNKNOWN},
      {{0, 0, 2, 4}, DXGI_FORMAT_R8G8B8A8_UNORM},     {{0, 0, 3, 4}, DXGI_FORMAT_R8G8B8A8_SNORM},
      {{0, 0, 5, 4}, DXGI_FORMAT_UNKNOWN},
  };
  for (const Case& c : cases) {
    VertexLayoutKey layout{};
    layout.channels[kChannelPosition] = c.position;
    D3D11VertexDeclaration* declaration = CreateD3D11VertexDeclaration(layout);
    ASSERT_NE(declaration, nullptr);
    EXPECT_EQ(declaration->elements[0].Format, c.format);
    EXPECT_EQ(declaration->elements[0].InputSlot, c.position.stream);
    EXPECT_EQ(declaration->elements[0].AlignedByteOffset, c.position.offset);
    EXPECT_STREQ(declaration->elements[0].SemanticName, "POSITION");
    // Channels missing from the layout still get an element, with a filler format at offset 0, so
    // a shader that reads their semantic can be matched.
    for (int i = 1; i < kD3D11DeclarationElements; ++i) {
      EXPECT_EQ(declaration->elements[i].Format, DXGI_FORMAT_R8G8B8A8_UNORM);
      EXPECT_EQ(declaration->elements[i].AlignedByteOffset, 0u);
    }
    // This declaration was created directly and not through the shared maps, so the test has to
    // free it.
    DeleteTagged(declaration, 23);
  }
}

TEST_F(D3D11ShaderPrograms, LayoutsAreRefusedWithoutAnElementForEachSemanticAndKeptAsNull) {
  if (!HaveBlobs()) GTEST_SKIP() << "vkd3d-demos is not installed";
  // The gears vertex shader reads DIFFUSE and TRANSFORM, which no channel declares.
  LogLineCapture lines;
  const uint32_t mask = (1u << kChannelPosition) | (1u << kChannelNormal);
  EXPECT_EQ(GetInputLayoutForChannels(device->sharedMaps, mask, gears.data(), gears.size(), false, 0), nullptr);
  EXPECT_NE(Entry(control->FindCall("LayoutMissing", 0)).find("DIFFUSE0"), std::string::npos);
  // The second request is answered from the stored null: the creation count stays at 1 and the
  // failure is logged just once, however often a caller asks again.
  EXPECT_EQ(GetInputLayoutForChannels(device->sharedMaps, mask, gears.data(), gears.size(), false, 0), nullptr);
  EXPECT_EQ(control->CountCalls("CreateInputLayout"), 1);
  EXPECT_EQ(lines.CountContaining("input layout creation failed"), 1u);
}

TEST_F(D3D11ShaderPrograms, SkinnedLayoutsAppendTheSkinStreamPerVariant) {
  if (!HaveBlobs()) GTEST_SKIP() << "vkd3d-demos is not installed";
  const uint32_t mask = (1u << kChannelPosition) | (1u << kChannelColor);
  const struct {
    int32_t variant;
    uint32_t count;
  } cases[] = {{1, 9}, {2, 10}, {4, 10}};
  // The eight usual elements are followed by the skin stream's: one more for variant 1, making 9,
  // and two more for variants 2 and 4, making 10.
  for (const auto& c : cases) {
    control->ClearLog();
    ID3D11InputLayout* layout =
        GetInputLayoutForChannels(device->sharedMaps, mask, vertex.data(), vertex.size(), true, c.variant);
    ASSERT_NE(layout, nullptr);
    // rfind with position 0 matches only at the start of the text, so this tests the prefix, where
    // the element count is printed.
    EXPECT_EQ(Entry(control->FindCall("CreateInputLayout", 0)).rfind("CreateInputLayout(" + std::to_string(c.count), 0),
              0u);
  }
  // Unskinned, the variant is not part of the key.
  control->ClearLog();
  GetInputLayoutForChannels(device->sharedMaps, mask, vertex.data(), vertex.size(), false, 1);
  GetInputLayoutForChannels(device->sharedMaps, mask, vertex.data(), vertex.size(), false, 2);
  // The first call creates a layout because the skinned ones above do not serve an unskinned
  // request; the second finds it again despite the other variant.
  EXPECT_EQ(control->CountCalls("CreateInputLayout"), 1);
}

}  // namespace
