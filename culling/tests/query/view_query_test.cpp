#include "culling/query/view_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "culling/data/visibility_block_writer.h"
#include "culling/module/culling_kit_module.h"
#include "culling/tests/support/loaded_block.h"
#include "culling/tests/support/query_layouts.h"

namespace {

// Column-major world to clip: looking along +x from (eyeX, 5, 5), 90 degrees, near 0.1.
void LookAlongX(float eyeX, CullingParameters* parameters) {
  const float rows[16] = {0, 1, 0, -5, 0, 0, 1, -5, 1, 0, 0, -eyeX - 0.1f, 1, 0, 0, -eyeX};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) parameters->worldToClip.m[c * 4 + r] = rows[r * 4 + c];
  }
  parameters->position = Float3{eyeX, 5, 5};
}

// The view of LookAlongX(2) as a view description.
ViewDescription ViewAlongXFromTwo() {
  ViewDescription description;
  description.Reset();
  const float rows[16] = {0, 1, 0, -5, 0, 0, 1, -5, 1, 0, 0, -2.1f, 1, 0, 0, -2};
  const float eye[3] = {2, 5, 5};
  description.SetTransform(rows, eye, 0, 1);
  return description;
}

struct Query {
  explicit Query(const BlockWriterLayout& layout) : loaded(layout) {
    std::memset(&parameters, 0, sizeof(parameters));
    parameters.planeCount = 6;
    parameters.kitDataSet = loaded.block;
    LookAlongX(2.0f, &parameters);
    context = CreateQueryContext(loaded.block, nullptr, kMemoryTagFrame);
  }
  ~Query() { DestroyQueryContext(context, 1, kMemoryTagFrame); }
  uint8_t Ask(int32_t jobIndex = 0, int32_t jobCount = 1) {
    return kit.QueryCameraVisibility(context, parameters, 0, jobIndex, jobCount);
  }
  std::vector<uint32_t> Objects() const {
    std::vector<uint32_t> v(context->objects->indices, context->objects->indices + IndexListCount(context->objects));
    std::sort(v.begin(), v.end());
    return v;
  }
  LoadedVisibilityBlock loaded;
  CullingParameters parameters;
  VisibilityQueryContext* context;
  CullingKitInterface kit;
};

TEST(ViewQueryTest, AClosedPortalHidesTheObjectsBehindIt) {
  const BlockWriterLayout layout = GatedPairLayout();
  struct Case {
    const char* name;
    bool bound;
    uint32_t bits;
    std::vector<uint32_t> objects;
  } cases[] = {
      {"closed", true, 0u, ConsecutiveIndices(0, 6)},
      {"open", true, 1u, ConsecutiveIndices(0, 12)},
      {"no bits", false, 0u, ConsecutiveIndices(0, 12)},
  };
  for (const Case& c : cases) {
    Query q(layout);
    q.parameters.portalStateBits = c.bound ? &c.bits : nullptr;
    EXPECT_EQ(q.Ask(), 0) << c.name;
    EXPECT_EQ(q.Objects(), c.objects) << c.name;  // sorted and compared whole: each index once
    EXPECT_EQ(q.context->objects->count, c.objects.size()) << c.name;
    EXPECT_EQ(q.context->buffer->valid, 1) << c.name;
  }
}

TEST(ViewQueryTest, StatusCodes) {
  const BlockWriterLayout layout = GatedPairLayout();
  Query q(layout);
  const ViewDescription description = ViewAlongXFromTwo();
  struct Case {
    int32_t index, count, columns, status;
  } cases[] = {{0, 0, 0, 3}, {0, 17, 0, 3}, {2, 2, 0, 3}, {0, 4, 5, 3}, {0, 6, 4, 3}, {-1, 1, 0, 3}, {0, 1, 0, 0},
               {5, 6, 2, 0}, {0, 16, 4, 0}};
  for (const Case& c : cases) {
    QueryWorkArea* area = CreateWorkArea(q.loaded.block, nullptr, nullptr);
    EXPECT_EQ(RunViewQuery(area, 0, q.context, &description, 0.0f, 1.0f, c.index, c.count, c.columns), c.status)
        << c.index << " " << c.count << " " << c.columns;
    DestroyWorkArea(area);
  }
  // Through the interface (columns chosen by the query).
  EXPECT_EQ(q.Ask(0, 0), 0);
  EXPECT_EQ(q.Ask(0, 17), 0);
  EXPECT_EQ(q.Ask(3, 3), 0);
  EXPECT_EQ(q.Ask(5, 6), 0);
  // A transform never set: a scaled identity.
  for (int k = 0; k < 16; ++k) q.parameters.worldToClip.m[k] = (k % 5 == 0) ? 2.0f : 0.0f;
  EXPECT_EQ(q.Ask(), 0);
  QueryWorkArea* area = CreateWorkArea(q.loaded.block, nullptr, nullptr);
  ViewDescription identity;
  identity.Reset();
  EXPECT_EQ(RunViewQuery(area, 0, q.context, &identity, 0.0f, 1.0f, 0, 1, 0), kCullingStatusInvalidRequest);
  // The output buffer given as input too.
  q.context->previousBuffer = q.context->buffer;
  EXPECT_EQ(RunViewQuery(area, 0, q.context, &description, 0.0f, 1.0f, 0, 1, 0), kCullingStatusInvalidRequest);
  q.context->previousBuffer = nullptr;
  // The ray-cast mode runs for a perspective view.
  EXPECT_EQ(RunViewQuery(area, kViewQueryRayCast, q.context, &description, 0.0f, 1.0f, 0, 1, 0), kCullingStatusOk);
  DestroyWorkArea(area);
  // An eye outside the world box: outside the data, and the only true answer.
  LookAlongX(-5.0f, &q.parameters);
  EXPECT_EQ(q.Ask(), 1);
}

TEST(ViewQueryTest, ABlockOfAnotherVersionIsNoData) {
  Query q(GatedPairLayout());
  uint32_t word;
  std::memcpy(&word, q.loaded.block, 4);
  const uint32_t patched = (word & 0xFFFF0000u) | 17u;
  std::memcpy(reinterpret_cast<uint8_t*>(q.loaded.block), &patched, 4);
  QueryWorkArea* area = CreateWorkArea(q.loaded.block, nullptr, nullptr);
  const ViewDescription description = ViewAlongXFromTwo();
  EXPECT_EQ(RunViewQuery(area, 0, q.context, &description, 0.0f, 1.0f, 0, 1, 0), kCullingStatusNoData);
  DestroyWorkArea(area);
  EXPECT_EQ(q.Ask(), 0);
  std::memcpy(reinterpret_cast<uint8_t*>(q.loaded.block), &word, 4);
}

TEST(ViewQueryTest, AFullVisibleListStoresWhatFitsAndCountsTheRest) {
  Query q(GatedPairLayout());
  std::vector<uint32_t> store(10, 0xFFFFFFFFu);
  VisibleIndexList small{store.data(), 0, 10};
  VisibleIndexList* own = q.context->objects;
  q.context->objects = &small;
  QueryWorkArea* area = CreateWorkArea(q.loaded.block, nullptr, nullptr);
  const ViewDescription description = ViewAlongXFromTwo();
  EXPECT_EQ(RunViewQuery(area, kViewQueryNearPlaneStart, q.context, &description, 0.0f, 1.0f, 0, 1, 0),
            kCullingStatusOutOfScratch);
  DestroyWorkArea(area);
  EXPECT_EQ(q.Ask(), 0);  // status 2 answers false; the partial result stays
  EXPECT_EQ(small.count, 12u);
  EXPECT_EQ(std::count(store.begin(), store.end(), 0xFFFFFFFFu), 0);
  q.context->objects = own;
}

}  // namespace

namespace {

TEST(ViewQueryTest, SixJobsTogetherSeeWhatOneJobSees) {
  const BlockWriterLayout layout = GatedPairLayout();
  Query whole(layout);
  ASSERT_EQ(whole.Ask(), 0);
  const std::vector<uint32_t> expected = whole.Objects();
  std::vector<uint32_t> joined;
  for (int32_t job = 0; job < 6; ++job) {
    Query part(layout);
    ASSERT_EQ(part.Ask(job, 6), 0) << job;
    const std::vector<uint32_t> seen = part.Objects();
    joined.insert(joined.end(), seen.begin(), seen.end());
  }
  std::sort(joined.begin(), joined.end());
  joined.erase(std::unique(joined.begin(), joined.end()), joined.end());
  EXPECT_EQ(joined, expected);
  EXPECT_EQ(expected, ConsecutiveIndices(0, 12));
}

}  // namespace

namespace {

// The layout of the depth test: cell B leaves the data through its far face.
BlockWriterLayout LeavingLayout() {
  BlockWriterLayout layout = GatedPairLayout();
  BlockWriterConnection out{};
  out.leavesData = true;
  out.targetPositive = true;
  out.position = 65535;
  out.upper1 = out.upper2 = 65535;
  BlockWriterTile& tile = layout.tiles[0];
  tile.connections.push_back(out);
  tile.descriptors[1].firstConnection = 1;
  tile.descriptors[1].connectionCount = 1;
  return layout;
}

TEST(ViewQueryTest, TheDepthRasterIsOneWhereTheViewLeavesTheData) {
  const BlockWriterLayout layout = LeavingLayout();
  for (const uint32_t bits : {0u, 1u}) {
    Query q(layout);
    q.parameters.portalStateBits = &bits;
    ASSERT_EQ(q.Ask(), 0);
    const OcclusionBuffer& buffer = *q.context->buffer;
    ASSERT_EQ(buffer.depth, buffer.raster);
    float largest = 0.0f;
    int32_t ones = 0;
    for (float value : buffer.raster) {
      largest = std::max(largest, value);
      ones += value == 1.0f ? 1 : 0;
    }
    EXPECT_EQ(buffer.farthestOpenDepth, largest) << bits;
    // The far face at x = 20 seen from x = 2: clip x within +-5 / 18 of the centre.
    const size_t centre = DepthRaster::PixelIndex(32, 32);
    if (bits == 0) {
      EXPECT_EQ(ones, 0);
      EXPECT_GT(largest, 0.0f);
    } else {
      EXPECT_EQ(buffer.raster[centre], 1.0f);
      EXPECT_EQ(largest, 1.0f);
      EXPECT_LT(buffer.raster[DepthRaster::PixelIndex(32, 2)], 1.0f);
    }
  }
}

}  // namespace

namespace {

TEST(ViewQueryTest, OnlyTheCandidatesAreTested) {
  Query q(GatedPairLayout());
  const uint32_t open = 1;
  q.parameters.portalStateBits = &open;
  // Index 100 is beyond the block's objects; 9 lies past the list's count.
  uint32_t listed[4] = {3, 7, 100, 9};
  const VisibleIndexList candidates{listed, 3, 4};
  q.context->candidates = &candidates;
  EXPECT_EQ(q.Ask(), 0);
  EXPECT_EQ(q.Objects(), (std::vector<uint32_t>{3, 7}));
  q.context->candidates = nullptr;
}

TEST(ViewQueryTest, AnEarlierRasterKeepsTheNearerDepth) {
  const BlockWriterLayout layout = LeavingLayout();
  const uint32_t closed = 0, open = 1;
  Query withClosed(layout), withOpen(layout);
  withClosed.parameters.portalStateBits = &closed;
  withOpen.parameters.portalStateBits = &open;
  ASSERT_EQ(withClosed.Ask(), 0);
  ASSERT_EQ(withOpen.Ask(), 0);
  const OcclusionBuffer& c = *withClosed.context->buffer;
  const OcclusionBuffer& o = *withOpen.context->buffer;
  ASSERT_EQ(o.farthestOpenDepth, 1.0f);
  ASSERT_LT(c.farthestOpenDepth, 1.0f);
  // Either view's own raster folded with the other's: the smaller value per pixel, the larger of
  // the farthest depths.
  for (const bool ownOpen : {true, false}) {
    Query folded(layout);
    folded.parameters.portalStateBits = ownOpen ? &open : &closed;
    folded.context->previousBuffer = ownOpen ? withClosed.context->buffer : withOpen.context->buffer;
    ASSERT_EQ(folded.Ask(), 0);
    const OcclusionBuffer& f = *folded.context->buffer;
    int32_t mismatches = 0;
    for (int32_t p = 0; p < kOcclusionRasterPixels; ++p) mismatches += f.raster[p] == std::min(c.raster[p], o.raster[p]) ? 0 : 1;
    EXPECT_EQ(mismatches, 0) << ownOpen;
    EXPECT_EQ(f.farthestOpenDepth, 1.0f) << ownOpen;
    folded.context->previousBuffer = nullptr;
  }
}

}  // namespace
