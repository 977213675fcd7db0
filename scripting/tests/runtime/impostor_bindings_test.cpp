// The impostor asset bindings called from C#: a setter given the current value neither copies the
// shared card nor tells the renderers; a change copies it first and tells them once; the list rows
// fill and read scripts' own lists and raise ArgumentException for a null one; the array rows copy the
// card's elements; the draw values of a camera reach a script's value sheet; a renderer's asset
// comes back; a holder's card is the one its entity's renderer draws.
#include <gtest/gtest.h>

#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/transforms/transform.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/pipeline/impostors/impostor_renderer.h"
#include "graphics/device/programs/shader_property_name.h"
#include "objects/destruction/object_destruction.h"
#include "render/pipeline/impostors/impostor_asset.h"
#include "render/pipeline/impostors/impostor_asset_holder.h"
#include "objects/rendering/renderable.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

class CountingUser final : public ImpostorAssetUser {
 public:
  void OnImpostorAssetGone() override {}
  void OnImpostorAssetChanged() override { ++changes; }
  int changes = 0;
};

class ImpostorBindings : public BindingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineImpostorAssetClass());
    BindingTest::SetUp();
    asset = static_cast<ImpostorAsset*>(
        CreateObjectOfType(&ImpostorAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(asset, nullptr);
    asset->SetWidth(2.0f);
    link.user = &user;
    asset->LinkUser(link);
    user.changes = 0;
    // Another holder of the card: a change must copy it first.
    shared = asset->AcquireData();
  }
  void TearDown() override {
    shared->Release();
    ImpostorAsset::UnlinkUser(link);
    DestroyObjectNow(asset);
    BindingTest::TearDown();
    UndefineImpostorAssetClass();
  }
  ImpostorAsset* asset = nullptr;
  ImpostorData* shared = nullptr;
  CountingUser user;
  ImpostorUserLink link;
};

TEST_F(ImpostorBindings, AnUnchangedWidthNeitherCopiesTheSharedCardNorNotifies) {
  EXPECT_TRUE(RunManaged("ImpostorTests:AnUnchangedWidthIsNotWritten", {GetOrCreateScriptObject(asset)}));
  EXPECT_EQ(&asset->GetData(), shared);
  EXPECT_EQ(user.changes, 0);
}

TEST_F(ImpostorBindings, AChangedWidthIsWrittenToAnOwnCardAndNotifiesOnce) {
  EXPECT_TRUE(RunManaged("ImpostorTests:AChangedWidthIsWrittenToAnOwnCard", {GetOrCreateScriptObject(asset)}));
  EXPECT_NE(&asset->GetData(), shared);
  EXPECT_EQ(shared->width, 2.0f);
  EXPECT_EQ(asset->GetWidth(), 3.5f);
  EXPECT_EQ(user.changes, 1);
}

TEST_F(ImpostorBindings, ListsAreFilledAndReadAndNullListsRaise) {
  EXPECT_TRUE(RunManaged("ImpostorTests:ListsAreFilledAndReadAndNullListsRaise"));
}

TEST_F(ImpostorBindings, ArraysCopyTheCardsElements) {
  EXPECT_TRUE(RunManaged("ImpostorTests:ArraysCopyTheCardsElements"));
}

// A camera at (1, 2, 3) and an impostor renderer on the same entity.
class ImpostorDrawValues : public ImpostorBindings {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineCameraClass());
    ASSERT_TRUE(DefineGraphicsConfigClass());
    ASSERT_TRUE(DefineImpostorRendererClass());
    ImpostorBindings::SetUp();
    ShaderPropertyName::InitializeRegistry();
    entity = CreateEntityWithComponents(CoreString("viewer"), "TransformComponent", "Camera", "ImpostorRenderer",
                                        nullptr);
    ASSERT_NE(entity, nullptr);
    camera = static_cast<Camera*>(FindComponentOfType(entity, &Camera::typeInfo));
    renderer = static_cast<ImpostorRenderer*>(FindComponentOfType(entity, &ImpostorRenderer::typeInfo));
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(renderer, nullptr);
    static_cast<TransformComponent*>(FindComponentOfType(entity, &TransformComponent::typeInfo))
        ->SetWorldPosition(Float3{1.0f, 2.0f, 3.0f});
  }
  void TearDown() override {
    DestroyEntityHierarchy(entity);
    ImpostorBindings::TearDown();
    ShaderPropertyName::ReleaseRegistry();
    UndefineImpostorRendererClass();
    UndefineGraphicsConfigClass();
    UndefineCameraClass();
  }
  Entity* entity = nullptr;
  Camera* camera = nullptr;
  ImpostorRenderer* renderer = nullptr;
};

TEST_F(ImpostorDrawValues, ACamerasDrawValuesReachTheSheet) {
  EXPECT_TRUE(RunManaged("ImpostorTests:ACamerasDrawValuesReachTheSheet",
                         {GetOrCreateScriptObject(asset), GetOrCreateScriptObject(camera)}));
}

TEST_F(ImpostorDrawValues, ARenderersAssetComesBack) {
  EXPECT_TRUE(RunManaged("ImpostorTests:ARenderersAssetComesBack",
                         {GetOrCreateScriptObject(asset), GetOrCreateScriptObject(renderer)}));
  EXPECT_EQ(renderer->GetAssetReference(), 0);
}

// The viewer's entity with an impostor asset holder besides its renderer.
class ImpostorHolderBindings : public ImpostorDrawValues {
 protected:
  void SetUp() override {
    furtherClasses = &RegisterImpostorAssetHolderClass;
    ImpostorDrawValues::SetUp();
    CoreString error;
    holder = static_cast<ImpostorAssetHolder*>(AddComponentByName(entity, "ImpostorAssetHolder", &error));
    ASSERT_NE(holder, nullptr) << error.CStr();
  }
  void TearDown() override {
    ImpostorDrawValues::TearDown();
    furtherClasses = nullptr;
  }
  ImpostorAssetHolder* holder = nullptr;
};

TEST_F(ImpostorHolderBindings, AHoldersCardIsTheOneItsRendererDraws) {
  EXPECT_TRUE(RunManaged("ImpostorTests:AHoldersCardIsTheOneItsRendererDraws",
                         {GetOrCreateScriptObject(asset), GetOrCreateScriptObject(holder),
                          GetOrCreateScriptObject(renderer)}));
  EXPECT_EQ(holder->GetAsset(), asset->GetObjectId());
  // The renderer linked itself to the card: it takes its size and hears its changes.
  ASSERT_EQ(renderer->GetCachedAsset(), asset);
  AABB bounds;
  GetCachedLocalBounds(*renderer, bounds);
  EXPECT_FLOAT_EQ(bounds.extent.x, 1.0f) << "half the card's width of 2";
  asset->SetWidth(6.0f);
  GetCachedLocalBounds(*renderer, bounds);
  EXPECT_FLOAT_EQ(bounds.extent.x, 3.0f) << "the renderer heard the change";
}

// A renderer added after the holder, as a scene's components are set up in any order, takes the
// holder's card.
TEST_F(ImpostorHolderBindings, ARendererAddedLaterTakesTheHoldersCard) {
  Entity* other = CreateEntityWithComponents(CoreString("late"), "TransformComponent", nullptr);
  ASSERT_NE(other, nullptr);
  CoreString error;
  auto* early = static_cast<ImpostorAssetHolder*>(AddComponentByName(other, "ImpostorAssetHolder", &error));
  ASSERT_NE(early, nullptr) << error.CStr();
  early->SetAsset(asset->GetObjectId());
  auto* late = static_cast<ImpostorRenderer*>(AddComponentByName(other, "ImpostorRenderer", &error));
  ASSERT_NE(late, nullptr) << error.CStr();
  EXPECT_EQ(late->GetAssetReference(), asset->GetObjectId());
  EXPECT_EQ(late->GetCachedAsset(), asset);
  DestroyEntityHierarchy(other);
}

}  // namespace
