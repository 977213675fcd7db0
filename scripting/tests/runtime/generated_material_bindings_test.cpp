// The generated material and two-text asset bindings called from C#: render-option levels asked
// for and current, 4 without a library handle, inputs by their whole name and their descriptions, a read-only material
// refusing every change with the invalid-operation exception while its values still read, a
// cleared cache rendering everything afresh, a value sheet's texture found by its id, and the
// asset's text cut at its zero byte while its bytes are all there.
#include <gtest/gtest.h>

#include <chrono>

#include "objects/core/object_table.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/textures/generated/generated_material.h"
#include "render/textures/generated/generated_texture.h"
#include "render/textures/generated/threaded_generator_worker_manager.h"
#include "render/textures/materials/material.h"
#include "render/textures/texture_classes.h"
#include "render/textures/texture_id_registry.h"
#include "scripting/assets/script_asset.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "serialization/shader/shader.h"

namespace {

class GeneratedMaterialBindings : public BindingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineShaderClass());
    ASSERT_TRUE(DefineMaterialClass());
    ASSERT_TRUE(DefineTextureClasses());
    ASSERT_TRUE(DefineGeneratedTextureClasses());
    BindingTest::SetUp();
  }
  void TearDown() override {
    DynamicArray<Object*> objects{nullptr, kMemoryTagDefault, 0, 0};
    for (const TypeInfo* type : {&GeneratedMaterial::typeInfo, &StringPairAsset::typeInfo}) {
      objects.size = 0;
      CollectObjectsOfClass(type, objects, 0);
      for (Object* object : objects) DestroyObjectNow(object);
    }
    objects.FreeStorage();
    BindingTest::TearDown();
    UndefineGeneratedTextureClasses();
    UndefineTextureClasses();
    UndefineMaterialClass();
    UndefineCoreClass(kClassIdShader);
  }
  GeneratedMaterial* NewMaterial(bool withHandle) {
    auto* material = static_cast<GeneratedMaterial*>(
        CreateObjectOfType(&GeneratedMaterial::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    EXPECT_NE(material, nullptr);
    GeneratorInput level;
    level.identifier = CoreString("level");
    level.value[0] = 0.5f;
    level.label = CoreString("Level");
    level.extraText = CoreString("Shape");
    level.flags |= kInputFlagClamp;
    level.minimum = -2.0f;
    level.maximum = 4.0f;
    level.extraFloat = 0.5f;
    level.choices.push_back(GeneratorInputChoice{1, CoreString("low")});
    level.choices.push_back(GeneratorInputChoice{2, CoreString("high")});
    level.extraStrings.push_back(CoreString("note"));
    material->state.inputs.push_back(level);
    if (withHandle) {
      material->state.result = GenerationResult::Create();
      material->state.result->AddRef();
    }
    return material;
  }
};

TEST_F(GeneratedMaterialBindings, LevelsInputsAndTheReadOnlyState) {
  GeneratedMaterial* withHandle = NewMaterial(true);
  GeneratedMaterial* withoutHandle = NewMaterial(false);
  EXPECT_TRUE(RunManaged("GeneratedMaterialTests:LevelsInputsAndReadOnly",
                         {GetOrCreateScriptObject(withHandle), GetOrCreateScriptObject(withoutHandle)}));
  EXPECT_EQ(withHandle->state.result, nullptr) << "read-only lets the library handle go";
  EXPECT_EQ(withHandle->state.inputs[0].value[0], 0.5f);
}

TEST_F(GeneratedMaterialBindings, ClearingTheCacheRendersEverythingAfresh) {
  GeneratedMaterial* material = NewMaterial(true);
  material->state.loadBehaviour = 4;  // a material whose outputs are kept on disk
  // The fixture has no generator package to render from: a failed material queues no render, so
  // what the clearing forgets is seen without a worker run.
  material->state.flags |= kGenFlagFailed;
  EXPECT_TRUE(
      RunManaged("GeneratedMaterialTests:ClearingTheCacheForgetsTheCachedInputs", {GetOrCreateScriptObject(material)}));
  EXPECT_NE(material->state.flags & kGenFlagCacheStale, 0u) << "the disk cache is not read";
  EXPECT_NE(material->state.flags & kGenFlagInputsDirty, 0u) << "every output renders";
  EXPECT_NE(material->state.inputs[0].flags & kInputFlagReapply, 0u) << "every input is pushed again";
}

// A material with a result but no linked library handle and no package: the render it queues cannot
// run and ends as failed, so making it read-only (which waits for it) returns. The loop stands in
// for that wait with a generous limit, so that a fault fails instead of hanging.
TEST_F(GeneratedMaterialBindings, ARenderThatCannotRunEndsAndReadOnlyReturns) {
  auto* worker = dynamic_cast<ThreadedGeneratorWorkerManager*>(GetGeneratorWorkerManager());
  ASSERT_NE(worker, nullptr);
  GeneratedMaterial* material = NewMaterial(true);
  material->RequestUpdate();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (material->pendingUpdates != 0 && (material->state.flags & kGenFlagFailed) == 0 &&
         std::chrono::steady_clock::now() < limit) {
    worker->ProcessMainThread(0);
  }
  EXPECT_NE(material->state.flags & kGenFlagFailed, 0u);
  EXPECT_TRUE(RunManaged("GeneratedMaterialTests:MakeReadOnly", {GetOrCreateScriptObject(material)}));
  EXPECT_NE(material->state.flags & kGenFlagReleased, 0u);
}

TEST_F(GeneratedMaterialBindings, AGeneratedTextureAnswersItsStateAndSource) {
  GeneratedMaterial* material = NewMaterial(false);
  auto* texture = static_cast<GeneratedTexture*>(
      CreateObjectOfType(&GeneratedTexture::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(texture, nullptr);
  texture->ownerMaterial = material->GetObjectId();
  EXPECT_TRUE(RunManaged("GeneratedMaterialTests:GeneratedTextureState",
                         {GetOrCreateScriptObject(texture), GetOrCreateScriptObject(material)}));
  DestroyObjectNow(texture);
}

// A script's value sheet hands back the texture it was given, found again by its device id once
// the texture has uploaded (here the placeholder of a texture not generated yet).
TEST_F(GeneratedMaterialBindings, AValueSheetFindsItsTextureByTheUploadedId) {
  ShaderPropertyName::InitializeRegistry();  // property names get ids of their own
  auto* texture = static_cast<GeneratedTexture*>(
      CreateObjectOfType(&GeneratedTexture::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(texture, nullptr);
  texture->UploadPlaceholder();
  ASSERT_EQ(FindTextureById(static_cast<uint32_t>(texture->textureId)), texture);
  EXPECT_TRUE(RunManaged("GeneratedMaterialTests:AValueSheetGivesItsTextureBack", {GetOrCreateScriptObject(texture)}));
  DestroyObjectNow(texture);
  ShaderPropertyName::ReleaseRegistry();
}

TEST_F(GeneratedMaterialBindings, TheAssetsTextStopsAtItsZeroByteAndItsBytesDoNot) {
  auto* asset = static_cast<StringPairAsset*>(
      CreateObjectOfType(&StringPairAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(asset, nullptr);
  ASSERT_TRUE(asset->secondText.Assign("ab\0cd", 5));
  EXPECT_TRUE(RunManaged("GeneratedMaterialTests:TextStopsAtTheZeroByteButBytesDoNot", {GetOrCreateScriptObject(asset)}));
}

}  // namespace
