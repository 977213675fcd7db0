// The material and shader bindings called from C#: a blend past its end gives exactly the target's
// values, passes outside the shader are refused with one report, a negative render queue gives the
// shader's, property ids come from short ASCII names in place and from other names through the
// conversion, and global values by id truncate toward zero and send built-in vector ids to the
// current device, leaving the global sheet as it was; arrays, global keywords and the global
// maximum level of detail round-trip.
#include <gtest/gtest.h>

#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "render/pipeline/shaders/shader_data.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shaders/shader_system.h"
#include "render/textures/materials/material.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "serialization/shader/keyword_names.h"
#include "serialization/shader/shader.h"

namespace {

class ShaderMaterialBindings : public BindingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineShaderClass());
    ASSERT_TRUE(DefineMaterialClass());
    BindingTest::SetUp();
    ShaderPropertyName::InitializeRegistry();
    keywordsMade = KeywordNameTable::Create();
    previous = GetCurrentRenderDevice();
    SetCurrentRenderDevice(&device);
    ASSERT_TRUE(CreateGlobalShaderRenderState());
    ASSERT_TRUE(InitializeShaderSystem());
    shader = static_cast<Shader*>(CreateObjectOfType(&Shader::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(shader, nullptr);
  }
  void TearDown() override {
    DynamicArray<Object*> materials{nullptr, kMemoryTagDefault, 0, 0};
    CollectObjectsOfClass(&Material::typeInfo, materials, 0);
    for (Object* material : materials) DestroyObjectNow(material);
    materials.FreeStorage();
    if (shader != nullptr) DestroyObjectNow(shader);
    ShutdownShaderSystem();
    DestroyGlobalShaderRenderState();
    SetCurrentRenderDevice(previous);
    if (keywordsMade) KeywordNameTable::Destroy();
    BindingTest::TearDown();
    ShaderPropertyName::ReleaseRegistry();
    UndefineMaterialClass();
    UndefineCoreClass(kClassIdShader);
  }

  RecordingRenderDevice device{8};
  RenderDevice* previous = nullptr;
  Shader* shader = nullptr;
  bool keywordsMade = false;
};

TEST_F(ShaderMaterialBindings, LerpPassesRenderQueueAndPropertyIds) {
  EXPECT_TRUE(RunManaged("ShaderMaterialTests:LerpPassesAndRenderQueue", {GetOrCreateScriptObject(shader)}));
}

TEST_F(ShaderMaterialBindings, FlagsWordComesFromTheCompiledDataAndUnknownBuiltinShadersAreNull) {
  ShaderData data;
  data.shaderFlag = 5;
  CompiledShader* kept = shader->compiledState;
  shader->compiledState = reinterpret_cast<CompiledShader*>(&data);
  EXPECT_TRUE(RunManaged("ShaderMaterialTests:FlagsWordAndBuiltinShaders", {GetOrCreateScriptObject(shader)}));
  shader->compiledState = kept;
}

TEST_F(ShaderMaterialBindings, GlobalValuesTruncateAndBuiltinVectorsReachTheDevice) {
  ShaderValueSheet& sheet = GetGlobalShaderRenderState()->globalValues;
  const int32_t vectorId = static_cast<int32_t>(kBuiltinVectorFlag) + 3;
  EXPECT_TRUE(RunManaged("ShaderMaterialTests:GlobalValuesById"));
  EXPECT_EQ(device.builtins.vectors[3][0], 10.0f);
  EXPECT_EQ(device.builtins.vectors[3][3], 13.0f);
  // Only the one float the script set went to the sheet; the built-in vector did not.
  EXPECT_EQ(sheet.Count(), 1);
  EXPECT_EQ(sheet.Find(kSheetVector, vectorId), -1);
}

}  // namespace
