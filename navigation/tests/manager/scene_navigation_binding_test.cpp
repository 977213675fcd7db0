/*
 * Checks how a scene's navigation asset reaches the manager when the engine announces that the
 * scene is activating. The event carries the scene, the queue of loaded objects and the load mode;
 * the mode decides whether the binding is taken from that queue or from the global slot, and the
 * binding's asset is then added for the scene. The tests fire the engine's own event lists instead
 * of calling the manager, so the wiring is covered too. Sweeping and serialization of the
 * reference are checked separately.
 */
#include <gtest/gtest.h>

#include "foundation/threads/background_operation_queue.h"
#include "objects/core/load_activation_queue.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"
#include "objects/scenes/scene_registry.h"
#include "objects/sweep/unreferenced_object_sweep.h"
#include "navigation/scene_navigation_binding.h"
#include "navigation/tests/manager/navigation_manager_test_support.h"
#include "serialization/tests/stored_bytes.h"

namespace {

class SceneNavigationBindingTest : public NavigationManagerTest {
 protected:
  // The slot is cleared before the bindings are destroyed, so it never points at a dead object.
  // The base tear-down comes last because destroying the bindings still needs the object system.
  void TearDown() override {
    SetGlobalSlot(kSlotSceneNavigationBinding, nullptr);
    for (Object* object : bindings_) DestroyObjectNow(object);
    DestroyBackgroundOperationQueue();
    NavigationManagerTest::TearDown();
  }
  // Each binding is remembered for the tear-down, so the tests do not destroy theirs.
  SceneNavigationBinding* NewBinding(GlobalObjectId asset) {
    auto* binding = static_cast<SceneNavigationBinding*>(
        CreateObjectOfType(&SceneNavigationBinding::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    EXPECT_NE(binding, nullptr);
    if (binding != nullptr) {
      binding->meshAsset = asset;
      bindings_.push_back(binding);
    }
    return binding;
  }
  // The scene-activating event as a load fires it.
  static void FireActivating(int32_t scene, LoadActivationQueue* queue, int32_t mode) {
    InvokeAllWith3(GetEngineEventList(kEventListSceneActivating), scene, queue, mode);
  }

 private:
  std::vector<Object*> bindings_;
};

TEST_F(SceneNavigationBindingTest, TheLoadModeDecidesWhereTheBindingIsFound) {
  NavigationMeshAsset* slotAsset = GridAsset(1);
  NavigationMeshAsset* loadedAsset = GridAsset(1);
  // The two bindings name different assets, so the asset that arrives tells which path was taken.
  SetGlobalSlot(kSlotSceneNavigationBinding, NewBinding(slotAsset->GetObjectId()));
  SceneNavigationBinding* loaded = NewBinding(loadedAsset->GetObjectId());

  // Additive, without a binding among the loaded objects: nothing, although slot 27 holds one.
  LoadActivationQueue withoutBinding(kMemoryTagDefault);
  ASSERT_TRUE(withoutBinding.Add(loadedAsset));
  FireActivating(4, &withoutBinding, kSceneLoadAdditive);
  EXPECT_EQ(manager->GetSceneAssetPairCount(), 0u);
  EXPECT_EQ(manager->GetMesh(), nullptr);

  // Additive with one: that binding's asset.
  LoadActivationQueue withBinding(kMemoryTagDefault);
  ASSERT_TRUE(withBinding.Add(loadedAsset));
  ASSERT_TRUE(withBinding.Add(loaded));
  FireActivating(5, &withBinding, kSceneLoadAdditive);
  ASSERT_EQ(manager->GetSurfaceCount(), 1u);
  EXPECT_EQ(manager->GetSurfaceAssetId(0), loadedAsset->GetObjectId());

  // Single: the binding in slot 27.
  FireActivating(6, &withoutBinding, kSceneLoadSingle);
  // The queue passed here holds no binding, so the second surface can only have come from the
  // slot.
  ASSERT_EQ(manager->GetSurfaceCount(), 2u);
  EXPECT_EQ(manager->GetSurfaceAssetId(1), slotAsset->GetObjectId());

  // Unloading goes through the scene-unloaded event.
  RunCallbackList(GetEngineEventList(kEventListSceneUnloaded), 5);
  RunCallbackList(GetEngineEventList(kEventListSceneUnloaded), 6);
  EXPECT_EQ(manager->GetMesh(), nullptr);
  withBinding.Release();
  withoutBinding.Release();
}

TEST_F(SceneNavigationBindingTest, AnEmptyOrMissingReferenceAddsNothing) {
  NavigationMeshAsset* asset = GridAsset(1);
  SceneNavigationBinding* empty = NewBinding(0);
  // This reference is not zero but names no object, so the id has to be resolved and not just
  // compared with 0.
  SceneNavigationBinding* missing = NewBinding(asset->GetObjectId() - 1000);
  SceneNavigationBinding* present = NewBinding(asset->GetObjectId());
  EXPECT_FALSE(empty->HasMeshAsset());
  EXPECT_FALSE(missing->HasMeshAsset());
  EXPECT_TRUE(present->HasMeshAsset());
  for (SceneNavigationBinding* binding : {empty, missing}) {
    SetGlobalSlot(kSlotSceneNavigationBinding, binding);
    // The queue may be null here because a single load takes its binding from the slot.
    FireActivating(1, nullptr, kSceneLoadSingle);
    EXPECT_EQ(manager->GetSceneAssetPairCount(), 0u);
  }
  SetGlobalSlot(kSlotSceneNavigationBinding, nullptr);
  FireActivating(1, nullptr, kSceneLoadFirst);
  EXPECT_EQ(manager->GetSceneAssetPairCount(), 0u);
}

TEST_F(SceneNavigationBindingTest, AnAssetHeldOnlyByTheManagerSurvivesTheSweep) {
  NavigationMeshAsset* held = GridAsset(1);
  // No binding names this asset, so the manager's own hold has to keep it through the sweep.
  manager->AddSceneData(2, held);
  ASSERT_EQ(manager->GetSurfaceCount(), 1u);
  const GlobalObjectId heldId = held->GetObjectId();
  // An asset nobody holds shows that the sweep ran.
  Object* loose = CreateObjectOfType(&NavigationMeshAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked);
  ASSERT_NE(loose, nullptr);
  const GlobalObjectId looseId = loose->GetObjectId();
  SweepUnreferencedObjects(false);
  EXPECT_EQ(FindRegisteredObjectById(heldId), held);
  EXPECT_EQ(manager->GetSurfaceCount(), 1u);
  Object* left = FindRegisteredObjectById(looseId);
  EXPECT_EQ(left, nullptr);
  // Reached only when the check above has failed; it keeps the object from outliving the test.
  if (left != nullptr) DestroyObjectNow(left);
}

TEST_F(SceneNavigationBindingTest, TheReferenceTravelsThroughTheBinaryForms) {
  SceneNavigationBinding* binding = NewBinding(12345);
  SceneNavigationBinding* read = NewBinding(0);
  // The target starts with a reference of 0, so 12345 can only have come from the stored bytes. No
  // object with that id is needed, since the test compares the id alone.
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(*read, WriteStoredBytes(*binding)));
  EXPECT_EQ(read->meshAsset, 12345);
}

}  // namespace
