/*
 * Checks the shared state that the shader system sets up: the tag name map, the hooks that flatten
 * a value sheet, the keyword name table and the global render state. The fixture starts the system
 * for each test and shuts it down afterwards. One test also restarts it midway to show that
 * nothing carries over, and another copies the global render state to show that the copy is
 * independent.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/device/shader_value_sheet_flat.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shaders/shader_system.h"
#include "render/pipeline/shaders/tag_name_map.h"
#include "serialization/shader/keyword_names.h"

namespace {

class ShaderRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ShaderPropertyName::InitializeRegistry();
    ASSERT_TRUE(InitializeShaderSystem());
  }
  // The property registry is not released here, so ids from earlier tests may live on; the tests
  // below use ids without expecting particular numbers.
  void TearDown() override { ShutdownShaderSystem(); }
};

TEST_F(ShaderRuntimeTest, TagNamesAreNumberedDenselyIgnoringCase) {
  const char* const builtins[] = {"LightMode",     "RenderFamily",  "PreviewGeometry",      "Sketch",
                                  "Overlays",      "SceneCapture",  "True",                 "Queue",
                                  "DisableBatches", "SubShaderEnabledWhen", "IgnoresLighting", "BatchedLights",
                                  "NoShadows"};
  // The array is in id order and its 13 names take ids 0 to 12. The first new name below therefore
  // gets 13.
  for (int32_t id = 0; id < kBuiltinTagNameCount; ++id) {
    EXPECT_EQ(NameToIdMap::Lookup(builtins[id]), id) << builtins[id];
    EXPECT_STREQ(NameToIdMap::GetName(id).CStr(), builtins[id]);
  }
  EXPECT_EQ(NameToIdMap::Lookup("lightmode"), kTagLightMode);
  EXPECT_EQ(NameToIdMap::Lookup(CoreString("QUEUE")), kTagQueue);
  EXPECT_EQ(NameToIdMap::Lookup("Opaque"), 13);
  EXPECT_EQ(NameToIdMap::Lookup("OPAQUE"), 13);
  // Looking up an unknown name adds it under the next number. 15 has not been given out yet, so
  // asking for its name yields the unknown text.
  EXPECT_EQ(NameToIdMap::Lookup("Transparent"), 14);
  EXPECT_STREQ(NameToIdMap::GetName(15).CStr(), kUnknownTagNameText);
  EXPECT_EQ(std::strlen(kUnknownTagNameText), 13u);
}

TEST_F(ShaderRuntimeTest, StartUpFillsTheDeviceFlatHooksAndShutdownClearsThem) {
  const ShaderValueSheetFlatHooks& hooks = GetShaderValueSheetFlatHooks();
  ASSERT_NE(hooks.getFlatSize, nullptr);
  ShaderValueSheet sheet;
  sheet.Construct(kMemoryTagDefault);
  sheet.SetFloat(ShaderPropertyName::IdFromString("_A"), 3.0f);
  // The flat size is in bytes, so it is divided by 4 for a block of 32-bit words and multiplied
  // back for readFlat.
  std::vector<uint32_t> block(hooks.getFlatSize(&sheet) / 4);
  hooks.writeFlat(&sheet, block.data());
  ShaderValueSheet read;
  read.Construct(kMemoryTagDefault);
  ASSERT_TRUE(hooks.readFlat(&read, block.data(), block.size() * 4));
  EXPECT_FLOAT_EQ(read.GetFloatAt(0), 3.0f);
  sheet.DestroyStorage();
  EXPECT_NE(KeywordNameTable::Get(), nullptr);

  ShutdownShaderSystem();
  EXPECT_EQ(GetShaderValueSheetFlatHooks().getFlatSize, nullptr);
  EXPECT_EQ(NameToIdMap::Get(), nullptr);
  // Without a map a look-up gives -1 and adds nothing.
  EXPECT_EQ(NameToIdMap::Lookup("LightMode"), -1);
  EXPECT_TRUE(InitializeShaderSystem());
  // The map starts anew after the built-in names, so Opaque gets 13 again.
  EXPECT_EQ(NameToIdMap::Lookup("Opaque"), 13);
}

TEST_F(ShaderRuntimeTest, ScratchCopiesLeaveTheGlobalStateAlone) {
  ASSERT_TRUE(CreateGlobalShaderRenderState());
  ShaderRenderState* global = GetGlobalShaderRenderState();
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(global->passStencil, 1);
  EXPECT_EQ(global->graphicsJobs, 0);  // no settings say otherwise
  global->keywords.Set(3);
  global->globalValues.SetFloat(ShaderPropertyName::IdFromString("_Global"), 1.0f);

  ShaderRenderState scratch;
  scratch.Construct();
  ASSERT_TRUE(scratch.CopyFrom(*global));
  EXPECT_TRUE(scratch.keywords.Has(3));
  // From here the copy is changed in both directions, one keyword set and one cleared, so shared
  // keyword storage would show up in the global state.
  scratch.keywords.Set(40);
  scratch.keywords.Clear(3);
  scratch.globalValues.SetFloat(ShaderPropertyName::IdFromString("_Local"), 2.0f);
  EXPECT_TRUE(global->keywords.Has(3));
  EXPECT_FALSE(global->keywords.Has(40));
  // The copy took over _Global and added _Local, which makes two values; the global sheet would
  // also count two if they shared storage.
  EXPECT_EQ(global->globalValues.Count(), 1);
  EXPECT_EQ(scratch.globalValues.Count(), 2);
  scratch.DestroyStorage();
  DestroyGlobalShaderRenderState();
  EXPECT_EQ(GetGlobalShaderRenderState(), nullptr);
}

}  // namespace
