/*
 * Runs one camera query from view description to filled outputs. RunViewQuery opens the scratch,
 * checks the request, builds the view state and binds the caller's result through ResultWriter,
 * then takes either the ray cast or the cell traversal with its object culler. Both paths end with
 * Finish, which turns list overflow into a status, and with the optional depth drawing. The
 * scratch status is shared by all steps, and every return goes through close, which reads it
 * before the scratch ends.
 */
#include "culling/query/view_query.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "culling/query/cell_traversal.h"
#include "culling/query/query_debug_drawing.h"
#include "culling/query/ray_traversal.h"

bool ResultWriter::Bind(QueryScratch* scratchIn, VisibilityQueryContext* contextIn, const ViewState* view) {
  scratch = scratchIn;
  context = contextIn;
  outputs = CellObjectOutputs{};
  // Without a context the query still runs, with all outputs left empty.
  if (context == nullptr) return true;
  // The previous buffer is read as input depth while the current one is written, so they may not
  // be the same.
  if (context->previousBuffer != nullptr && context->previousBuffer == context->buffer) {
    scratch->status = kCullingStatusInvalidRequest;
    return false;
  }
  const VisibilityDataBlock* block = scratch->header->block;
  const uint32_t objectCount = static_cast<uint32_t>(GetBlockStaticObjectCount(block) > 0 ? GetBlockStaticObjectCount(block) : 0);
  outputs.objects = context->objects;
  outputs.cells = context->cells;
  outputs.objectBits = context->objectBits;
  outputs.objectDistances = context->objectDistances;
  outputs.objectAreas = context->objectAreas;
  outputs.candidates = context->candidates;
  // Rounded up to whole 32-bit words: 33 objects clear 2 words, 8 bytes.
  if (outputs.objectBits != nullptr) std::memset(outputs.objectBits, 0, (objectCount + 31) / 32 * 4);
  if (outputs.objects != nullptr) outputs.objects->count = 0;
  if (outputs.cells != nullptr) outputs.cells->count = 0;
  if (OcclusionBuffer* buffer = context->buffer) {
    // The buffer is marked valid before anything has been drawn into it, so its flag alone does
    // not tell whether the query ended well.
    buffer->valid = 1;
    buffer->view = *view;
    buffer->depth = buffer->raster;
    buffer->farthestOpenDepth = 0.0f;
    outputs.depth = DepthRasterBinding{buffer->raster, &buffer->farthestOpenDepth};
  }
  if (OcclusionBuffer* input = context->previousBuffer; input != nullptr && input->valid != 0 && input->depth != nullptr) {
    outputs.inputDepth = DepthRasterBinding{input->depth, &input->farthestOpenDepth};
  }
  return true;
}

void ResultWriter::Finish() {
  if (scratch == nullptr) return;
  // A count above the capacity is how a full list shows itself. An earlier error is kept, since
  // overflow replaces only an OK status.
  const bool overflow = (outputs.objects != nullptr && outputs.objects->count > outputs.objects->capacity) ||
                        (outputs.cells != nullptr && outputs.cells->count > outputs.cells->capacity);
  if (overflow && scratch->status == kCullingStatusOk) scratch->status = kCullingStatusOutOfScratch;
}

namespace {

bool JobSplitValid(int32_t jobIndex, int32_t jobCount, int32_t jobColumns) {
  if (jobCount < 1 || jobCount > kViewQueryMaxJobs || jobIndex < 0 || jobIndex >= jobCount) return false;
  if (jobColumns < 0 || jobColumns > 4) return false;
  // Zero columns leaves the grid unspecified. Otherwise the jobs must fill a grid of at most 4 by
  // 4: 8 jobs in 4 columns make 2 rows, while 8 jobs in 1 column would need 8 rows and fail.
  return jobColumns == 0 || (jobCount % jobColumns == 0 && jobCount / jobColumns <= 4);
}

// A scaled identity in the upper 3 x 3: the transform was never set.
bool TransformNeverSet(const ViewDescription& d) {
  if (d.secondTransformPresent != 0) return false;
  const float* m = d.transform;
  for (int32_t r = 0; r < 3; ++r) {
    for (int32_t c = 0; c < 3; ++c) {
      if (r != c && m[r * 4 + c] != 0.0f) return false;
    }
  }
  // An all-zero matrix passes this test too. The other elements are not looked at, so an
  // unrotated, evenly scaled view counts as never set even if it has a translation.
  return m[0] == m[5] && m[5] == m[10];
}

}  // namespace

float ViewQueryDistanceScale(const VisibilityDataBlock* block, float distanceScale, const RegionOptions* options) {
  if (options != nullptr && options->useReferencePoint != 0 && BlockTable(block, kBlockWordObjectBands) != nullptr) {
    return kViewQueryForeignReferenceDistanceScale;
  }
  // Factors of 1 or less, and NaN, count as 1, so the option can shorten the scale but not
  // lengthen it.
  const float factor = options != nullptr && options->distanceFactor > 1.0f ? options->distanceFactor : 1.0f;
  // The larger of the caller's and the block's scale wins: 1 and 2 with a factor of 4 give 2 / 4 =
  // 0.5.
  const float scale = std::max(distanceScale, BlockFloat(block, kBlockWordDistanceScale)) / factor;
  // Zero is the value with which TileWalker::Search skips its distance test, so an unusable scale
  // turns the limits off.
  return std::isfinite(scale) && scale > 0.0f ? scale : 0.0f;
}

int32_t RunViewQuery(QueryWorkArea* work, uint32_t flags, VisibilityQueryContext* result,
                     const ViewDescription* description, float expansion, float distanceScale, int32_t jobIndex,
                     int32_t jobCount, int32_t jobColumns, const RegionOptions* options) {
  QueryScratch scratch{};
  BeginQueryScratch(&scratch, work, flags);
  auto close = [&](int32_t status) {
    // An OK argument does not clear an error already in the scratch, so the later returns can pass
    // OK and still report what went wrong.
    if (status != kCullingStatusOk) scratch.status = status;
    const int32_t answer = scratch.status;
    EndQueryScratch(&scratch);
    return answer;
  };
  if (!WorkAreaBound(work)) return close(kCullingStatusNoData);
  if (!JobSplitValid(jobIndex, jobCount, jobColumns) || TransformNeverSet(*description)) {
    return close(kCullingStatusInvalidRequest);
  }
  ViewDescription copy = *description;
  ViewState view;
  ResetViewState(&view);
  const float grow[3] = {expansion, expansion, expansion};
  BuildViewState(&view, &copy, grow, jobIndex, jobCount, jobColumns);
  ResultWriter writer{};
  // Bind has already stored its own status, which close passes on.
  if (!writer.Bind(&scratch, result, &view)) return close(kCullingStatusOk);
  DrawViewFrustum(DebugSinkFor(&scratch, kQueryDrawFrustum), view);
  // The depth surface of a query that ended well and wrote an occlusion buffer.
  auto drawDepth = [&] {
    // Called after Finish, so a query whose lists overflowed draws no depth surface.
    if (scratch.status == kCullingStatusOk && result != nullptr && result->buffer != nullptr) {
      DrawDepthSurface(DebugSinkFor(&scratch, kQueryDrawRays), *result->buffer);
    }
  };
  if ((flags & kViewQueryRayCast) != 0) {
    // This path takes neither the start region nor distanceScale, and its claims are released
    // before close ends the scratch.
    RayTraversal rays(&scratch, view.eye, options, &view);
    rays.Run(&writer);
    rays.Release();
    writer.Finish();
    drawDepth();
    return close(kCullingStatusOk);
  }
  StartRegion region{};
  StartRegion* start = nullptr;
  // An orthographic view starts from the near plane even without the flag.
  if ((flags & kViewQueryNearPlaneStart) != 0 || view.orthographic != 0) {
    region.kind = StartRegionKind::kQuadrilateral;
    // Around the outline: left bottom, right bottom, right top, left top.
    const int32_t order[4] = {3, 1, 0, 2};
    for (int32_t k = 0; k < 4; ++k) FrustumCorner(&view, order[k], region.corners[k]);
    start = &region;
  }
  CellObjectCuller culler(&scratch, &view, writer.outputs);
  // The viewer's distance to the near plane lengthens the direction tables' distances when the
  // view starts from its near plane.
  float nearDistance = 0.0f;
  if (start != nullptr) {
    const float* n = view.planes[0];
    // The normal points into the view, so an eye behind the near plane gives a negative value:
    // -0.1 becomes a distance of 0.1. An eye on or past the plane gives 0.
    nearDistance = std::max(0.0f, -(n[0] * view.eye[0] + n[1] * view.eye[1] + n[2] * view.eye[2] + n[3]));
  }
  culler.Configure(options, (flags & kViewQueryNoDistanceTables) == 0, nearDistance);
  // Setting up the culler may already have failed; the traversal then does not start, but Finish
  // and close still run.
  if (scratch.status == kCullingStatusOk) {
    CellTraversal traversal(&scratch, &view, kViewQueryNodeCapacity,
                            ViewQueryDistanceScale(scratch.header->block, distanceScale, options));
    // A missing depth raster is passed as null, so the traversal is told that there is no depth to
    // write or no earlier depth to read.
    traversal.Run(&culler, writer.outputs.depth.raster != nullptr ? &writer.outputs.depth : nullptr, start,
                  writer.outputs.inputDepth.raster != nullptr ? &writer.outputs.inputDepth : nullptr);
    traversal.Release();
  }
  writer.Finish();
  drawDepth();
  return close(kCullingStatusOk);
}
