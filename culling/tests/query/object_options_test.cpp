// The object tests a camera query adds to the coverage test: the per-object direction tables, the
// minimum projected area, the reference point and distance factor of the distance spheres, and the
// start search's distance scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "culling/query/cell_objects.h"
#include "culling/query/query_work_area.h"
#include "culling/query/view_query.h"
#include "culling/tests/support/loaded_block.h"
#include "culling/tests/support/query_layouts.h"

namespace {

// Objects 0, 1 and 2 are hidden by static geometry from farther than three units along any
// direction; the others are unobstructed.
BlockWriterLayout DirectionLayout() {
  BlockWriterLayout layout = GatedPairLayout();
  AddDirectionTables(layout, 3, kThreeUnitsDistance);
  return layout;
}

struct Settings {
  float eyeX = 2.0f;
  bool directionTables = true;
  float nearDistance = 0.0f;
  float expansion = 0.0f;
  const RegionOptions* options = nullptr;
};

// One flood of the block from an eye at (eyeX, 5, 5) looking along +x, every portal open.
struct Flood {
  Flood(const BlockWriterLayout& layout, const Settings& settings) : loaded(layout) {
    QueryWorkArea* area = CreateWorkArea(loaded.block, nullptr, nullptr);
    QueryScratch scratch{};
    BeginQueryScratch(&scratch, area, kQueryFlagReportStatistics);
    ViewDescription description;
    description.Reset();
    const float x = settings.eyeX;
    const float rows[16] = {0, 1, 0, -5, 0, 0, 1, -5, 1, 0, 0, -x - 0.1f, 1, 0, 0, -x};
    const float eye[3] = {x, 5, 5};
    description.SetTransform(rows, eye, 0, 1);
    const float grow[3] = {settings.expansion, settings.expansion, settings.expansion};
    ViewState view;
    ResetViewState(&view);
    BuildViewState(&view, &description, settings.expansion > 0.0f ? grow : nullptr, 0, 1, 0);
    store.assign(16, 0);
    list = VisibleIndexList{store.data(), 0, 16};
    CellObjectOutputs outputs{&list, nullptr, nullptr, nullptr, nullptr, {nullptr, nullptr}, {nullptr, nullptr}};
    CellObjectCuller culler(&scratch, &view, outputs);
    culler.Configure(settings.options, settings.directionTables, settings.nearDistance);
    CellTraversal traversal(&scratch, &view);
    status = traversal.Run(&culler, nullptr);
    traversal.Release();
    std::memcpy(counters, scratch.statistics->counters, sizeof(counters));
    EndQueryScratch(&scratch);
    DestroyWorkArea(area);
  }
  std::vector<uint32_t> Objects() const {
    std::vector<uint32_t> v(store.begin(), store.begin() + list.count);
    std::sort(v.begin(), v.end());
    return v;
  }
  LoadedVisibilityBlock loaded;
  std::vector<uint32_t> store;
  VisibleIndexList list{};
  int32_t status = -1;
  int32_t counters[kQueryStatisticCount] = {};
};

TEST(ObjectOptionsTest, DirectionTablesHideObjectsSeenFromTooFar) {
  const BlockWriterLayout layout = DirectionLayout();
  struct Case {
    const char* name;
    Settings settings;
    std::vector<uint32_t> objects;
    int32_t hidden;  // counter 11
  } cases[] = {
      // From x = 2 the hidden objects' centres (x = 6.25) are 4.25 away along x.
      {"too far", {2.0f, true, 0.0f, 0.0f, nullptr}, ConsecutiveIndices(3, 12), 3},
      {"near enough", {4.0f, true, 0.0f, 0.0f, nullptr}, ConsecutiveIndices(0, 12), -1},
      {"tables off", {2.0f, false, 0.0f, 0.0f, nullptr}, ConsecutiveIndices(0, 12), -1},
      // The near plane's distance lengthens the baked distance to 5.
      {"near plane added", {2.0f, true, 2.0f, 0.0f, nullptr}, ConsecutiveIndices(0, 12), -1},
      {"grown boxes", {2.0f, true, 0.0f, 0.01f, nullptr}, ConsecutiveIndices(0, 12), -1},
  };
  for (const Case& c : cases) {
    Flood flood(layout, c.settings);
    EXPECT_EQ(flood.status, 0) << c.name;
    EXPECT_EQ(flood.Objects(), c.objects) << c.name;
    EXPECT_EQ(flood.counters[11], c.hidden) << c.name;
  }
  // Without the block's flag the tables are not read.
  BlockWriterLayout unflagged = layout;
  unflagged.flags = 0;
  EXPECT_EQ(Flood(unflagged, Settings{}).Objects(), ConsecutiveIndices(0, 12));
}

TEST(ObjectOptionsTest, TheCameraQueryReadsTheTablesUnlessFlag8) {
  LoadedVisibilityBlock loaded(DirectionLayout());
  VisibilityQueryContext* context = CreateQueryContext(loaded.block, nullptr, kMemoryTagFrame);
  ViewDescription description;
  description.Reset();
  const float rows[16] = {0, 1, 0, -5, 0, 0, 1, -5, 1, 0, 0, -2.1f, 1, 0, 0, -2};
  const float eye[3] = {2, 5, 5};
  description.SetTransform(rows, eye, 0, 1);
  for (const uint32_t flags : {kViewQueryNearPlaneStart, kViewQueryNearPlaneStart | kViewQueryNoDistanceTables}) {
    QueryWorkArea* area = CreateWorkArea(loaded.block, nullptr, nullptr);
    EXPECT_EQ(RunViewQuery(area, flags, context, &description, 0.0f, kViewQueryDistanceScale, 0, 1, 0), 0);
    DestroyWorkArea(area);
    EXPECT_EQ(context->objects->count, (flags & kViewQueryNoDistanceTables) != 0 ? 12u : 9u) << flags;
  }
  DestroyQueryContext(context, 1, kMemoryTagFrame);
}

TEST(ObjectOptionsTest, MinimumAreaReferencePointAndDistanceFactor) {
  BlockWriterLayout layout = GatedPairLayout();
  layout.distanceBands = true;
  for (BlockWriterObject& object : layout.objects) object.maxDistanceSquared = 400.0f;  // 20 units
  RegionOptions small;
  small.minimumArea = 1e9f;
  RegionOptions far;
  far.useReferencePoint = 1;
  far.referencePoint[0] = 1000.0f;
  far.referencePoint[1] = far.referencePoint[2] = 5.0f;
  RegionOptions doubled;
  doubled.distanceFactor = 2.0f;  // squared distances times 4: cell B's objects (about 14 away) leave the band
  struct Case {
    const char* name;
    const RegionOptions* options;
    std::vector<uint32_t> objects;
    int32_t counter, count;
  } cases[] = {
      {"no options", nullptr, ConsecutiveIndices(0, 12), 10, -1},
      {"too small", &small, {}, 12, 12},
      {"far reference point", &far, {}, 10, 12},
      {"distance factor", &doubled, ConsecutiveIndices(0, 6), 10, 6},
  };
  for (const Case& c : cases) {
    Settings settings;
    settings.options = c.options;
    Flood flood(layout, settings);
    EXPECT_EQ(flood.Objects(), c.objects) << c.name;
    EXPECT_EQ(flood.counters[c.counter], c.count) << c.name;
    // Each rejected object is decided: tested once although cells are culled in turn.
    EXPECT_EQ(flood.counters[7], 12) << c.name;
  }
}

TEST(ObjectOptionsTest, TheStartSearchDistanceScale) {
  BlockWriterLayout layout = GatedPairLayout();
  layout.distanceScale = 3.0f;
  LoadedVisibilityBlock loaded(layout);
  RegionOptions factor;
  factor.distanceFactor = 2.0f;
  RegionOptions below;
  below.distanceFactor = 0.5f;
  RegionOptions reference;
  reference.useReferencePoint = 1;
  EXPECT_EQ(ViewQueryDistanceScale(loaded.block, 1.0f, nullptr), 3.0f);
  EXPECT_EQ(ViewQueryDistanceScale(loaded.block, 6.0f, nullptr), 6.0f);
  EXPECT_EQ(ViewQueryDistanceScale(loaded.block, 1.0f, &factor), 1.5f);
  EXPECT_EQ(ViewQueryDistanceScale(loaded.block, 1.0f, &below), 3.0f);
  // Without distance spheres another reference point changes nothing; with them the limits are off.
  EXPECT_EQ(ViewQueryDistanceScale(loaded.block, 1.0f, &reference), 3.0f);
  layout.distanceBands = true;
  LoadedVisibilityBlock banded(layout);
  EXPECT_EQ(ViewQueryDistanceScale(banded.block, 1.0f, &reference), kViewQueryForeignReferenceDistanceScale);
}

}  // namespace
