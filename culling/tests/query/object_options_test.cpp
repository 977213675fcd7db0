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
  int32_t startObject = -1;
  bool boxRegion = false;  // start from a box around the whole data rather than from the eye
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
    StartRegion box{};
    box.kind = StartRegionKind::kBox;
    box.min[0] = box.min[1] = box.min[2] = 0.5f;
    box.max[0] = 19.5f;
    box.max[1] = box.max[2] = 9.5f;
    status = traversal.Run(&culler, nullptr, settings.boxRegion ? &box : nullptr, nullptr, settings.startObject);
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

TEST(ObjectOptionsTest, TheStartSearchByObjectStartsInTheCellThatListsIt) {
  const BlockWriterLayout layout = GatedPairLayout();
  struct Case {
    const char* name;
    int32_t startObject;
    bool boxRegion;
    int32_t status;
    std::vector<uint32_t> objects;
  } cases[] = {
      {"by position", -1, false, 0, ConsecutiveIndices(0, 12)},
      {"an object of the eye's cell", 2, false, 0, ConsecutiveIndices(0, 12)},
      // The cell that lists the object must also touch the region: the eye's point misses cell B.
      {"an object of a cell the region misses", 8, false, 5, {}},
      // Cell B lists object 8: the flood starts there, and cell A behind it stays unvisited.
      {"an object of the next cell", 8, true, 0, ConsecutiveIndices(6, 12)},
      {"an object of the first cell", 2, true, 0, ConsecutiveIndices(0, 12)},
      // No cell lists it: the single tile's root slot stays empty.
      {"an object no cell lists", 40, true, 5, {}},
  };
  for (const Case& c : cases) {
    Settings settings;
    settings.directionTables = false;
    settings.startObject = c.startObject;
    settings.boxRegion = c.boxRegion;
    Flood flood(layout, settings);
    EXPECT_EQ(flood.status, c.status) << c.name;
    EXPECT_EQ(flood.Objects(), c.objects) << c.name;
  }
}

// The camera query in either mode over one scene: the objects it lists with their squared distances.
std::vector<std::pair<uint32_t, float>> QueryObjects(const LoadedVisibilityBlock& loaded, uint32_t flags,
                                                     const RegionOptions* options) {
  VisibilityQueryContext* context = CreateQueryContext(loaded.block, nullptr, kMemoryTagFrame);
  std::vector<float> distances(64, -1.0f);
  context->objectDistances = distances.data();
  ViewDescription description;
  description.Reset();
  const float rows[16] = {0, 1, 0, -5, 0, 0, 1, -5, 1, 0, 0, -2.1f, 1, 0, 0, -2};
  const float eye[3] = {2, 5, 5};
  description.SetTransform(rows, eye, 0, 1);
  QueryWorkArea* area = CreateWorkArea(loaded.block, nullptr, nullptr);
  EXPECT_EQ(RunViewQuery(area, flags, context, &description, 0.0f, 1.0f, 0, 1, 0, options), 0);
  DestroyWorkArea(area);
  std::vector<std::pair<uint32_t, float>> listed;
  for (uint32_t k = 0; k < IndexListCount(context->objects); ++k) {
    listed.emplace_back(context->objects->indices[k], distances[k]);
  }
  std::sort(listed.begin(), listed.end());
  DestroyQueryContext(context, 1, kMemoryTagFrame);
  return listed;
}

TEST(ObjectOptionsTest, RayCastAndCellModesCullTheSameObjectsAtTheSameDistances) {
  BlockWriterLayout layout = GatedPairLayout();
  layout.distanceBands = true;
  for (BlockWriterObject& object : layout.objects) object.maxDistanceSquared = 400.0f;  // 20 units
  LoadedVisibilityBlock loaded(layout);
  RegionOptions none;
  // Cell B's objects are about 14 away: 196 x 1.5 = 294 keeps them, 196 x 1.5^2 = 441 does not.
  RegionOptions factor;
  factor.distanceFactor = 1.5f;
  RegionOptions nearer;
  nearer.distanceFactor = 0.8f;
  RegionOptions reference;
  reference.useReferencePoint = 1;
  reference.referencePoint[0] = 30.0f;  // 24 from cell A's objects, 14 from cell B's
  reference.referencePoint[1] = reference.referencePoint[2] = 5.0f;
  struct Case {
    const char* name;
    const RegionOptions* options;
    std::vector<uint32_t> objects;
  } cases[] = {
      {"no options", nullptr, ConsecutiveIndices(0, 12)},
      {"default options", &none, ConsecutiveIndices(0, 12)},
      {"squared factor", &factor, ConsecutiveIndices(0, 6)},
      {"factor below one", &nearer, ConsecutiveIndices(0, 12)},
      {"reference point", &reference, ConsecutiveIndices(6, 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cells = QueryObjects(loaded, 0, c.options);
    const auto rays = QueryObjects(loaded, kViewQueryRayCast, c.options);
    std::vector<uint32_t> listed;
    for (const auto& [object, distance] : cells) listed.push_back(object);
    EXPECT_EQ(listed, c.objects);
    ASSERT_EQ(rays.size(), cells.size());
    for (size_t k = 0; k < cells.size(); ++k) {
      EXPECT_EQ(rays[k].first, cells[k].first);
      EXPECT_FLOAT_EQ(rays[k].second, cells[k].second) << cells[k].first;
    }
  }
}

}  // namespace
