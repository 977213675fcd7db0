// The merge of job contexts and the occlusion-buffer fold, on contexts of a small block filled by
// hand.
#include "culling/query/query_merge.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "culling/query/masks/coverage_mask.h"
#include "culling/tests/support/loaded_block.h"
#include "culling/tests/support/query_layouts.h"

namespace {

// Stands in for a set of finished jobs: one loaded block, one query context for each job and the
// caller's output. The contexts are destroyed in the destructor's body, before the members go, so
// the block outlives them.
struct Contexts {
  explicit Contexts(int32_t count) : loaded(Layout()) {
    for (int32_t k = 0; k < count; ++k) contexts.push_back(CreateQueryContext(loaded.block, nullptr, kMemoryTagFrame));
    // Copies the list's header and not its indices, so the output shares the first context's
    // array. A merge into that context therefore shows in the output once the count is updated.
    output.lists[0] = *contexts[0]->objects;
  }
  ~Contexts() {
    for (VisibilityQueryContext* c : contexts) DestroyQueryContext(c, 1, kMemoryTagFrame);
  }
  static BlockWriterLayout Layout() {
    BlockWriterLayout layout = GatedPairLayout();
    // Six cells make the numbers 0 to 5 valid and give the cell lists room for them; the merge
    // test below uses cell 5.
    layout.cells.resize(6);
    return layout;
  }
  static void Set(VisibleIndexList* list, const std::vector<uint32_t>& values) {
    // Storing stops at the capacity but the count takes the full size, so a list can claim more
    // than it holds, as a real one may.
    for (size_t k = 0; k < values.size() && k < list->capacity; ++k) list->indices[k] = values[k];
    list->count = static_cast<uint32_t>(values.size());
  }
  static std::vector<uint32_t> Get(const VisibleIndexList& list) {
    // Reads the raw count without a clamp, so it is only for lists whose count fits their
    // capacity.
    return std::vector<uint32_t>(list.indices, list.indices + list.count);
  }
  void Merge() { MergeJobQueryContexts(&output, loaded.block, contexts.data(), static_cast<int32_t>(contexts.size())); }

  LoadedVisibilityBlock loaded;
  std::vector<VisibilityQueryContext*> contexts;
  CullingVisibleLists output{};
};

TEST(QueryMergeTest, ObjectsAndCellsAppearOnceInFirstAppearanceOrder) {
  Contexts c(3);
  Contexts::Set(c.contexts[0]->objects, {2, 7});
  Contexts::Set(c.contexts[1]->objects, {7, 9, 2, 4});
  Contexts::Set(c.contexts[2]->objects, {4, 11, 7, 0});
  Contexts::Set(c.contexts[0]->cells, {3});
  Contexts::Set(c.contexts[1]->cells, {1, 3});
  Contexts::Set(c.contexts[2]->cells, {3, 5, 1});
  c.Merge();
  // The first context gives 2 and 7, the second adds 9 and 4, and the third adds 11 and 0. Object
  // 0 comes last to show that it counts as an ordinary index and not as an empty entry.
  const std::vector<uint32_t> objects{2, 7, 9, 4, 11, 0};
  EXPECT_EQ(Contexts::Get(c.output.lists[0]), objects);
  // The first context is the merge's target as well as a source, so its own list ends up merged
  // too.
  EXPECT_EQ(Contexts::Get(*c.contexts[0]->objects), objects);
  EXPECT_EQ(Contexts::Get(*c.contexts[0]->cells), (std::vector<uint32_t>{3, 1, 5}));
}

TEST(QueryMergeTest, OneContextOnlySetsTheCount) {
  Contexts c(1);
  Contexts::Set(c.contexts[0]->objects, {5, 3, 8});
  // A stale count that the merge has to overwrite even though there is nothing to join.
  c.output.lists[0].count = 99;
  c.Merge();
  EXPECT_EQ(c.output.lists[0].count, 3u);
  // A list that counted past its capacity gives the capacity.
  c.contexts[0]->objects->count = 40;
  c.Merge();
  EXPECT_EQ(c.output.lists[0].count, c.contexts[0]->objects->capacity);
}

// An occlusion buffer filled by hand. Pixels outside the rectangle are 0, the smallest value used,
// so taking the larger of two values there keeps the other buffer's. The farthest depth is passed
// in separately and is not derived from the pixels.
struct Raster {
  std::unique_ptr<OcclusionBuffer> buffer = std::make_unique<OcclusionBuffer>();
  Raster(bool valid, const int32_t (&rect)[4], float value, float farthest) {
    ResetOcclusionBuffer(buffer.get());
    buffer->valid = valid ? 1 : 0;
    SetViewRectangle(&buffer->view, rect);
    buffer->farthestOpenDepth = farthest;
    buffer->depth = buffer->raster;
    for (int32_t y = 0; y < 64; ++y) {
      for (int32_t x = 0; x < 64; ++x) {
        // The rectangle is half open: column 32 belongs to {32, 0, 64, 64} and not to {0, 0, 32,
        // 64}. The pattern adds less than 0.065 in total, so values starting at 0.3 never reach
        // those starting at 0.6.
        const bool inside = x >= rect[0] && x < rect[2] && y >= rect[1] && y < rect[3];
        // A pattern per pixel, so a fold that mixes up pixels shows.
        buffer->raster[DepthRaster::PixelIndex(x, y)] = inside ? value + 0.001f * static_cast<float>(x + 64 * y) / 64.0f : 0.0f;
      }
    }
  }
  float At(int32_t x, int32_t y) const { return buffer->raster[DepthRaster::PixelIndex(x, y)]; }
};

TEST(QueryMergeTest, FoldingInvalidBuffers) {
  const int32_t left[4] = {0, 0, 32, 64}, right[4] = {32, 0, 64, 64};
  Raster target(true, left, 0.5f, 0.5f);
  Raster invalid(false, right, 0.9f, 0.9f);
  FoldOcclusionBuffer(target.buffer.get(), invalid.buffer.get());
  EXPECT_EQ(target.buffer->farthestOpenDepth, 0.5f);
  EXPECT_EQ(target.buffer->view.rectangle[2], 32);
  // Pixel (40, 3) lies in the invalid buffer's rectangle and holds about 0.9 there, so any merging
  // of it would show here.
  EXPECT_EQ(target.At(40, 3), 0.0f);

  // Into an invalid buffer: a copy, raster included, into the target's own raster area.
  Raster empty(false, left, 0.0f, 0.0f);
  // Cleared so the fold has to set the pointer itself. Copying the source's pointer would leave
  // this buffer reading a raster owned by another.
  empty.buffer->depth = nullptr;
  FoldOcclusionBuffer(empty.buffer.get(), target.buffer.get());
  EXPECT_EQ(empty.buffer->valid, 1);
  EXPECT_EQ(empty.buffer->depth, empty.buffer->raster);
  EXPECT_EQ(empty.buffer->farthestOpenDepth, 0.5f);
  EXPECT_EQ(empty.buffer->view.rectangle[2], 32);
  for (int32_t k = 0; k < kOcclusionRasterPixels; ++k) ASSERT_EQ(empty.buffer->raster[k], target.buffer->raster[k]) << k;
}

TEST(QueryMergeTest, FoldingTwoJobsKeepsTheLargerValueOverTheUnion) {
  struct Case {
    int32_t a[4], b[4];
  } cases[] = {{{0, 0, 32, 64}, {32, 0, 64, 64}},   // two half screens
               {{0, 0, 32, 32}, {36, 8, 60, 24}},   // an odd number of tile columns
               {{16, 16, 48, 48}, {0, 0, 64, 64}}};  // the source covers the target
  for (const Case& c : cases) {
    Raster target(true, c.a, 0.3f, 0.3f);
    Raster source(true, c.b, 0.6f, 0.6f);
    // The fold changes its target in place, so an identical buffer keeps the values from before
    // for the comparison.
    Raster before(true, c.a, 0.3f, 0.3f);
    FoldOcclusionBuffer(target.buffer.get(), source.buffer.get());
    EXPECT_EQ(target.buffer->farthestOpenDepth, 0.6f);
    // In the second case the union is {0, 0, 60, 32}. Its columns 32 to 35 belong to neither
    // rectangle, and those pixels stay 0.
    const int32_t joined[4] = {std::min(c.a[0], c.b[0]), std::min(c.a[1], c.b[1]), std::max(c.a[2], c.b[2]),
                               std::max(c.a[3], c.b[3])};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(target.buffer->view.rectangle[k], joined[k]);
    // The region of the union: the side planes of a view state built for it.
    ViewState expected = before.buffer->view;
    SetViewRectangle(&expected, joined);
    for (int p = 2; p < 6; ++p) {
      // Exact equality holds only if the fold gets its planes by the same arithmetic as
      // SetViewRectangle, so a change to one has to be matched in the other.
      for (int k = 0; k < 4; ++k) EXPECT_EQ(target.buffer->view.planes[p][k], expected.planes[p][k]);
    }
    for (int32_t y = 0; y < 64; ++y) {
      for (int32_t x = 0; x < 64; ++x) {
        // The larger value is one of the two inputs unchanged, so no tolerance is needed. The loop
        // covers the whole raster and so also catches writes outside the union.
        ASSERT_EQ(target.At(x, y), std::max(before.At(x, y), source.At(x, y))) << x << " " << y;
      }
    }
  }
}

}  // namespace
