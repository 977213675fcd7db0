// The renderer base: sort keys, sorting setters, the enable state with the pending registration
// lists, lighting-input setters, the material count and the shared property sheet.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "foundation/tests/report_capture.h"
#include "objects/interfaces/engine_event_lists.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/tests/pipeline/nodes/renderer_test_support.h"

namespace {

// Checks the renderer base through a test kind that counts its sort key computations and its
// enabled-state applications. Requests to enter the scene wait in a pending list until
// ProcessPendingSceneRegistrations walks it, while disabling removes at once. A renderer linked
// again during a walk goes to a deferred list, which is taken by a call that passes true. The
// fixture's recording set hands out rising indices and never reuses one, so an index also tells
// how many additions came before. The remaining tests call a setter and read the renderer's block,
// its getters or the reports back.
TEST(RendererSortKey, LayerValueFirstThenOrderEachFromTheLowest) {
  // Each half of a key is the signed value plus 32768, the layer value in the high half. Layer
  // value -1 with the highest order gives 0x7FFFFFFF, still below 0x80000000, the lowest key of
  // layer value 0.
  struct Case {
    int32_t layerValue, order;
    uint32_t key;
  } cases[] = {{0, 0, 0x80008000u}, {-32768, -32768, 0u}, {32767, 32767, 0xFFFFFFFFu}, {0, -1, 0x80007FFFu},
               {-1, 32767, 0x7FFFFFFFu}};
  for (const Case& c : cases) EXPECT_EQ(ComputeSortKey(c.layerValue, c.order), c.key) << c.layerValue << " " << c.order;
}

TEST_F(RendererTest, SortingSettersRecomputeOnlyOnAChangeAndRefuseUnknownLayers) {
  TestRenderer* renderer = NewRenderer();
  EXPECT_EQ(renderer->GetSortKey(), 0x80008000u);
  renderer->SetSortingOrder(-1);
  EXPECT_EQ(renderer->GetSortKey(), 0x80007FFFu);
  // One computation, not two: the starting key did not pass through the counting override.
  EXPECT_EQ(renderer->sortKeyComputations, 1);
  renderer->SetSortingOrder(-1);  // the same order: nothing recomputed
  renderer->SetSortingLayerId(0);  // the same layer id
  EXPECT_EQ(renderer->sortKeyComputations, 1);

  ReportCapture reports;
  // No layer has this id, so the call makes one report and leaves the layer, the key and the
  // computation count alone.
  renderer->SetSortingLayerId(12345);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(renderer->GetSortingLayerId(), 0);
  EXPECT_EQ(renderer->GetSortKey(), 0x80007FFFu);
  EXPECT_EQ(renderer->sortKeyComputations, 1);
}

TEST_F(RendererTest, DisablingRemovesAtOnceAndEnablingWaitsForTheNextProcessing) {
  TestRenderer* renderer = NewRenderer();
  int invisibleEvents = 0;
  // The callback has no captures and gets its counter through the user pointer. Other event codes
  // are ignored.
  renderer->AddEventCallback([](void* counter, Object*, int32_t code) {
    if (code == kRendererEventBecameInvisible) ++*static_cast<int*>(counter);
  }, &invisibleEvents);

  // Finishing the setup only links the renderer into the pending list. Its index stays -1 until
  // the list is processed.
  renderer->CompleteSetup(kSetupLoadedFromFile | kSetupEntityActive);
  EXPECT_TRUE(renderer->IsInPendingList());
  EXPECT_EQ(renderer->GetSceneIndex(), -1);
  ProcessPendingSceneRegistrations(true);
  ASSERT_EQ(set.added.size(), 1u);
  EXPECT_EQ(renderer->GetSceneIndex(), 0);
  EXPECT_FALSE(renderer->IsInPendingList());
  EXPECT_EQ(set.lastBounds.extent.z, 3.0f);  // the entry was refreshed from the cached bounds

  // The removal and the event both happen inside this call, with no processing in between.
  renderer->SetEnabled(false);
  ASSERT_EQ(set.removed.size(), 1u);
  EXPECT_EQ(renderer->GetSceneIndex(), -1);
  EXPECT_EQ(invisibleEvents, 1);

  renderer->SetEnabled(true);
  EXPECT_EQ(renderer->GetSceneIndex(), -1);
  EXPECT_TRUE(renderer->IsInPendingList());
  EXPECT_EQ(set.added.size(), 1u);
  ProcessPendingSceneRegistrations(true);
  EXPECT_EQ(set.added.size(), 2u);
  // The set counts upwards, so the second registration gets 1 although 0 was given up.
  EXPECT_EQ(renderer->GetSceneIndex(), 1);
  renderer->SetEnabled(true);  // already registered and wanted: nothing
  EXPECT_FALSE(renderer->IsInPendingList());

  // Without the real set additions are refused: the renderer stays out.
  SetSceneRendererSet(nullptr);
  renderer->DeactivateScene();
  EXPECT_EQ(invisibleEvents, 1);  // deactivation removes without the event
  renderer->SetInSceneList(true);
  ProcessPendingSceneRegistrations(true);
  EXPECT_EQ(renderer->GetSceneIndex(), -1);
  SetSceneRendererSet(&set);
}

TEST_F(RendererTest, RendererRelinkedDuringAWalkWaitsForTheNextCallThatTakesTheDeferredList) {
  TestRenderer* first = NewRenderer();
  TestRenderer* second = NewRenderer();
  first->SetInSceneList(true);
  second->SetInSceneList(true);
  // Makes the first application link the renderer again instead of registering it. The flag clears
  // itself, so the second application registers normally.
  first->relinkOnApply = true;
  ProcessPendingSceneRegistrations(false);
  EXPECT_EQ(first->applications, 1);
  EXPECT_EQ(second->applications, 1);
  // The walk is over with nothing pending: the relinked renderer went to the deferred list, or the
  // same call could have applied it twice.
  EXPECT_EQ(GetPendingRendererCount(), 0);
  EXPECT_EQ(GetDeferredRendererCount(), 1);
  ProcessPendingSceneRegistrations(false);
  EXPECT_EQ(first->applications, 1);  // still waiting
  ProcessPendingSceneRegistrations(true);
  EXPECT_EQ(first->applications, 2);
  // The second renderer took index 0 during the first walk.
  EXPECT_EQ(first->GetSceneIndex(), 1);
  EXPECT_EQ(GetDeferredRendererCount(), 0);
}

TEST_F(RendererTest, ARendererWithoutOwnerOrWithAnInactiveOwnerIsNeverRegistered) {
  // Asking for a place is not enough: with no owner, processing leaves the index at -1 and never
  // calls the set's AddRenderer.
  TestRenderer* loose = NewRenderer(false);
  loose->SetInSceneList(true);
  ProcessPendingSceneRegistrations(true);
  EXPECT_EQ(loose->GetSceneIndex(), -1);
  EXPECT_TRUE(set.added.empty());
}

TEST_F(RendererTest, LightmapIndicesAndScaleOffsets) {
  TestRenderer* renderer = NewRenderer();
  ReportCapture reports;
  // 65535 is the highest value 16 bits hold, and the getter reads it as -1, no lightmap.
  renderer->SetLightmapIndex(65535, 0);
  EXPECT_EQ(reports.Count(), 0u);
  EXPECT_EQ(renderer->block.lightmapIndices[0], 0xFFFF);
  // One more than 16 bits can hold: it is reported, and the slot reads -1 instead of a wrapped 0.
  renderer->SetLightmapIndex(65536, 1);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(renderer->GetLightmapIndexValue(1), -1);
  renderer->SetLightmapIndex(-1, 0);
  EXPECT_EQ(renderer->GetLightmapIndexValue(0), -1);
  renderer->SetLightmapIndex(7, 0);
  EXPECT_EQ(renderer->GetLightmapIndexValue(0), 7);

  // A NaN is neither less than, greater than nor equal to any number. A check that skips unchanged
  // values must not take that for equality, or the NaN could never be replaced.
  const float nan = std::nanf("");
  renderer->SetLightmapScaleOffset({nan, 1, 0, 0}, 1);
  EXPECT_TRUE(std::isnan(renderer->GetLightmapScaleOffset(1).x));
  renderer->SetLightmapScaleOffset({2, 1, 0, 0}, 1);  // a NaN counts as different
  EXPECT_EQ(renderer->GetLightmapScaleOffset(1).x, 2.0f);
}

TEST_F(RendererTest, MaterialCountClampsTheStaticBatchAndSwitchesTheTransformBack) {
  TestRenderer* renderer = NewRenderer();
  renderer->SetMaterialCount(3);
  // Submeshes 1 and 2 fit the three materials. With one material the count is cut from 2 to 1, and
  // with none it becomes 0, which ends the batching and brings back the owner's transform.
  renderer->SetStaticBatchInfo(1, 2);
  EXPECT_EQ(renderer->GetTransform(), Renderer::GetFallbackTransform());  // no root resolves
  renderer->SetMaterialCount(1);
  EXPECT_EQ(renderer->block.staticBatch.submeshCount, 1);
  renderer->SetMaterialCount(0);
  EXPECT_FALSE(renderer->IsStaticallyBatched());
  EXPECT_EQ(renderer->GetTransform(), FindComponentOfType(owner, &TransformComponent::typeInfo));
  EXPECT_EQ(renderer->GetMaterialCount(), 0);
}

TEST_F(RendererTest, ASharedSheetIsCopiedBeforeAWriteAndAnOwnedOneIsWrittenInPlace) {
  TestRenderer* renderer = NewRenderer();
  ShaderValueSheet* own = renderer->MakePropertySheetUnique();
  ASSERT_NE(own, nullptr);
  own->SetFloat(Id("_Value"), 1.0f);
  EXPECT_EQ(renderer->MakePropertySheetUnique(), own);  // alone: in place

  // With a count of 2 the next request has to copy, or a write would change values the other
  // holder still reads. The count is a plain integer, so atomic_ref supplies the atomic add.
  std::atomic_ref<int32_t>(own->referenceCount).fetch_add(1);  // a node holds it too
  ShaderValueSheet* copy = renderer->MakePropertySheetUnique();
  ASSERT_NE(copy, own);
  // The renderer moved its reference to the copy. What remains here is the one added above,
  // released at the end of the test.
  EXPECT_EQ(own->referenceCount, 1);
  EXPECT_EQ(copy->referenceCount, 1);
  EXPECT_EQ(copy->Count(), 1);
  ReleasePropertySheetReference(own);
}

struct KindCall {
  Renderable* drawable;
  int32_t count;
  Object* camera;
  float matrix0;
};
std::vector<KindCall> gKindCalls;
// Copies out what it needs during the call, as the array and the matrix belong to the caller.
void RecordKindCall(Renderable** drawables, int32_t count, Object* camera, const Matrix44* worldToCamera) {
  gKindCalls.push_back({drawables[0], count, camera, worldToCamera->m[0]});
}

TEST_F(RendererTest, WillRenderCallbacksOfTheKindHearOfTheDrawableAlone) {
  TestRenderer* renderer = NewRenderer();  // kind 1: list 37
  CallbackList& list = GetEngineEventList(kEventListFirstCameraEvent + 1);
  ASSERT_TRUE(list.Add(ToCallbackFunction(&RecordKindCall), nullptr, nullptr));
  gKindCalls.clear();
  renderer->NotifyKindCallbacks();
  // Removed before the assertions: the list is shared by the whole engine, and an ASSERT that
  // fails returns at once and would leave the callback in it.
  list.Remove(&RecordKindCall);
  ASSERT_EQ(gKindCalls.size(), 1u);
  EXPECT_EQ(gKindCalls[0].drawable, renderer);
  EXPECT_EQ(gKindCalls[0].count, 1);
  EXPECT_EQ(gKindCalls[0].camera, nullptr);
  EXPECT_EQ(gKindCalls[0].matrix0, 1.0f);  // no camera: the identity

  // Kinds past the will-render lists reach no other event list.
  Renderable other(12);
  const size_t reportsBefore = GetEngineEventList(kEventListReport).count;
  other.NotifyKindCallbacks();
  EXPECT_EQ(GetEngineEventList(kEventListReport).count, reportsBefore);
}

}  // namespace
