// Programs of the Direct3D 12 back-end: stages and kind counts by type, blobs refused or kept, the
// binding-tier checks, the register packing of parameter values into a constant block, values
// handed over with the draw state, and the vertex layouts made from channel records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "graphics/d3d12/d3d12_builtin_shaders.h"
#include "graphics/d3d12/d3d12_constant_blocks.h"
#include "graphics/d3d12/d3d12_gpu_program.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_vertex_layout.h"
#include "graphics/d3d12/tests/d3d12_device_fixture.h"
#include "graphics/device/null_render_device.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/device/programs/gpu_program_parameters.h"

namespace {

// A blob of the counts around the built-in solid pixel shader's container.
std::vector<uint8_t> MakeBlob(uint8_t srvs, uint8_t cbs, uint8_t uavs, uint8_t samplers) {
  // The container starts right after the six header bytes, so the tests compare a program's
  // bytecode with blob.data() + 6 and expect a size of blob.size() - 6.
  const D3D12ShaderBytecode* code = GetBuiltinShaderBytecode(kD3D12BuiltinSolidPixel);
  // Sized once and filled in place: an insert after the header reads to GCC 12 as a copy past it.
  std::vector<uint8_t> blob(6 + code->size);
  // Byte 0 is the layout version. Version 1 is read with its bytecode, while a blob with 2 here
  // gives a program without any.
  blob[0] = 1;
  blob[1] = srvs;
  blob[2] = cbs;
  blob[3] = uavs;
  blob[4] = samplers;
  blob[5] = 0;
  const auto* bytes = static_cast<const uint8_t*>(code->bytecode);
  for (size_t i = 0; i < code->size; ++i) blob[6 + i] = bytes[i];
  return blob;
}

// The words of a value stream with one constant buffer after the (empty) loose list.
class StreamWriter {
 public:
  // The end word goes in at construction, which closes the loose list while it is empty. Headers
  // written afterwards therefore belong to the constant buffer.
  StreamWriter() { Word(kValueStreamBlockEnd); }
  // The parameter's index takes the low 16 bits and the element count the high 16, so Header(2, 3)
  // writes 0x00030002. An index of 65536 or more would run into the count.
  void Header(uint32_t index, uint32_t count) { Word(index | count << 16); }
  // The bits are copied, not converted: 1.0f goes in as 0x3F800000. Integer parameters are written
  // as floats too, and the program under test converts them.
  void Float(float value) {
    uint32_t word;
    memcpy(&word, &value, 4);
    Word(word);
  }
  void Word(uint32_t word) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&word);
    stream.insert(stream.end(), bytes, bytes + 4);
  }
  // The block's end word, no textures, no buffers.
  const std::vector<uint8_t>& Finish() {
    // These words are appended to the stream, so Finish is called once per writer. The reference
    // it returns is to the writer's own member and is valid only while the writer lives.
    Word(kValueStreamBlockEnd);
    Word(0);
    Word(0xFFFFFFFFu);
    return stream;
  }
  std::vector<uint8_t> stream;
};

float FloatAt(const uint8_t* bytes, size_t offset) {
  float value;
  memcpy(&value, bytes + offset, 4);
  return value;
}

TEST(D3D12GpuPrograms, TypesGiveStagesAndKindCountsAndBadBlobsAreRefused) {
  const std::vector<uint8_t> blob = MakeBlob(2, 1, 0, 1);
  struct Case {
    int32_t type;
    int32_t stage;
    int32_t kinds;
    size_t warnings;
  };
  // The columns are type, expected stage, expected kind count and expected reports. {19, 3, 4, 0}
  // reads as type 19 giving stage 3 and count 4 in silence; types 13 and 14 still give a program
  // but with one report.
  const Case kCases[] = {{16, 1, 7, 0}, {21, 4, 7, 0}, {15, 1, 4, 0}, {17, 2, 4, 0}, {19, 3, 4, 0},
                         {20, 3, 7, 0}, {22, 5, 7, 0}, {13, 1, 1, 1}, {14, 2, 1, 1}};
  for (const Case& c : kCases) {
    ReportCapture reports;
    D3D12GpuProgram* program = CreateD3D12GpuProgram(c.type, blob.data(), blob.size());
    ASSERT_NE(program, nullptr) << c.type;
    EXPECT_EQ(program->stage, c.stage) << c.type;
    EXPECT_EQ(program->count, c.kinds) << c.type;
    EXPECT_EQ(reports.Count(), c.warnings) << c.type;
    EXPECT_EQ(program->srvCount, 2);
    EXPECT_EQ(program->cbvCount, 1);
    EXPECT_EQ(program->samplerCount, 1);
    ASSERT_EQ(program->bytecode.size, blob.size() - 6);
    EXPECT_EQ(memcmp(program->bytecode.bytecode, blob.data() + 6, blob.size() - 6), 0);
    EXPECT_NE(program->bytecode.bytecode, blob.data() + 6);  // a copy of its own
    delete program;
  }
  {
    ReportCapture reports;
    // Types 12 and 23 lie just outside the accepted range of 13 to 22. They get the same good blob
    // as the cases above, so the type alone causes the refusal, with one report for each call.
    EXPECT_EQ(CreateD3D12GpuProgram(23, blob.data(), blob.size()), nullptr);
    EXPECT_EQ(CreateD3D12GpuProgram(12, blob.data(), blob.size()), nullptr);
    EXPECT_EQ(reports.Count(), 2u);
  }
  // Too short for the header, or a header with nothing (or no container) after it.
  const std::vector<uint8_t> refused[] = {{1, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 'D', 'X', 'B', 'X'}};
  // The three inputs are 5, 6 and 10 bytes long. The last has a complete header, but its four
  // bytes after that differ from the DXBC mark that opens a shader container. A fresh capture per
  // input ties one report to each.
  for (const std::vector<uint8_t>& bad : refused) {
    ReportCapture reports;
    EXPECT_EQ(CreateD3D12GpuProgram(16, bad.data(), bad.size()), nullptr) << bad.size();
    EXPECT_EQ(reports.Count(), 1u) << bad.size();
  }
  // Another version: a program without bytecode, which pipelines cannot be made from.
  std::vector<uint8_t> second = blob;
  // Only the version byte changes; counts and container stay good. The result is not null, so a
  // caller has to ask IsValid and cannot rely on the pointer to tell a usable program.
  second[0] = 2;
  D3D12GpuProgram* empty = CreateD3D12GpuProgram(18, second.data(), second.size());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->bytecode.bytecode, nullptr);
  EXPECT_FALSE(empty->IsValid());
  delete empty;
}

TEST(D3D12GpuPrograms, CountsAreCheckedAgainstTheBindingTier) {
  struct Case {
    uint32_t tier;
    uint8_t srvs, cbs, uavs;
    bool valid;
    const char* named;
  };
  // Tier 1 passes at exactly 128, 14 and 16 and fails one above each. The case 129, 15, 17 breaks
  // all three limits but expects a single report naming the constant buffers, so that check comes
  // first. Tier 2 keeps the limit of 14 constant buffers while 200 and 60 of the others pass; tier
  // 3 takes 100 constant buffers.
  const Case kCases[] = {
      {1, 128, 14, 16, true, nullptr},         {1, 129, 14, 0, false, "129 shader-resource"},
      {1, 129, 15, 17, false, "15 constant"},  {1, 0, 0, 17, false, "17 unordered"},
      {2, 200, 15, 60, false, "15 constant"},  {2, 200, 14, 60, true, nullptr},
      {3, 200, 100, 100, true, nullptr},
  };
  for (const Case& c : kCases) {
    D3D12GpuProgram program;
    program.srvCount = c.srvs;
    program.cbvCount = c.cbs;
    program.uavCount = c.uavs;
    ReportCapture reports;
    // The braces turn the uint8_t into an int for the message; streamed as it is, it would print
    // as a character.
    EXPECT_EQ(program.ValidateCounts(c.tier), c.valid) << c.tier << " " << int{c.srvs};
    // This has to be an ASSERT, since the failing cases go on to read reports[0].
    ASSERT_EQ(reports.Count(), c.valid ? 0u : 1u) << c.tier << " " << int{c.srvs};
    if (!c.valid) {
      EXPECT_NE(reports.reports[0].text.find(c.named), std::string::npos) << reports.reports[0].text;
    }
  }
}

using D3D12GpuProgramTiers = D3D12Test;

TEST_F(D3D12GpuProgramTiers, CreationReportsCountsBeyondTheAdaptersTierAndKeepsTheProgram) {
  D3D12_FEATURE_DATA_D3D12_OPTIONS options{};
  // The prepared answer must be in place before the library is loaded and the tier is read. The
  // assertion on tier 1 below confirms that it was taken up, as the expected report depends on it.
  options.ResourceBindingTier = D3D12_RESOURCE_BINDING_TIER_1;
  control->SetFeatureAnswer(D3D12_FEATURE_D3D12_OPTIONS, &options, sizeof(options), S_OK);
  ASSERT_TRUE(LoadDirect3D12());
  ASSERT_EQ(GetD3D12ResourceBindingTier(), 1u);
  // 129 shader resources are one past the limit of 128 in tier 1, and 14 constant buffers are
  // exactly at theirs, so a single report is expected.
  const std::vector<uint8_t> blob = MakeBlob(129, 14, 0, 0);
  ReportCapture reports;
  D3D12GpuProgram* program = CreateD3D12GpuProgram(18, blob.data(), blob.size());
  ASSERT_NE(program, nullptr);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.reports[0].text.find("129"), std::string::npos) << reports.reports[0].text;
  delete program;
}

TEST_F(D3D12GpuProgramTiers, LavapipesTierThreeTakesAnyCount) {
  ASSERT_TRUE(LoadDirect3D12());
  ASSERT_EQ(GetD3D12ResourceBindingTier(), 3u);
  // No feature answer is set here, so the tier is the adapter's own. The 15 constant buffers would
  // be reported in tiers 1 and 2.
  const std::vector<uint8_t> blob = MakeBlob(200, 15, 20, 0);
  ReportCapture reports;
  D3D12GpuProgram* program = CreateD3D12GpuProgram(18, blob.data(), blob.size());
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(reports.Count(), 0u);
  delete program;
}

// One constant buffer (id 91, 256 bytes) with the parameters the cases write.
class D3D12ParameterPacking : public ::testing::Test {
 protected:
  void SetUp() override {
    blocks.Construct();
    // The returned index, 0 for the first buffer, ties the parameters to it in Add. The id 91 and
    // the size 256 are what the block is later looked up by.
    buffer = parameters.AddConstantBuffer(91, 256, 0);
    ASSERT_EQ(buffer, 0);
  }
  void TearDown() override { blocks.Destroy(); }
  // The index of the new parameter.
  uint32_t Add(int32_t offset, int32_t arraySize, bool integer, int32_t columns, bool matrix) {
    // The ids start at 100 so that they differ from the indices. Stream headers carry the index,
    // which follows the order of adding, so parameters must be added through here for the returned
    // number to stay right.
    EXPECT_TRUE(parameters.AddValueEx(100 + static_cast<int32_t>(added), offset, arraySize, integer ? 1 : 0,
                                      matrix ? 4 : 1, columns, buffer, matrix ? kValueParameterMatrix : 0, nullptr));
    return added++;
  }
  // The block after the stream, every byte 0xAB before it.
  const uint8_t* Apply(const std::vector<uint8_t>& stream) {
    // The block is fetched before the stream is applied so that it can be filled with the marker.
    // ApplyParameters must then find this same block by id and size, or the caller would see
    // nothing but 0xAB.
    D3D12ConstantBlock* block = blocks.Get(91, 256, nullptr);
    memset(block->data, 0xAB, 256);
    // Cleared here so that the 1 expected below can only come from this stream.
    block->dirty = 0;
    EXPECT_TRUE(program.ApplyParameters(stream.data(), stream.size(), parameters, blocks, device));
    EXPECT_EQ(block->dirty, 1);
    return block->data;
  }
  // The number of bytes from the offset on that the stream changed.
  static size_t Written(const uint8_t* data, size_t offset) {
    // The result runs up to the last changed byte, so untouched gaps before it are counted as
    // well: 4 bytes written at 176 give 180 when measured from 0. A written byte that happens to
    // be 0xAB passes for untouched.
    size_t last = offset;
    for (size_t i = offset; i < 256; ++i) {
      if (data[i] != 0xAB) last = i + 1;
    }
    return last - offset;
  }

  GpuProgramParameters parameters;
  ConstantBlockMap blocks;
  NullRenderDevice device;
  D3D12GpuProgram program;
  int32_t buffer = -1;
  uint32_t added = 0;
};

TEST_F(D3D12ParameterPacking, EachKindWritesItsExactRegisterBytes) {
  // The parameters start on 16-byte registers and do not overlap: the float2 array ends at byte
  // 40, the matrices fill 48 to 176, the integer sits at 176 and the float array begins at 192.
  // Each block below applies one of them to a freshly marked buffer.
  const uint32_t float2s = Add(0, 3, false, 2, false);
  const uint32_t matrices = Add(48, 2, false, 4, true);
  const uint32_t integer = Add(176, 1, true, 1, false);
  const uint32_t floats = Add(192, 2, false, 1, false);
  {
    StreamWriter writer;
    writer.Header(float2s, 3);
    // The stream holds four floats per element even for a float2 array, so three elements take 12.
    // Value 4 opens the second register at byte 16 and value 9 lands at 32 + 4 = 36; values 10 and
    // 11 are read but not stored.
    for (int i = 0; i < 12; ++i) writer.Float(static_cast<float>(i));
    const uint8_t* data = Apply(writer.Finish());
    EXPECT_EQ(Written(data, 0), 40u);  // 3 x 16 + 2 x 4 - 16
    EXPECT_EQ(FloatAt(data, 16), 4.0f);
    EXPECT_EQ(FloatAt(data, 36), 9.0f);
  }
  {
    StreamWriter writer;
    writer.Header(matrices, 2);
    // Two matrices take 32 floats. The last one, 32, lands at 48 + 31 x 4 = 172.
    for (int i = 0; i < 32; ++i) writer.Float(static_cast<float>(i + 1));
    const uint8_t* data = Apply(writer.Finish());
    EXPECT_EQ(Written(data, 0), 48u + 128u);
    EXPECT_EQ(FloatAt(data, 48), 1.0f);
    EXPECT_EQ(FloatAt(data, 48 + 124), 32.0f);
  }
  {
    StreamWriter writer;
    writer.Header(integer, 1);
    writer.Float(3.7f);
    const uint8_t* data = Apply(writer.Finish());
    EXPECT_EQ(Written(data, 0), 176u + 4u);
    int32_t value;
    memcpy(&value, data + 176, 4);
    EXPECT_EQ(value, 3);
  }
  {
    StreamWriter writer;
    writer.Header(floats, 2);
    // A scalar array takes one float per element from the stream, unlike the float2 array, but
    // still spreads them one per register. The second value lands at 192 + 16 = 208, and the
    // written range is 16 + 4 = 20 bytes.
    writer.Float(1.5f);
    writer.Float(-2.5f);
    const uint8_t* data = Apply(writer.Finish());
    EXPECT_EQ(Written(data, 0), 192u + 20u);
    EXPECT_EQ(FloatAt(data, 192), 1.5f);
    EXPECT_EQ(FloatAt(data, 208), -2.5f);
    for (size_t i = 196; i < 208; ++i) EXPECT_EQ(data[i], 0) << i;  // the register's padding
  }
}

TEST_F(D3D12ParameterPacking, IntegerArraysTruncateTowardZeroAndVectorsKeepTheirColumns) {
  const uint32_t integers = Add(0, 3, true, 1, false);
  const uint32_t float3s = Add(64, 2, false, 3, false);
  const uint32_t int4s = Add(112, 2, true, 4, false);
  const uint32_t scalar = Add(160, 1, false, 1, false);
  StreamWriter writer;
  // Four parameters share one stream, so a wrong count of consumed words would make the next
  // header be read from the middle of some values. The parameters take 3, 8, 8 and 1 words after
  // their headers.
  writer.Header(integers, 3);
  writer.Float(-2.9f);
  writer.Float(7.99f);
  // Truncation gives 0 where rounding down would give -1.
  writer.Float(-0.5f);
  writer.Header(float3s, 2);
  for (int i = 0; i < 8; ++i) writer.Float(static_cast<float>(10 + i));
  writer.Header(int4s, 2);
  for (int i = 0; i < 8; ++i) writer.Float(static_cast<float>(i) + 0.75f);
  writer.Header(scalar, 1);
  writer.Float(6.25f);
  const uint8_t* data = Apply(writer.Finish());
  int32_t words[3];
  for (int i = 0; i < 3; ++i) memcpy(&words[i], data + 16 * i, 4);
  EXPECT_EQ(words[0], -2);
  EXPECT_EQ(words[1], 7);
  EXPECT_EQ(words[2], 0);
  EXPECT_EQ(data[36], 0xAB);  // 36 bytes: the last register holds only its first word
  // Byte 88 is the third component of the second float3. Its value has index 6 in the stream,
  // hence 10 + 6 = 16; the 17 after it is consumed but must not reach byte 92.
  EXPECT_EQ(FloatAt(data, 64 + 16 + 8), 16.0f);
  EXPECT_EQ(data[64 + 28], 0xAB);  // 28 bytes for the float3 pair
  int32_t last;
  // This is the last component of the second int4, written as 7.75.
  memcpy(&last, data + 112 + 28, 4);
  EXPECT_EQ(last, 7);
  EXPECT_EQ(FloatAt(data, 160), 6.25f);
  EXPECT_EQ(data[164], 0xAB);
}

TEST_F(D3D12ParameterPacking, BadHeadersAreSkippedWithAnErrorAndWriteNothing) {
  // The valid indices are 0 to 9, which puts the 40 below out of range.
  for (int i = 0; i < 10; ++i) Add(16 * i, 1, false, 4, false);
  {
    StreamWriter writer;
    writer.Header(40, 1);
    for (int i = 0; i < 4; ++i) writer.Float(1.0f);
    ReportCapture reports;
    // The block is prepared by hand because Apply expects success and a dirty block, and this
    // stream must fail.
    D3D12ConstantBlock* block = blocks.Get(91, 256, nullptr);
    memset(block->data, 0xAB, 256);
    const std::vector<uint8_t>& stream = writer.Finish();
    EXPECT_FALSE(program.ApplyParameters(stream.data(), stream.size(), parameters, blocks, device));
    EXPECT_EQ(Written(block->data, 0), 0u);
    EXPECT_GE(reports.Count(), 1u);
    EXPECT_NE(reports.reports[0].text.find("40"), std::string::npos);
  }
  // A parameter whose values would pass the buffer's end is skipped; the next one is written.
  const uint32_t past = Add(248, 2, false, 4, false);
  StreamWriter writer;
  writer.Header(past, 2);
  // The skipped parameter's eight values are still in the stream and have to be stepped over, or
  // the header for index 0 would not be found.
  for (int i = 0; i < 8; ++i) writer.Float(1.0f);
  writer.Header(0, 1);
  for (int i = 0; i < 4; ++i) writer.Float(2.0f);
  ReportCapture reports;
  // Apply expects success, so a parameter that does not fit is left out without failing the whole
  // stream, unlike the unknown index above.
  const uint8_t* data = Apply(writer.Finish());
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(Written(data, 16), 0u);
  EXPECT_EQ(FloatAt(data, 12), 2.0f);
}

using D3D12ProgramValues = D3D12DeviceTest;

TEST_F(D3D12ProgramValues, DrawStateProgramsWriteTheirValuesIntoTheConstantBlocks) {
  EXPECT_EQ(CreateGpuProgramForType(23, DynamicArray<uint8_t, 4>{}, 0), nullptr);
  const std::vector<uint8_t> blob = MakeBlob(0, 1, 0, 0);
  DynamicArray<uint8_t, 4> source;
  // The cast is needed because the call takes a pointer to non-const bytes. The blob lives to the
  // end of the test, so the pointer stays valid for as long as source does.
  source.BorrowBuffer(const_cast<uint8_t*>(blob.data()), blob.size());
  // The device installed the factory: the program comes through the shared creation.
  GpuProgramBindings* pixel = CreateGpuProgramForType(18, source, 0);
  // The assertion also covers a null result, and the static_cast further down relies on it.
  ASSERT_NE(dynamic_cast<D3D12GpuProgram*>(pixel), nullptr);
  D3D12GpuProgram vertex(16);
  vertex.bytecode = *GetBuiltinShaderBytecode(kD3D12BuiltinBlitVertex);
  GpuProgramParameters pixelParameters;
  const int32_t colour = pixelParameters.AddConstantBuffer(57, 32, 0);
  // The headers below use the indices 0 and 1 of these two parameters, not their ids 1 and 2. The
  // float4 fills bytes 0 to 16 and the integer sits at 16, inside the 32-byte buffer.
  pixelParameters.AddValueEx(1, 0, 1, 0, 1, 4, colour, 0, nullptr);
  pixelParameters.AddValueEx(2, 16, 1, 1, 1, 1, colour, 0, nullptr);
  StreamWriter writer;
  writer.Header(0, 1);
  for (float value : {0.25f, 0.5f, 0.75f, 1.0f}) writer.Float(value);
  writer.Header(1, 1);
  writer.Float(-8.6f);
  const std::vector<uint8_t>& stream = writer.Finish();

  // The arrays are indexed by stage, with the vertex program at 1, the pixel program at 2 and slot
  // 0 empty. The values come as bare pointers without a length, so the stream must be closed by
  // its end words.
  GpuProgramBindings* programs[6] = {nullptr, &vertex, pixel, nullptr, nullptr, nullptr};
  GpuProgramParameters* parameters[6] = {nullptr, nullptr, &pixelParameters, nullptr, nullptr, nullptr};
  const uint8_t* values[6] = {nullptr, nullptr, stream.data(), nullptr, nullptr, nullptr};
  device->ApplyGpuPrograms(programs, parameters, values);
  D3D12ConstantBlock* block = device->constantBlocks->Find(57, 32);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->dirty, 1);
  EXPECT_EQ(FloatAt(block->data, 0), 0.25f);
  EXPECT_EQ(FloatAt(block->data, 12), 1.0f);
  int32_t integer;
  memcpy(&integer, block->data + 16, 4);
  EXPECT_EQ(integer, -8);
  // The key's stages start at 0, so stage 2 is found at index 1. The key refers to the program's
  // own bytecode member, which is why addresses are compared.
  EXPECT_EQ(device->binding.desired.pipelineKey.stages[1], &static_cast<D3D12GpuProgram*>(pixel)->bytecode);
  EXPECT_EQ(device->binding.desired.rootKey.cbvCounts[1], 1);

  // Without a vertex program nothing is written.
  memset(block->data, 0, 32);
  programs[1] = nullptr;
  device->ApplyGpuPrograms(programs, parameters, values);
  EXPECT_EQ(FloatAt(block->data, 0), 0.0f);
  device->DestroyGpuProgram(pixel);
}

TEST_F(D3D12ProgramValues, UnorderedAccessSlotsResetToTheNullView) {
  EXPECT_FALSE(device->AreUavsDirty());
  device->SetTextureUav(2, 77);
  device->SetBufferUav(3, 12);
  EXPECT_TRUE(device->AreUavsDirty());
  // The reset must clear handles, resources and ids in the slots and also the dirty state,
  // including for slots 2 and 3 that were set above.
  device->ResetUavs();
  EXPECT_FALSE(device->AreUavsDirty());
  for (int32_t slot = 0; slot < kD3D12UavSlots; ++slot) {
    EXPECT_EQ(device->binding.uavHandles[slot].ptr, device->GetNullDescriptor(3).handle.ptr) << slot;
    EXPECT_EQ(device->binding.uavResources[slot], nullptr) << slot;
  }
  EXPECT_EQ(device->binding.uavTextures[2], 0);
  EXPECT_EQ(device->binding.uavBuffers[3], 0);
}

TEST(D3D12VertexLayouts, ChannelsGiveTheirFormatsAndVariantsAddTheSkinStream) {
  // Channels 5 to 7 stay zero, and a component count of 0 marks them as absent.
  VertexLayoutKey key{};
  // The record fields are stream, offset, format and component count: {1, 4, 2, 4} becomes input
  // slot 1, byte offset 4 and R8G8B8A8_UNORM.
  key.channels[0] = {0, 0, 0, 4};   // float4 position
  key.channels[1] = {0, 16, 1, 2};  // half2
  key.channels[2] = {1, 4, 2, 4};   // unorm colour in stream 1
  key.channels[3] = {0, 20, 3, 3};  // snorm
  key.channels[4] = {0, 24, 1, 3};  // half3: no format
  ReportCapture reports;
  D3D12VertexLayout* layout = CreateD3D12VertexLayout(key);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(reports.Count(), 1u);
  // base.elements is read again after later GetVariant calls, so the elements have to stay in
  // place until the layout is destroyed.
  const D3D12InputLayout base = layout->GetVariant(0);
  ASSERT_EQ(base.count, 8u);
  // Absent channels still get an element, with R8G8B8A8_UNORM at offset 0, so the base always has
  // eight. The half3 channel keeps its place as well, with an unknown format and the one report.
  const DXGI_FORMAT kFormats[8] = {DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R8G8B8A8_UNORM,
                                   DXGI_FORMAT_R8G8B8A8_SNORM,     DXGI_FORMAT_UNKNOWN,      DXGI_FORMAT_R8G8B8A8_UNORM,
                                   DXGI_FORMAT_R8G8B8A8_UNORM,     DXGI_FORMAT_R8G8B8A8_UNORM};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(base.elements[i].Format, kFormats[i]) << i;
  EXPECT_EQ(static_cast<int>(DXGI_FORMAT_R16G16_FLOAT), 34);
  EXPECT_EQ(base.elements[2].InputSlot, 1u);
  EXPECT_EQ(base.elements[2].AlignedByteOffset, 4u);
  EXPECT_EQ(base.elements[7].AlignedByteOffset, 0u);  // absent
  EXPECT_STREQ(base.elements[3].SemanticName, "TEXCOORD");
  EXPECT_EQ(base.elements[4].SemanticIndex, 1u);
  // Variant 1 adds one element, variants 2 and 4 add two, and 3, 5, 6 and 7 have the plain eight.
  const uint32_t kCounts[8] = {8, 9, 10, 8, 10, 8, 8, 8};
  for (int32_t variant = 0; variant < 8; ++variant) {
    const D3D12InputLayout layoutVariant = layout->GetVariant(variant);
    ASSERT_EQ(layoutVariant.count, kCounts[variant]) << variant;
    // The comparison is bytewise and the descriptions hold their semantic names as pointers, so
    // variants must share the same name strings, not just equal text.
    EXPECT_EQ(memcmp(layoutVariant.elements, base.elements, 8 * sizeof(D3D12_INPUT_ELEMENT_DESC)), 0) << variant;
  }
  const D3D12InputLayout two = layout->GetVariant(2);
  EXPECT_STREQ(two.elements[8].SemanticName, "BLENDWEIGHT");
  EXPECT_EQ(two.elements[8].Format, DXGI_FORMAT_R32G32_FLOAT);
  EXPECT_EQ(two.elements[9].InputSlot, kD3D12SkinStreamSlot);
  EXPECT_EQ(layout->GetVariant(4).elements[9].Format, DXGI_FORMAT_R32G32B32A32_UINT);
  // A variant past 7 gives an empty layout.
  EXPECT_EQ(layout->GetVariant(8).count, 0u);
  DestroyD3D12VertexLayout(layout);
}

}  // namespace
