// The scene renderer set: index coherence under random additions, removals and rendering locks,
// the per-frame visibility notifications, and entries whose removal waits for the end of rendering.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "app/frame/frame_hooks.h"
#include "foundation/tests/report_capture.h"
#include "render/pipeline/culling/renderer_culling.h"
#include "render/pipeline/nodes/scene_renderer_set.h"
#include "render/tests/pipeline/nodes/renderer_test_support.h"

namespace {

// A drawable that counts its notifications.
class CountingDrawable : public Renderable {
 public:
  // A plain Renderable does not register itself. The tests store AddEntry's result in sceneIndex,
  // and the set updates that field when it moves the entry.
  CountingDrawable() : Renderable(9) {}
  void NotifyBecameVisible() override { ++visible; }
  void NotifyBecameInvisible() override { ++invisible; }
  int visible = 0;
  int invisible = 0;
};

// Puts a real set in place of the recording one. Renderers reach it through the installed pointer,
// while the tests also call it directly to lock, cull and apply removals.
class SceneRendererSetTest : public RendererTest {
 protected:
  // The base SetUp installs the recording set, so the real one has to be installed after it.
  void SetUp() override {
    RendererTest::SetUp();
    scene.Construct();
    SetSceneRendererSet(&scene);
  }
  // A failed assertion can leave the lock held or removals waiting, so both are settled first. The
  // recording set then takes over before the base deactivates and deletes its renderers, and the
  // real set is destroyed last.
  void TearDown() override {
    while (scene.IsLocked()) scene.SetRenderingLock(false);
    scene.ApplyPendingRemovals();
    SetSceneRendererSet(&set);
    RendererTest::TearDown();
    scene.Destroy();
  }
  // Every live entry points at a drawable that knows its index, and every registered renderer's
  // entry points back at it.
  void ExpectCoherent(const std::vector<TestRenderer*>& renderers, int step) {
    const SceneRendererEntry* entries = scene.GetEntries();
    for (int32_t i = 0; i < scene.GetEntryCount(); ++i) {
      // Empty slots and entries awaiting removal still take up a place, but no drawable has to
      // know their index.
      if (entries[i].drawable == nullptr || (entries[i].flags & kSceneEntryRemovalPending) != 0) continue;
      ASSERT_EQ(entries[i].drawable->sceneIndex, i) << "step " << step;
    }
    for (TestRenderer* renderer : renderers) {
      if (renderer->GetSceneIndex() == -1) continue;
      // The range is checked first because the next line uses the index to read the array.
      ASSERT_LT(renderer->GetSceneIndex(), scene.GetEntryCount()) << "step " << step;
      ASSERT_EQ(entries[renderer->GetSceneIndex()].drawable, renderer) << "step " << step;
    }
  }
  // The list borrows the vector's storage, so the vector must outlive every use of the list.
  VisibleIndexList Lists(std::vector<uint32_t>& dynamicIndices) {
    return {dynamicIndices.data(), static_cast<uint32_t>(dynamicIndices.size()),
            static_cast<uint32_t>(dynamicIndices.size())};
  }
  // Fills list 1 and leaves the others empty. The vector is taken by value and so lives until
  // OnCullingResults returns.
  void Cull(std::vector<uint32_t> dynamicIndices) {
    VisibleIndexList lists[kRendererListCount] = {};
    lists[1] = Lists(dynamicIndices);
    scene.OnCullingResults(lists);
  }

  SceneRendererSet scene;
};

TEST_F(SceneRendererSetTest, RandomAddRemoveLockAndApplyKeepEveryIndexCoherent) {
  std::vector<TestRenderer*> renderers;
  for (int i = 0; i < 64; ++i) renderers.push_back(NewRenderer());
  // The fixed seed repeats the same sequence on each run, so the step printed by a failure can be
  // reached again.
  std::mt19937 random(1234);
  int lockDepth = 0;
  ReportCapture reports;
  for (int step = 0; step < 10000; ++step) {
    TestRenderer* renderer = renderers[random() % renderers.size()];
    // Two cases in six add, two remove, one changes the lock and one applies the waiting removals.
    switch (random() % 6) {
      case 0:
      case 1:
        if (renderer->GetSceneIndex() == -1) {
          const size_t before = reports.Count();
          renderer->RegisterInSceneSet();
          if (lockDepth > 0) {
            // Refused while rendering: one report, nothing added.
            ASSERT_EQ(reports.Count(), before + 1) << "step " << step;
            ASSERT_EQ(renderer->GetSceneIndex(), -1);
          }
        }
        break;
      case 2:
      case 3:
        // Called without looking at the index, so removing a renderer that is not registered is
        // covered too.
        renderer->UnregisterFromSceneSet();
        break;
      case 4:
        // The depth reaches 2, so a single release does not always unlock the set. At depth 2 this
        // case always releases, and at depth 0 half of the draws do nothing.
        if (lockDepth < 2 && random() % 2 == 0) {
          scene.SetRenderingLock(true);
          ++lockDepth;
        } else if (lockDepth > 0) {
          scene.SetRenderingLock(false);
          --lockDepth;
        }
        break;
      case 5:
        // Applying removals moves entries to new indices, which must not happen while rendering
        // may still be using the old ones.
        if (lockDepth == 0) scene.ApplyPendingRemovals();
        break;
    }
    ExpectCoherent(renderers, step);
    // A failed ASSERT inside the helper returns from the helper alone, so the loop has to stop
    // itself.
    if (HasFatalFailure()) return;
  }
  while (lockDepth-- > 0) scene.SetRenderingLock(false);
  scene.ApplyPendingRemovals();
  ExpectCoherent(renderers, -1);
  int32_t registered = 0;
  for (TestRenderer* renderer : renderers) registered += renderer->GetSceneIndex() != -1 ? 1 : 0;
  EXPECT_EQ(scene.GetEntryCount(), registered);  // nothing left behind once the removals are applied
  // The real set must let go of the renderers here, because TearDown installs the recording set
  // before deleting them.
  for (TestRenderer* renderer : renderers) renderer->UnregisterFromSceneSet();
}

TEST_F(SceneRendererSetTest, RemovingTheLastDynamicEntryOnlyShrinksTheArrays) {
  CountingDrawable drawables[3];
  for (int i = 0; i < 3; ++i) {
    drawables[i].sceneIndex = scene.AddEntry(&drawables[i], i, AABB{{float(i), 0, 0}, {1, 1, 1}});
  }
  // Makes all three visible, so that each visibility byte has bits that would show a wrong move.
  Cull({0, 1, 2});
  // Index 2 is the last entry, so nothing takes its place and the first two keep their layer,
  // bounds, byte and index.
  EXPECT_EQ(scene.RemoveRenderer(2), &drawables[2]);
  ASSERT_EQ(scene.GetEntryCount(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(scene.GetEntries()[i].drawable, &drawables[i]);
    EXPECT_EQ(scene.GetEntries()[i].layer, i);
    EXPECT_EQ(scene.GetBounds()[i].center.x, float(i));
    EXPECT_EQ(scene.GetVisibility()[i], kSceneVisibleNow | kSceneBecameVisibleSent);
    EXPECT_EQ(drawables[i].sceneIndex, i);
  }
  // A middle entry is replaced by the last, with its bounds and byte.
  EXPECT_EQ(scene.RemoveRenderer(0), &drawables[0]);
  ASSERT_EQ(scene.GetEntryCount(), 1);
  EXPECT_EQ(scene.GetEntries()[0].drawable, &drawables[1]);
  EXPECT_EQ(scene.GetBounds()[0].center.x, 1.0f);
  // The moved drawable is told its new index, or its next removal would name entry 1, which no
  // longer exists.
  EXPECT_EQ(drawables[1].sceneIndex, 0);

  ReportCapture reports;
  // With one entry left, 5 is past the end and -1 before the start. Each returns null, makes one
  // report and removes nothing.
  EXPECT_EQ(scene.RemoveRenderer(5), nullptr);
  EXPECT_EQ(scene.RemoveRenderer(-1), nullptr);
  EXPECT_EQ(reports.Count(), 2u);
  EXPECT_EQ(scene.GetEntryCount(), 1);
}

TEST_F(SceneRendererSetTest, AMovedEntryKeepsItsQueuedBoundsUpdate) {
  TestRenderer* first = NewRenderer();
  TestRenderer* second = NewRenderer();
  first->RegisterInSceneSet();
  second->RegisterInSceneSet();
  scene.QueueBoundsUpdate(1);
  // The zero extent makes the refresh visible: z can become 3 only if the queued update still runs
  // after the move.
  scene.SetEntryBounds(1, AABB{{9, 9, 9}, {0, 0, 0}});
  first->UnregisterFromSceneSet();  // second moves to 0, its queued update with it
  ASSERT_EQ(second->GetSceneIndex(), 0);
  scene.UpdateDirtyBounds();
  EXPECT_EQ(scene.GetBounds()[0].extent.z, 3.0f);  // refreshed from the renderer's cached bounds
  EXPECT_EQ(scene.GetEntries()[0].flags & kSceneEntryBoundsQueued, 0);
  second->UnregisterFromSceneSet();
}

TEST_F(SceneRendererSetTest, BecameVisibleOnceAndInvisibleAtTheStartOfTheFrameAfterTheLastSighting) {
  CountingDrawable drawable;
  drawable.sceneIndex = scene.AddEntry(&drawable, 0, AABB{});
  // The entry is seen in frames 1 and 2. The start of frame 3 still finds the sighting of frame 2,
  // so the event comes at the start of frame 4, after a whole frame unseen, and frame 5 does not
  // repeat it.
  struct Frame {
    bool seen;
    int visible, invisible;
  } frames[] = {{true, 1, 0}, {true, 1, 0}, {false, 1, 0}, {false, 1, 1}, {false, 1, 1}};
  for (const Frame& frame : frames) {
    // Runs before the frame's culling, so it judges what the frames before this one saw.
    scene.NotifyBecameInvisible();
    Cull(frame.seen ? std::vector<uint32_t>{0} : std::vector<uint32_t>{});
    // The pointer difference plus one prints the frame's number, counted from 1.
    EXPECT_EQ(drawable.visible, frame.visible) << &frame - frames + 1;
    EXPECT_EQ(drawable.invisible, frame.invisible) << &frame - frames + 1;
  }
}

TEST_F(SceneRendererSetTest, TwoCamerasSeeingANewEntryInOneFrameSendOneNotification) {
  CountingDrawable seen, unseen;
  seen.sceneIndex = scene.AddEntry(&seen, 0, AABB{});
  unseen.sceneIndex = scene.AddEntry(&unseen, 0, AABB{});
  scene.NotifyBecameInvisible();
  Cull({0});
  // A second camera in the same frame: the entry is already marked as notified, so the count stays
  // at 1.
  Cull({0});
  EXPECT_EQ(seen.visible, 1);
  EXPECT_EQ(unseen.visible, 0);
}

TEST_F(SceneRendererSetTest, AnEntryRemovedWhileRenderingIsNeverTouchedAfterItsRendererIsDestroyed) {
  // Not made with NewRenderer, because the test deletes it itself and the fixture would delete it
  // again.
  auto* doomed = new TestRenderer();
  TestRenderer* other = NewRenderer();
  doomed->RegisterInSceneSet();
  other->RegisterInSceneSet();
  // Both visible in the last two frames, so that the next frame would notify them.
  for (int frame = 0; frame < 2; ++frame) {
    scene.NotifyBecameInvisible();
    Cull({0, 1});
  }
  // A waiting bounds update gives UpdateDirtyBounds a reason to reach for the entry after its
  // renderer is gone.
  scene.QueueBoundsUpdate(0);
  scene.SetRenderingLock(true);
  doomed->UnregisterFromSceneSet();
  ASSERT_EQ(scene.GetEntryCount(), 2);  // deferred
  EXPECT_NE(scene.GetEntries()[0].flags & kSceneEntryRemovalPending, 0);
  delete doomed;  // AddressSanitizer reports any later touch
  // The slot stays until removals are applied, but it no longer points at the renderer.
  EXPECT_EQ(scene.GetEntries()[0].drawable, nullptr);

  // Culling never sees the entry; the frame's steps skip it.
  CullingParameters parameters{};
  // With every layer bit set, the mask cannot be the reason for the refusal below.
  parameters.cullingMask = ~0u;
  EXPECT_FALSE(PassesEntryTest(parameters, scene.GetEntries()[0]));
  // These steps run with the lock still held, while the emptied entry sits among the live ones.
  scene.UpdateDirtyBounds();
  scene.StorePreviousMatrices();
  scene.NotifyBecameInvisible();
  // Names entry 0 on purpose, as a list built before the removal would.
  Cull({0, 1});
  scene.SetRenderingLock(false);
  scene.ApplyPendingRemovals();
  ASSERT_EQ(scene.GetEntryCount(), 1);
  EXPECT_EQ(scene.GetEntries()[0].drawable, other);
  // Applying the removal moves the surviving entry from index 1 to 0 and tells its renderer.
  EXPECT_EQ(other->GetSceneIndex(), 0);
  other->UnregisterFromSceneSet();
}

TEST_F(SceneRendererSetTest, ARemovalPendingEntryGetsNoNotificationWhileItsDrawableLives) {
  CountingDrawable drawable;
  drawable.sceneIndex = scene.AddEntry(&drawable, 0, AABB{});
  scene.SetRenderingLock(true);
  EXPECT_EQ(scene.RemoveRenderer(0), &drawable);
  // The drawable is still returned, so the entry has kept its pointer. It is the pending flag, not
  // a null pointer, that must hold back the notification below.
  EXPECT_EQ(scene.RemoveRenderer(0), &drawable);  // asked twice: removed once
  scene.NotifyBecameInvisible();
  Cull({0});
  EXPECT_EQ(drawable.visible, 0);
  scene.SetRenderingLock(false);
  scene.ApplyPendingRemovals();
  EXPECT_EQ(scene.GetEntryCount(), 0);
}

TEST_F(SceneRendererSetTest, TheOneFrameRenderersGoAtTheEndOfTheFrameAndReleasingCullingDataLeavesAllDynamic) {
  // Counts destructions, which shows that the temporary list owns the renderers handed to it.
  struct Tracked : Renderable {
    explicit Tracked(int* counter) : counter(counter) {}
    ~Tracked() override { ++*counter; }
    int* counter;
  };
  int destroyed = 0;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(scene.GetTemporaryRenderers().Add(new Tracked(&destroyed), AABB{}));
  // Keeps the first two and destroys the third at once. The clear then destroys the other two,
  // making three.
  scene.GetTemporaryRenderers().Truncate(2);
  EXPECT_EQ(destroyed, 1);
  scene.ClearTemporaryRenderers();
  EXPECT_EQ(destroyed, 3);
  EXPECT_EQ(scene.GetTemporaryRenderers().bounds.size, 0u);

  // Without the culling kit there is no static part; an empty slot is dropped.
  CountingDrawable kept;
  // The empty slot takes index 0 and the real entry index 1, so the rebuild has to move that entry
  // down and correct its stored index.
  scene.AddEntry(nullptr, 0, AABB{});
  kept.sceneIndex = scene.AddEntry(&kept, 0, AABB{});
  scene.InvalidateCullingData();
  scene.RebuildIfNeeded();
  EXPECT_EQ(scene.GetStaticCount(), 0);
  ASSERT_EQ(scene.GetEntryCount(), 1);
  EXPECT_EQ(scene.GetEntries()[0].drawable, &kept);
  EXPECT_EQ(kept.sceneIndex, 0);
  EXPECT_EQ(scene.GetDynamicCount(), 1);
}

}  // namespace

namespace {

int gEarlierEndOfFrameHookRuns = 0;
void EarlierEndOfFrameHook() { ++gEarlierEndOfFrameHookRuns; }

TEST(SceneRendererSetFrameHooks, SlotNineteenNotifiesAndSlotEightySixClearsThenRunsTheEarlierHook) {
  // The hook slots are shared by the whole process, so their contents are saved here and put back
  // at the end.
  const FrameHook saved19 = GetFrameHook(kSceneVisibilityFrameHookSlot);
  const FrameHook saved86 = GetFrameHook(kTemporaryRendererFrameHookSlot);
  gEarlierEndOfFrameHookRuns = 0;
  // Must be in the slot before the installation, which replaces it and has to remember it in order
  // to run it later.
  SetFrameHook(kTemporaryRendererFrameHookSlot, &EarlierEndOfFrameHook);
  SceneRendererSet& scene = CreateSceneRendererSet();
  EXPECT_EQ(&GetSceneRendererSet(), &scene);
  InstallSceneRendererSetFrameHooks();

  CountingDrawable drawable;
  drawable.block.worldMatrix.SetTranslate({1, 2, 3});
  drawable.sceneIndex = scene.AddEntry(&drawable, 0, AABB{});
  uint32_t index = 0;
  VisibleIndexList lists[kRendererListCount] = {};
  lists[1] = {&index, 1, 1};
  // Goes through the engine's event list instead of calling the set, so it also proves that the
  // set subscribed.
  GetEngineEventList(kEventListCameraCulling).InvokeAllWith<void, const VisibleIndexList*>(lists);
  EXPECT_EQ(drawable.visible, 1);  // through the culling event list
  GetFrameHook(kSceneVisibilityFrameHookSlot)();
  // The first run still finds the sighting from the culling above. The second finds a frame
  // without one and sends the event.
  GetFrameHook(kSceneVisibilityFrameHookSlot)();
  EXPECT_EQ(drawable.invisible, 1);
  // Element 13 holds the y of the translation {1, 2, 3}, so the slot's hook also stores the
  // previous matrices.
  EXPECT_EQ(drawable.block.previousWorldMatrix.m[13], 2.0f);

  int destroyed = 0;
  struct Tracked : Renderable {
    explicit Tracked(int* counter) : counter(counter) {}
    ~Tracked() override { ++*counter; }
    int* counter;
  };
  scene.GetTemporaryRenderers().Add(new Tracked(&destroyed), AABB{});
  GetFrameHook(kTemporaryRendererFrameHookSlot)();
  EXPECT_EQ(destroyed, 1);
  // The installed hook passes control on to the one it replaced, once per run.
  EXPECT_EQ(gEarlierEndOfFrameHookRuns, 1);

  // The drawable is a local of this test, so its entry goes before the set is destroyed.
  scene.RemoveRenderer(0);
  DestroySceneRendererSet();
  EXPECT_EQ(GetSceneRendererSetInstance(), nullptr);
  // Destroying the set also takes its callback off the list, or later culling events would call
  // into a set that is gone.
  EXPECT_EQ(GetEngineEventList(kEventListCameraCulling).count, 0u);
  SetFrameHook(kSceneVisibilityFrameHookSlot, saved19);
  SetFrameHook(kTemporaryRendererFrameHookSlot, saved86);
}

}  // namespace
