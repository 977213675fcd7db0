// The response manager: renderers without zones, shared and pooled records, phases advanced once a
// frame, the sheets of both layouts, the shared sum's timing, hook 49, and an allocation-free
// frame update.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "app/frame/frame_hooks.h"
#include "foundation/tests/memory/allocation_counter.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "terrain/tests/vegetation/vegetation_test_support.h"
#include "terrain/vegetation/response_sheets.h"
#include "terrain/vegetation/vegetation_response_manager.h"

namespace {

constexpr AABB kBounds{{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};

// Gives each test a running manager, one registered response and an empty sheet of each layout.
// Tests drive it either through Frame or by calling the refresh and the update themselves.
class VegetationResponseManagerTest : public VegetationFixture {
 protected:
  void SetUp() override {
    VegetationFixture::SetUp();
    // The manager has to exist before CompleteSetup below, because that call registers the
    // response's record with it.
    SetUpVegetationResponses();
    manager = GetVegetationResponseManager();
    ASSERT_NE(manager, nullptr);
    response = NewResponse();
    for (int k = 0; k < 10; ++k) {
      // Curve k is flat at 1 + k, so the phase rates do not depend on strength, none is zero and
      // no two are equal. A frame of 0.1 moves phase 0 by about 0.1 and phase 9 by about 1.
      for (float& point : response->record.settings.parameters.phaseRateCurves[k].points) point = 1.0f + k;
    }
    response->CompleteSetup(0);
    full.Construct(kMemoryTagDefault);
    compact.Construct(kMemoryTagDefault);
    DefineResponseSheetLayout(full, 0);
    DefineResponseSheetLayout(compact, 1);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the sheets and the manager go before the base fixture they were
    // built on.
    full.DestroyStorage();
    compact.DestroyStorage();
    TearDownVegetationResponses();
    VegetationFixture::TearDown();
  }
  // The vector gets its layout's full word count first, since the reader writes through a bare
  // pointer and cannot grow it.
  std::vector<float> Words(const ShaderValueSheet& sheet, uint8_t isCompact) {
    std::vector<float> words(isCompact != 0 ? kResponseCompactWordCount : kResponseFullWordCount);
    ReadResponseSheetWords(sheet, isCompact, words.data());
    return words;
  }
  // One frame: the renderer's refresh (while the frame renders), then the next hook run.
  VegetationResponseRecord* Frame(RendererResponseRecord& renderer, ResponseInstance*& slot, const AABB& bounds) {
    // The refresh works with the frame time of the previous update, and the update then moves time
    // on. Swapping the two would let a renderer see the new time one call early.
    VegetationResponseRecord* record = manager->RefreshRenderer(renderer, slot, bounds, *response);
    time += 0.1f;
    manager->UpdateFrame(time);
    return record;
  }

  VegetationResponseManager* manager = nullptr;
  VegetationResponse* response = nullptr;
  ShaderValueSheet full;
  ShaderValueSheet compact;
  // Frame adds 0.1 to this before each update. A test that calls UpdateFrame itself sets it too,
  // or the next Frame would send the manager back in time.
  float time = 0.0f;
};

TEST_F(VegetationResponseManagerTest, WithoutZonesARendererGetsNoRecordAZeroSheetAndNoInstance) {
  RendererResponseRecord renderer{};
  // A phase that is not zero shows that a refresh without a record clears the renderer's phases,
  // which the check after the loop relies on.
  renderer.phases[3] = 5.0f;
  ResponseInstance* slot = nullptr;
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(Frame(renderer, slot, kBounds), nullptr);
  }
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(manager->instances.size, 0u);
  EXPECT_EQ(renderer.phases[3], 0.0f);
  // A sheet that held values is zeroed and hashes as the empty sheet.
  FillResponseSheet(full, 0, &response->record, renderer);
  FillResponseSheet(compact, 1, &response->record, renderer);
  // Word 0 is the enabled switch. Seeing 1 here proves the sheet was filled, so the zeros checked
  // further down come from clearing it.
  EXPECT_EQ(Words(full, 0)[0], 1.0f);
  // Shaders find the values under their property names.
  const int32_t on = full.Find(kSheetFloat, ShaderPropertyName::IdFromString(kResponseEnabledProperty));
  ASSERT_GE(on, 0);
  EXPECT_EQ(full.GetFloatAt(on), 1.0f);
  EXPECT_GE(compact.Find(kSheetVector, ShaderPropertyName::IdFromString("_VegetationResponse6")), 0);
  // A null record stands for a renderer without a response and clears every word of the sheet.
  FillResponseSheet(full, 0, nullptr, renderer);
  FillResponseSheet(compact, 1, nullptr, renderer);
  for (float word : Words(full, 0)) EXPECT_EQ(word, 0.0f);
  for (float word : Words(compact, 1)) EXPECT_EQ(word, 0.0f);
  EXPECT_EQ(full.fullHash, GetEmptyResponseSheetHash(0));
  EXPECT_EQ(compact.fullHash, GetEmptyResponseSheetHash(1));
  // The two layouts hash differently even when empty, so each sheet must be compared with the hash
  // of its own layout.
  EXPECT_NE(GetEmptyResponseSheetHash(0), GetEmptyResponseSheetHash(1));
}

TEST_F(VegetationResponseManagerTest, ADirectionalZoneDrivesTheSharedRecordAndPhasesAdvanceOncePerFrame) {
  NewZone(kZoneModeDirectional, {0.0f, 0.0f, 0.0f}, 0.5f);
  RendererResponseRecord renderer{};
  ResponseInstance* slot = nullptr;
  // The sum is taken at the first refresh after the frame time changed, not on every refresh.
  manager->UpdateFrame(0.5f);
  time = 0.5f;
  EXPECT_EQ(manager->RefreshRenderer(renderer, slot, kBounds, *response), &response->record);
  EXPECT_EQ(manager->sharedZoneVector.z, 0.5f);
  // Had the sum been taken again at the next refresh, it would read 0.75. It stays 0.5 because the
  // frame time has not changed since the first refresh.
  ZoneComponent* late = NewZone(kZoneModeDirectional, {0.0f, 0.0f, 0.0f}, 0.25f);
  manager->RefreshRenderer(renderer, slot, kBounds, *response);
  EXPECT_EQ(manager->sharedZoneVector.z, 0.5f);
  // The extra zone leaves before the loop, so the record settles on a strength of 0.5.
  late->BecameInactive();

  // Forty frames cover about four seconds, long enough for the change to end, as the
  // IsTransitioning check requires.
  for (int frame = 0; frame < 40; ++frame) Frame(renderer, slot, kBounds);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(response->record.targetStrength, 0.5f);
  EXPECT_EQ(response->record.targetDirection[2], 1.0f);
  EXPECT_FALSE(response->record.IsTransitioning());

  // Twice in one frame: the renderer's phases move by one frame's increments once.
  const RendererResponseRecord before = renderer;
  manager->RefreshRenderer(renderer, slot, kBounds, *response);
  manager->RefreshRenderer(renderer, slot, kBounds, *response);
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(renderer.phases[k], static_cast<float>(double{before.phases[k]} + response->record.phaseIncrements[k]));
  }
  // Guards the comparison above, which would also hold if all increments were zero.
  EXPECT_NE(renderer.phases[0], before.phases[0]);

  // The full sheet: the switch, the lanes, the renderer's phases in the phase lanes.
  renderer.phases[0] = 123.0f;
  // The 123 is in the renderer only, so finding it in the sheet shows that phase lanes come from
  // the renderer and not from the shared record.
  FillResponseSheet(full, 0, &response->record, renderer);
  const std::vector<float> words = Words(full, 0);
  EXPECT_EQ(words[0], 1.0f);
  for (int n = 0; n < kResponseLaneCount; ++n) {
    int phase = -1;
    // Finds the phase that belongs in lane n; -1 marks an ordinary lane. The switch takes word 0,
    // so lane n is at word n + 1.
    for (int k = 0; k < kResponsePhaseCount; ++k) phase = kResponsePhaseLanes[k] == n ? k : phase;
    EXPECT_EQ(words[1 + n], phase >= 0 ? renderer.phases[phase] : response->record.outputs.lanes[n]) << n;
  }
  // The compact sheet: lanes 0 to 7 without the phase of lane 4, then lanes 24 to 27.
  FillResponseSheet(compact, 1, &response->record, renderer);
  std::vector<float> small = Words(compact, 1);
  EXPECT_EQ(small[0], 1.0f);
  EXPECT_EQ(small[5], 0.0f);
  EXPECT_EQ(small[3], response->record.outputs.lanes[2]);
  // Words 1 to 8 hold lanes 0 to 7 and words 9 to 12 hold lanes 24 to 27, which makes word 10 lane
  // 25.
  EXPECT_EQ(small[10], response->record.outputs.lanes[25]);
  ShaderValueSheet copy;
  copy.Construct(kMemoryTagDefault);
  // Derives the compact sheet from the full one instead of from a record. Its word 12 is lane 27,
  // found at word 28 of the full sheet, and lane 4 stays 0 although the full sheet has 123 there.
  FillCompactResponseSheetFrom(copy, full);
  small = Words(copy, 1);
  EXPECT_EQ(small[5], 0.0f);
  EXPECT_EQ(small[1], words[1]);
  EXPECT_EQ(small[12], words[28]);
  copy.DestroyStorage();
}

// The frame clock reads 0 in the first frames: directional zones count from the first refresh on.
TEST_F(VegetationResponseManagerTest, ADirectionalZoneCountsBeforeTheFrameTimeFirstMoves) {
  NewZone(kZoneModeDirectional, {0.0f, 0.0f, 0.0f}, 0.5f);
  RendererResponseRecord renderer{};
  ResponseInstance* slot = nullptr;
  // No UpdateFrame has run, so a sum that waited for the time to change would still be zero here.
  EXPECT_EQ(manager->RefreshRenderer(renderer, slot, kBounds, *response), &response->record);
  EXPECT_EQ(manager->sharedZoneVector.z, 0.5f);
}

TEST_F(VegetationResponseManagerTest, ASphericalZoneGivesAnInstanceFromTheSharedStateUntilItSettles) {
  NewZone(kZoneModeDirectional, {0.0f, 0.0f, 0.0f}, 0.5f);
  RendererResponseRecord renderer{};
  ResponseInstance* slot = nullptr;
  // Half a second leaves the shared record in the middle of its change, so state copied from it
  // differs from both a fresh and a settled record.
  for (int frame = 0; frame < 5; ++frame) Frame(renderer, slot, kBounds);
  ASSERT_TRUE(response->record.IsTransitioning());
  const VegetationResponseRecord shared = response->record;

  ZoneComponent* sphere = NewZone(kZoneModeSpherical, {0.0f, 0.0f, 0.0f}, 1.0f, 5.0f);
  // The new instance starts with the shared direction, strength, phases and update time, so the
  // renderer shows no jump when the zone appears. Only the target differs: (0, 1, 0.5) at length
  // one has a y of about 0.894, above the bound of 0.8.
  VegetationResponseRecord* own = manager->RefreshRenderer(renderer, slot, kBounds, *response);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(own, &slot->record);
  EXPECT_EQ(std::memcmp(own->currentDirection, shared.currentDirection, sizeof shared.currentDirection), 0);
  EXPECT_EQ(std::memcmp(own->phases, shared.phases, sizeof shared.phases), 0);
  EXPECT_EQ(own->currentStrength, shared.currentStrength);
  EXPECT_EQ(own->lastUpdateTime, shared.lastUpdateTime);
  // Heading for local + shared: (0, 1, 0.5).
  EXPECT_GT(own->targetDirection[1], 0.8f);
  EXPECT_EQ(manager->instances.size, 1u);

  sphere->BecameInactive();
  int frames = 0;
  // The instance blends back to the shared state before it is released, which the refresh reports
  // by clearing the slot. The limit of 200 frames ends the loop if that never happens.
  while (slot != nullptr && frames < 200) {
    Frame(renderer, slot, kBounds);
    ++frames;
  }
  ASSERT_EQ(slot, nullptr) << "the instance was not released";
  // An instance dropped as soon as its zone left would fail here; it has to live through the
  // blend.
  EXPECT_GT(frames, 2);
  EXPECT_EQ(manager->instances.size, 0u);
  EXPECT_EQ(manager->RefreshRenderer(renderer, slot, kBounds, *response), &response->record);
}

TEST_F(VegetationResponseManagerTest, InstancesStaySortedAndTheFrameUpdateAllocatesNothing) {
  // The radius of 50 reaches all seven renderers, whose bounds lie at x = 0 to 6.
  NewZone(kZoneModeSpherical, {0.0f, 0.0f, 0.0f}, 1.0f, 50.0f);
  RendererResponseRecord renderers[7] = {};
  ResponseInstance* slots[7] = {};
  for (int i = 0; i < 7; ++i) {
    const AABB bounds{{static_cast<float>(i), 0.0f, 1.0f}, {0.5f, 0.5f, 0.5f}};
    EXPECT_NE(manager->RefreshRenderer(renderers[i], slots[i], bounds, *response), nullptr);
  }
  auto sorted = [&] {
    for (size_t i = 1; i < manager->instances.size; ++i) {
      // std::less orders pointers to unrelated objects, which the plain operator does not promise.
      // The test is strict, so an instance listed twice fails as well.
      if (!std::less<const ResponseInstance*>()(manager->instances.data[i - 1], manager->instances.data[i])) return false;
    }
    return true;
  };
  EXPECT_EQ(manager->instances.size, 7u);
  EXPECT_TRUE(sorted());
  // Takes one out of the middle, where filling the gap with the last entry could break the order.
  // The slot is cleared by hand so the loop at the end does not release it again.
  manager->ReleaseInstance(slots[3]);
  slots[3] = nullptr;
  manager->ReleaseInstance(nullptr);
  EXPECT_EQ(manager->instances.size, 6u);
  EXPECT_TRUE(sorted());

  // Counted after the instances exist, so creating them is left out and only the two updates are
  // measured.
  const size_t before = GetEngineAllocationCount();
  manager->UpdateFrame(1.0f);
  manager->UpdateFrame(2.0f);
  EXPECT_EQ(GetEngineAllocationCount(), before);
  // Shows that the updates did move an instance's phases; otherwise a count without allocations
  // would prove little.
  EXPECT_NE(slots[0]->record.phases[0], 0.0f);
  for (ResponseInstance*& slot : slots) {
    manager->ReleaseInstance(slot);
    slot = nullptr;
  }
  EXPECT_EQ(manager->instances.size, 0u);
}

TEST_F(VegetationResponseManagerTest, HookFortyNineRunsTheFrameUpdateAtTheClocksTime) {
  ASSERT_EQ(GetFrameHook(kVegetationResponseFrameHookSlot), &UpdateVegetationResponses);
  // 2.25 is exact in both float and double, so the manager's float time and the record's double
  // time can be compared for equality.
  clock->current.time = 2.25;
  GetFrameHook(kVegetationResponseFrameHookSlot)();
  EXPECT_EQ(manager->frameTime, 2.25f);
  EXPECT_EQ(response->record.lastUpdateTime, 2.25);
  TearDownVegetationResponses();
  EXPECT_EQ(GetFrameHook(kVegetationResponseFrameHookSlot), nullptr);
  UpdateVegetationResponses();  // without a manager: nothing
  // Sets the manager up again because the fixture's TearDown tears it down once more.
  SetUpVegetationResponses();
}

}  // namespace
