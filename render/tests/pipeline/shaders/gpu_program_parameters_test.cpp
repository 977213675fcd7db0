/*
 * Checks how GpuProgramParameters turns a program's declared values, textures and buffers into a
 * stream of words. The tests add parameters, call Finalize, fill the value sheet and compare the
 * output of WriteValueStream or RecordValueBlocks word for word. The stream holds the loose
 * values, then those of each constant buffer, each group closed by an end word; a texture count
 * and the textures follow, then the buffers and a final word of all ones. The last test checks the
 * offsets given to the same value lists.
 */
#include "graphics/device/programs/gpu_program_parameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/device/device_types.h"
#include "graphics/device/null_render_device.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/device/render_device.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_system.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/tests/pipeline/shaders/value_sheet_test_support.h"

namespace {

class GpuProgramParametersTest : public ValueSheetTest<ShaderValueSheet> {
 protected:
  void TearDown() override {
    ValueSheetTest::TearDown();
    stream.FreeStorage();
  }
  std::vector<uint8_t> Bytes() const { return {stream.data, stream.data + stream.size}; }
  std::vector<uint32_t> Words() const {
    std::vector<uint32_t> words(stream.size / 4);
    std::memcpy(words.data(), stream.data, words.size() * 4);
    return words;
  }
  // Position in the low half, count in the high half: position 1 and count 1 give 0x00010001. Both
  // must stay below 65536.
  static uint32_t Header(uint32_t position, uint32_t count) { return position | count << 16; }
  static uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
  }

  DynamicArray<uint8_t> stream;
};

// With nothing in the sheet, 16 bytes remain: an end word for the loose list, one for the constant
// buffer, a texture count of 0 and the final word. The absent _Data leaves no trace, as buffers
// have no count.
TEST_F(GpuProgramParametersTest, ASheetLackingEveryParameterStreamsOnlyTheTerminators) {
  GpuProgramParameters parameters;
  const int32_t buffer = parameters.AddConstantBuffer(Id("_PerMaterial"), 32, 0);
  ASSERT_EQ(buffer, 0);
  ASSERT_TRUE(parameters.AddValue(Id("_Glow"), 0, 0, 0, 1, -1, nullptr));
  ASSERT_TRUE(parameters.AddValue(Id("_Tint"), 0, 0, 0, 4, buffer, nullptr));
  ASSERT_TRUE(parameters.AddBuffer(Id("_Data"), 0, 0, 0, nullptr));
  parameters.Finalize();
  ASSERT_TRUE(parameters.WriteValueStream(sheet, stream));
  EXPECT_EQ(Bytes(), (std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  // Through the device layer's hook once the shader system runs.
  stream.size = 0;
  EXPECT_FALSE(WriteProgramValueStream(&parameters, &sheet, stream));
  ASSERT_TRUE(InitializeShaderSystem());
  EXPECT_TRUE(WriteProgramValueStream(&parameters, &sheet, stream));
  EXPECT_EQ(stream.size, 16u);
  ShutdownShaderSystem();
}

TEST_F(GpuProgramParametersTest, ListsSortFloatsVectorsMatricesAndSizeTheirStream) {
  GpuProgramParameters parameters;
  parameters.AddValueEx(Id("_V"), 0, 0, 0, 1, 4, -1, 0, nullptr);
  parameters.AddValueEx(Id("_F1"), 0, 0, 0, 1, 1, -1, 0, nullptr);
  parameters.AddValueEx(Id("_M"), 0, 2, 0, 4, 4, -1, kValueParameterMatrix, nullptr);
  parameters.AddValueEx(Id("_F2"), 0, 3, 0, 1, 1, -1, 0, nullptr);
  parameters.AddTexture(Id("_Tex"), 0, 0, 2, nullptr);
  // The order of adding was vector, float, matrix, float, so the positions read below hold only if
  // the list was sorted by kind.
  parameters.Finalize();
  const ValueParameterList& list = parameters.GetLooseList();
  EXPECT_EQ(list.floatCount, 2);
  EXPECT_EQ(list.vectorCount, 1);
  EXPECT_EQ(list.matrixCount, 1);
  EXPECT_EQ(list.values[2].name, Id("_V"));
  EXPECT_EQ(list.values[3].name, Id("_M"));
  // floats 8 + 16, vector 20, matrix 4 + 128, end word 4, texture 12, final 8
  EXPECT_EQ(parameters.GetStreamSize(), 8 + 16 + 20 + 132 + 4 + 12 + 8);

  DynamicArray<int32_t> used;
  GpuProgramParameters named;
  const int32_t buffer = named.AddConstantBuffer(Id("_Cb"), 16, 0);
  named.AddValueEx(Id("_Member"), 0, 0, 0, 1, 4, buffer, 0, &used);
  // The index differs, 16 against 0, yet the entry is dropped: a member is matched by name within
  // its buffer.
  named.AddValueEx(Id("_Member"), 16, 0, 0, 1, 4, buffer, 0, &used);  // the same member again: nothing
  named.AddValue(Id("_ClipPlane0"), 0, 0, 0, 4, -1, &used);            // built-in: not a used name
  EXPECT_EQ(named.GetConstantBufferList(buffer).values.size, 1u);
  ASSERT_EQ(used.size, 1u);
  EXPECT_EQ(used[0], Id("_Member"));
  used.FreeStorage();
}

// Two writers get the same parameters. WriteValueStream takes the sheet's count of 2 and skips the
// missing vector. RecordValueBlocks keeps the declared count of 4, pads with zeros and writes four
// zeros for the missing vector, so its layout does not depend on the sheet.
TEST_F(GpuProgramParametersTest, ArraysStreamTheSheetsCountOrRecordTheirOwnWithZeros) {
  GpuProgramParameters parameters;
  parameters.AddValue(Id("_Weights"), 0, 4, 0, 1, -1, nullptr);
  parameters.AddValue(Id("_Missing"), 0, 0, 0, 4, -1, nullptr);
  parameters.Finalize();
  const float two[2] = {1.5f, 2.5f};
  sheet.SetArray(Id("_Weights"), kSheetFloat, two, 4, 2);

  ASSERT_TRUE(parameters.WriteValueStream(sheet, stream));
  EXPECT_EQ(Words(), (std::vector<uint32_t>{Header(0, 2), Bits(1.5f), Bits(2.5f), kValueStreamBlockEnd, 0, 0xFFFFFFFF}));

  stream.size = 0;
  bool unresolved = true;
  ASSERT_TRUE(parameters.RecordValueBlocks(sheet, nullptr, stream, &unresolved));
  EXPECT_FALSE(unresolved);
  EXPECT_EQ(Words(), (std::vector<uint32_t>{Header(0, 4), Bits(1.5f), Bits(2.5f), 0, 0, Header(1, 1), 0, 0, 0, 0,
                                            kValueStreamBlockEnd, 0, 0xFFFFFFFF}));
}

TEST_F(GpuProgramParametersTest, TexturesAndBuffersComeFromTheSheetOrTheDevice) {
  GpuProgramParameters parameters;
  parameters.AddTexture(Id("_MainTex"), 3, 5, 2, nullptr);
  parameters.AddTexture(Id("_CubeTex"), 4, 6, 4, nullptr);      // given a 2D texture: left out
  parameters.AddTexture(Id("_Lightmap"), 7, 8, 1, nullptr);     // built-in, not in the sheet
  parameters.AddBuffer(Id("_Other"), 0, 0, 0, nullptr);
  parameters.AddBuffer(Id("_Data"), 1, 0, 0, nullptr);
  parameters.Finalize();
  sheet.SetTextureExplicit(Id("_MainTex"), 11, 4, 4, 0.25f, 0.25f);
  sheet.SetTextureExplicit(Id("_CubeTex"), 12, 4, 4, 0.25f, 0.25f);
  sheet.SetBuffer(Id("_Data"), 99);

  ASSERT_TRUE(parameters.WriteValueStream(sheet, stream));
  EXPECT_EQ(Words(), (std::vector<uint32_t>{kValueStreamBlockEnd, 1, 3, 5, 11, 1, 99, 0xFFFFFFFF}));

  bool unresolved = false;
  stream.size = 0;
  ASSERT_TRUE(parameters.RecordValueBlocks(sheet, nullptr, stream, &unresolved));
  // Without a device there is no source for the built-in _Lightmap, which sets the flag.
  EXPECT_TRUE(unresolved);

  RenderDevice* device = CreateNullDevice();
  ASSERT_NE(device, nullptr);
  // Slot 10 is where _Lightmap is looked up, so handle 21 must appear in the stream.
  device->builtins.textures[10].texture = 21;
  device->builtins.textures[10].dimension = 2;
  stream.size = 0;
  ASSERT_TRUE(parameters.RecordValueBlocks(sheet, device, stream, &unresolved));
  // Cleared once the device supplies _Lightmap, although _CubeTex and _Other are still left out: a
  // mismatched texture and an absent buffer do not count as unresolved.
  EXPECT_FALSE(unresolved);
  EXPECT_EQ(Words(), (std::vector<uint32_t>{kValueStreamBlockEnd, 2, 3, 5, 11, 7, 8, 21, 1, 99, 0xFFFFFFFF}));
  delete device;
}

}  // namespace

namespace {

// Offsets count floats, not bytes: _Tints takes 3 * 4 = 12 and _Pose 4 * 4 = 16. They run on from
// list to list, so _Fade starts at 13 though its own index is 0.
TEST_F(GpuProgramParametersTest, UniformOffsetsRunOverTheLooseListThenEveryConstantBuffer) {
  GpuProgramParameters parameters;
  const int32_t buffer = parameters.AddConstantBuffer(Id("_PerMaterial"), 64, 0);
  ASSERT_TRUE(parameters.AddValue(Id("_Glow"), 0, 0, 0, 1, -1, nullptr));           // 1 float
  ASSERT_TRUE(parameters.AddValue(Id("_Tints"), 0, 3, 0, 4, -1, nullptr));          // 3 vectors
  ASSERT_TRUE(parameters.AddValueEx(Id("_Pose"), 0, 0, 0, 4, 4, buffer, kValueParameterMatrix, nullptr));
  ASSERT_TRUE(parameters.AddValue(Id("_Fade"), 0, 0, 0, 1, buffer, nullptr));
  parameters.Finalize();
  DynamicArray<int32_t> offsets;
  DynamicArray<float> defaults;
  defaults.PushBack(7.0f);  // entries already there stay
  // Floats sort before vectors, so the loose list is _Glow, _Tints; then the buffer: _Fade, _Pose.
  EXPECT_EQ(ComputeUniformOffsets(offsets, parameters, defaults, 0.5f), 1 + 12 + 1 + 16);
  EXPECT_EQ(std::vector<int32_t>(offsets.begin(), offsets.end()), (std::vector<int32_t>{0, 1, 13, 14}));
  // The defaults are filled up to the total of 30, not extended by 30: one entry was there and 29
  // are added.
  ASSERT_EQ(defaults.size, 30u);
  EXPECT_EQ(defaults.data[0], 7.0f);
  EXPECT_EQ(defaults.data[29], 0.5f);
  offsets.FreeStorage();
  defaults.FreeStorage();
}

}  // namespace
