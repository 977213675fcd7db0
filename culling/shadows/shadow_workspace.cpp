/*
 * Turns what a camera's occlusion pass found into the data that one light's caster culling reads.
 * PrepareShadowWorkspace makes a work area, resets the workspace and runs BuildShadowWorkspace,
 * which cuts the camera frustum at the shadow range, derives the caster planes, fits a light view
 * and projection, and then rasters receiver depths. The order matters: the caster planes read the
 * cut far plane, and the coverage writes go through the finished matrices[0]. Coverage texels and
 * the prepared, range and object-bit flags are raised here but not cleared, so a build needs a
 * freshly reset workspace. A build may end early with status 0, in which case preparing[0] stays
 * unset.
 */
#include "culling/shadows/shadow_workspace.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "culling/data/kit_constants.h"
#include "culling/data/visibility_data_block.h"
#include "culling/query/view_state.h"

namespace {

// Upper limit of splitCount, checked before splits[] is written; raising it requires that array to
// be at least as long.
constexpr int32_t kMaxSplitViews = 8;

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// out must not alias a or b, because components are stored while the inputs are still being read.
void Cross3(const float* a, const float* b, float* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

bool Normalise3(float* v) {
  const float length = std::sqrt(Dot3(v, v));
  // The negated comparison also catches a NaN length; on failure v keeps its old values.
  if (!(length > 0.0f) || !std::isfinite(length)) return false;
  for (int k = 0; k < 3; ++k) v[k] /= length;
  return true;
}

// The distance term is divided along with the normal, so the plane stays where it was: (0, 0, 2,
// 6) becomes (0, 0, 1, 3). A zero normal is left alone.
void NormalisePlane(float* plane) {
  const float length = std::sqrt(Dot3(plane, plane));
  if (length > 0.0f) {
    for (int k = 0; k < 4; ++k) plane[k] /= length;
  }
}

// x, y, z, w of m x (p, 1).
void Transform(const float* m, const float* p, float* out) {
  for (int r = 0; r < 4; ++r) out[r] = m[r * 4] * p[0] + m[r * 4 + 1] * p[1] + m[r * 4 + 2] * p[2] + m[r * 4 + 3];
}

// A clip point back to the world; false when it lies at infinity.
bool Unproject(const float* inverse, float x, float y, float z, float* world) {
  const float clip[3] = {x, y, z};
  float h[4];
  Transform(inverse, clip, h);
  if (!(std::fabs(h[3]) > 0.0f)) return false;
  for (int k = 0; k < 3; ++k) world[k] = h[k] / h[3];
  return std::isfinite(world[0]) && std::isfinite(world[1]) && std::isfinite(world[2]);
}

void Grow(float* lo, float* hi, const float* p) {
  for (int k = 0; k < 3; ++k) {
    lo[k] = std::min(lo[k], p[k]);
    hi[k] = std::max(hi[k], p[k]);
  }
}

// The bounds start inverted, so the first Grow sets both ends to its point.
void StartBounds(float* lo, float* hi) {
  for (int k = 0; k < 3; ++k) {
    lo[k] = kKitUnboundedExtent;
    hi[k] = -kKitUnboundedExtent;
  }
}

// Bit k of corner picks the high side of axis k: corner 5 (binary 101) is high x, low y, high z.
void Corner(const float* lo, const float* hi, int32_t corner, float* p) {
  for (int k = 0; k < 3; ++k) p[k] = (corner >> k & 1) != 0 ? hi[k] : lo[k];
}

// The plane of a frustum corner bit (bit 2: near 0 / far 1, bit 1: planes 2 / 3, bit 0: 4 / 5).
int32_t CornerPlane(int32_t corner, int32_t bit) {
  if (bit == 4) return (corner & 4) != 0 ? 1 : 0;
  if (bit == 2) return (corner & 2) != 0 ? 3 : 2;
  return (corner & 1) != 0 ? 5 : 4;
}

// The planes that bound every point whose shadow can fall into the camera's volume: the volume's
// planes that the light leaves through, and along its silhouette the planes that hold the light
// direction.
int32_t BuildCasterPlanes(const ViewState& camera, const float* d, float (*planes)[4]) {
  int32_t count = 0;
  bool facing[6];
  for (int32_t k = 0; k < 6; ++k) {
    // Going back against the light from a point inside such a plane only increases the distance to
    // it, so no caster of that point lies outside. With the opposite sign casters can lie beyond
    // the plane, so it is dropped.
    facing[k] = Dot3(camera.planes[k], d) < 0.0f;
    if (facing[k]) std::memcpy(planes[count++], camera.planes[k], sizeof(planes[0]));
  }
  float corners[8][3], centre[3] = {0, 0, 0};
  for (int32_t c = 0; c < 8; ++c) {
    FrustumCorner(&camera, c, corners[c]);
    // The mean of the eight corners lies inside the frustum and serves below to orient the
    // silhouette planes.
    for (int k = 0; k < 3; ++k) centre[k] += corners[c][k] * 0.125f;
  }
  for (int32_t a = 0; a < 8; ++a) {
    for (int32_t bit = 1; bit <= 4; bit <<= 1) {
      // Requiring the bit to be clear in a visits each of the 12 edges once, from its lower
      // corner. When the array is full further planes are skipped, which can only widen the
      // volume.
      if ((a & bit) != 0 || count >= kViewMaxPlanes) continue;
      const int32_t b = a | bit;
      int32_t adjacent[2], n = 0;
      for (int32_t other = 1; other <= 4; other <<= 1) {
        // The two bits that stay fixed along the edge name the planes meeting there: the edge from
        // corner 0 to corner 4 lies on planes 4 and 2.
        if (other != bit) adjacent[n++] = CornerPlane(a, other);
      }
      // An edge belongs to the silhouette only when exactly one of its two planes was kept.
      if (facing[adjacent[0]] == facing[adjacent[1]]) continue;
      const float edge[3] = {corners[b][0] - corners[a][0], corners[b][1] - corners[a][1], corners[b][2] - corners[a][2]};
      float normal[3];
      Cross3(edge, d, normal);
      // An edge parallel to the light gives a zero cross product and spans no plane with it.
      if (!Normalise3(normal)) continue;
      float w = -Dot3(normal, corners[a]);
      // The cross product's sign depends on the edge's direction, so the plane is flipped where
      // needed to keep the centre on its positive side.
      if (Dot3(normal, centre) + w < 0.0f) {
        for (float& v : normal) v = -v;
        w = -w;
      }
      planes[count][0] = normal[0];
      planes[count][1] = normal[1];
      planes[count][2] = normal[2];
      planes[count][3] = w;
      ++count;
    }
  }
  return count;
}

void WriteLightRectangle(ShadowWorkspace* workspace, const float* lo, const float* hi) {
  float a[3], b[3];
  // The far light depth b[2] is what gets stored, so the rectangle carries the box's farthest
  // point.
  ShadowLightBounds(workspace, lo, hi, a, b);
  WriteShadowCoverage(workspace, a[0], a[1], b[0], b[1], b[2]);
}

void CopyObjectBits(ShadowWorkspace* workspace, const VisibilityQueryContext* camera, int32_t objectCount) {
  // A count outside the limit returns before objectBitsValid is raised, so the bits are not taken
  // as an answer.
  if (objectCount > static_cast<int32_t>(kShadowWorkspaceMinObjectBits) || objectCount < 0) return;
  // Rounded up to whole 32-bit words: 33 objects take 2 words, 8 bytes.
  const size_t words = (static_cast<size_t>(objectCount) + 31) / 32;
  if (camera->objectBits != nullptr) {
    std::memcpy(workspace->objectBits, camera->objectBits, words * 4);
  } else if (camera->objects != nullptr) {
    std::memset(workspace->objectBits, 0, words * 4);
    const uint32_t listed = IndexListCount(camera->objects);
    for (uint32_t k = 0; k < listed; ++k) {
      const uint32_t o = camera->objects->indices[k];
      // Indices at or past the object count are dropped, since they could write outside the words
      // just cleared. Object 10 sets bit 2 of byte 1.
      if (o < static_cast<uint32_t>(objectCount)) workspace->objectBits[o / 8] |= static_cast<uint8_t>(1u << (o % 8));
    }
  } else {
    return;
  }
  workspace->objectBitsValid = 1;
}

}  // namespace

void ShadowLightBounds(const ShadowWorkspace* workspace, const float* boxMin, const float* boxMax, float* lightMin,
                       float* lightMax) {
  // The light matrix is affine (an orthographic projection of a rotation): the box's centre goes
  // through it and its half extent through the absolute rows.
  const float* m = workspace->matrices[0];
  const float centre[3] = {(boxMin[0] + boxMax[0]) * 0.5f, (boxMin[1] + boxMax[1]) * 0.5f, (boxMin[2] + boxMax[2]) * 0.5f};
  const float half[3] = {(boxMax[0] - boxMin[0]) * 0.5f, (boxMax[1] - boxMin[1]) * 0.5f, (boxMax[2] - boxMin[2]) * 0.5f};
  for (int r = 0; r < 3; ++r) {
    const float* row = m + r * 4;
    const float c = row[0] * centre[0] + row[1] * centre[1] + row[2] * centre[2] + row[3];
    // Absolute weights keep the minimum below the maximum when a row flips an axis. A box from 2
    // to 4 under weight -0.5 has centre -1.5 and half extent 0.5, giving -2 to -1.
    const float e = std::fabs(row[0]) * half[0] + std::fabs(row[1]) * half[1] + std::fabs(row[2]) * half[2];
    lightMin[r] = c - e;
    lightMax[r] = c + e;
  }
}

void WriteShadowCoverage(ShadowWorkspace* workspace, float x0, float y0, float x1, float y1, float depth) {
  // Rejects a NaN depth as well as a rectangle that ends before the near bound.
  if (!(depth >= 0.0f)) return;
  // fmax/fmin drop a NaN coordinate to the bound: a NaN rectangle comes out empty or whole, never
  // out of the raster.
  auto texel = [](float clip) {
    // Clamping happens before the cast, because converting an out-of-range float to an integer is
    // undefined. The limits lie one texel outside the raster, so a rectangle wholly beside it
    // comes out empty below.
    return static_cast<int32_t>(std::floor(std::fmin(std::fmax((clip + 1.0f) * 64.0f, -1.0f), 129.0f)));
  };
  // The end is exclusive and includes the texel holding x1: x from -0.5 to 0.25 maps to 32 and 80,
  // so texels 32 to 80 are written.
  const int32_t tx0 = std::max(0, texel(x0)), tx1 = std::min(kKitCoverageSize, 1 + texel(x1));
  const int32_t ty0 = std::max(0, texel(y0)), ty1 = std::min(kKitCoverageSize, 1 + texel(y1));
  if (tx0 >= tx1 || ty0 >= ty1) return;
  // The added 1 keeps a marked texel distinct from 0 even at depth 0, and the outer minimum holds
  // depth 1 at the scale itself.
  const uint16_t value =
      static_cast<uint16_t>(std::min(kKitCoverageDepthScale, 1.0f + std::floor(std::fmin(depth, 1.0f) * kKitCoverageDepthScale)));
  for (int32_t y = ty0; y < ty1; ++y) {
    uint8_t* row = workspace->coverage + 2 * y * kKitCoverageSize;
    for (int32_t x = tx0; x < tx1; ++x) {
      uint16_t texelValue;
      std::memcpy(&texelValue, row + 2 * x, 2);
      // Keeping the larger value makes the result independent of the order in which rectangles
      // arrive.
      if (value > texelValue) std::memcpy(row + 2 * x, &value, 2);
    }
  }
}

// workspace and direction must not be null, as neither is checked here. The inputs are stored
// before the camera's buffer is tested, so the split views and light direction are filled even
// when the status says the camera cannot be used.
int32_t BuildShadowWorkspace(QueryWorkArea* area, const VisibilityQueryContext* camera, ShadowWorkspace* workspace,
                             ViewDescription* description, const float* direction, const AABB* receivers,
                             int32_t receiverCount, const float* shadowDistance, int32_t option,
                             ViewDescription* const* splitDescriptions, int32_t splitCount) {
  (void)description;  // the camera's own view comes from its occlusion buffer
  const ScopedQueryScratch scratch(area, 0);
  if (!WorkAreaBound(area)) return kCullingStatusNoData;
  const VisibilityDataBlock* block = area->block;
  if (splitCount < 0 || splitCount > kMaxSplitViews || (splitCount > 0 && splitDescriptions == nullptr)) {
    return kCullingStatusInvalidRequest;
  }
  workspace->spare = splitCount;
  for (int32_t i = 0; i < splitCount; ++i) {
    if (splitDescriptions[i] == nullptr) return kCullingStatusInvalidRequest;
    BuildViewState(&workspace->splits[i], splitDescriptions[i], nullptr, 0, 1, 0);
  }
  workspace->option = option;
  std::memcpy(workspace->lightDirection, direction, sizeof(workspace->lightDirection));

  const OcclusionBuffer* buffer = camera != nullptr ? camera->buffer : nullptr;
  if (buffer == nullptr || buffer->valid == 0 || buffer->depth == nullptr) return kCullingStatusNotSupported;
  const float* clip = buffer->view.clip;
  const float* eye = buffer->view.eye;
  float inverse[16];
  Inverse4x4(clip, inverse);
  float distance = shadowDistance != nullptr ? *shadowDistance : kKitMaxShadowDistance;
  float farthest[3];
  // The range shrinks to the farthest depth the camera left open, measured along the screen
  // centre: a range of 150 with that point 40 away becomes 40. If the point lies at infinity the
  // range is kept.
  if (Unproject(inverse, 0.0f, 0.0f, buffer->farthestOpenDepth, farthest)) {
    const float offset[3] = {farthest[0] - eye[0], farthest[1] - eye[1], farthest[2] - eye[2]};
    const float reach = std::sqrt(Dot3(offset, offset));
    if (reach < distance) distance = reach;
  }
  // lightDirection keeps the vector as given; the geometry below needs this unit copy.
  float d[3] = {direction[0], direction[1], direction[2]};
  // A light without a direction bounds nothing.
  if (!Normalise3(d)) return kCullingStatusInvalidRequest;

  ViewState frustum;
  BuildViewStateFromMatrix(&frustum, clip, eye);
  // forward is plane 0's normal, and multiplying it by a distance gives a world length only if it
  // is a unit vector.
  for (int32_t k = 0; k < 6; ++k) NormalisePlane(frustum.planes[k]);
  const bool closed = frustum.closedFrustum != 0;
  const float* forward = frustum.planes[0];
  float* range = workspace->matrices[2];
  if (distance < kKitShadowNoLimitThreshold) {
    float orientation[3];
    // A closed frustum keeps the tilt of its own far plane; an open one gets a plane facing back
    // along the view direction.
    for (int k = 0; k < 3; ++k) orientation[k] = closed ? frustum.planes[1][k] : -forward[k];
    const float point[3] = {eye[0] + forward[0] * distance, eye[1] + forward[1] * distance, eye[2] + forward[2] * distance};
    for (int k = 0; k < 3; ++k) frustum.planes[1][k] = orientation[k];
    frustum.planes[1][3] = -Dot3(orientation, point);
    float h[4];
    Transform(clip, point, h);
    // The clip depth of the point at the cut, used later to limit the tile depths; a zero w falls
    // back to the far depth.
    range[8] = h[3] != 0.0f ? h[2] / h[3] : 1.0f;
    workspace->preparing[1] = 1;
  } else if (!closed) {
    // With neither a far plane nor a limit the frustum has no far corners to fit anything to.
    return kCullingStatusInvalidRequest;
  } else {
    range[8] = 1.0f;
  }

  float casterPlanes[kViewMaxPlanes][4];
  const int32_t casterCount = BuildCasterPlanes(frustum, d, casterPlanes);
  SetViewPlanes(&workspace->view, casterPlanes, casterCount);
  std::memcpy(range, frustum.planes[1], 4 * sizeof(float));
  for (int k = 0; k < 4; ++k) {
    // All bits are set where the plane's component is positive, none where it is zero, negative or
    // NaN. The bits go through memcpy because the pattern is not an ordinary float value.
    const uint32_t mask = range[k] > 0.0f ? ~0u : 0u;
    std::memcpy(range + 4 + k, &mask, 4);
  }
  std::memcpy(workspace->viewValues, eye, sizeof(workspace->viewValues));

  // The receivers' region: the baked world, widened by every receiver given.
  float regionMin[3], regionMax[3];
  for (uint32_t k = 0; k < 3; ++k) {
    regionMin[k] = BlockFloat(block, kBlockWordWorldMin + 4 * k);
    regionMax[k] = BlockFloat(block, kBlockWordWorldMax + 4 * k);
  }
  for (int32_t r = 0; receivers != nullptr && r < receiverCount; ++r) {
    const AABB& box = receivers[r];
    const float lo[3] = {box.center.x - box.extent.x, box.center.y - box.extent.y, box.center.z - box.extent.z};
    const float hi[3] = {box.center.x + box.extent.x, box.center.y + box.extent.y, box.center.z + box.extent.z};
    if (!(std::isfinite(lo[0]) && std::isfinite(lo[1]) && std::isfinite(lo[2]) && std::isfinite(hi[0]) &&
          std::isfinite(hi[1]) && std::isfinite(hi[2]))) {
      // One infinite or NaN box would otherwise spoil the region that the whole projection is
      // fitted to.
      continue;
    }
    Grow(regionMin, regionMax, lo);
    Grow(regionMin, regionMax, hi);
  }
  for (int k = 0; k < 3; ++k) {
    // An inverted or NaN region leaves nothing to fit, so the build stops with preparing[0] unset.
    if (!(regionMin[k] <= regionMax[k])) return kCullingStatusOk;
  }

  // The light view: along d, its up axis the camera's forward direction across d.
  float up[3];
  for (int k = 0; k < 3; ++k) up[k] = forward[k] - d[k] * Dot3(forward, d);
  // The length of up is the sine of the angle between view and light, so it vanishes when the
  // camera looks along the light. The world axis least aligned with d then replaces forward: for d
  // = (0, -1, 0) that is x.
  if (!(std::sqrt(Dot3(up, up)) >= kKitUpAxisThreshold)) {
    int32_t axis = 0;
    for (int k = 1; k < 3; ++k) {
      if (std::fabs(d[k]) < std::fabs(d[axis])) axis = k;
    }
    const float unit[3] = {axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f};
    for (int k = 0; k < 3; ++k) up[k] = unit[k] - d[k] * d[axis];
  }
  if (!Normalise3(up)) return kCullingStatusOk;
  float side[3];
  // up and d are perpendicular unit vectors, so side needs no normalising.
  Cross3(up, d, side);
  float* view = workspace->matrices[1];
  // The third row is d, so light-space depth grows the way the light travels.
  const float lightView[16] = {side[0], side[1], side[2], 0, up[0], up[1], up[2], 0, d[0], d[1], d[2], 0, 0, 0, 0, 1};
  std::memcpy(view, lightView, sizeof(lightView));

  float receiverLo[3], receiverHi[3], frustumLo[3], frustumHi[3];
  StartBounds(receiverLo, receiverHi);
  StartBounds(frustumLo, frustumHi);
  for (int32_t c = 0; c < 8; ++c) {
    float p[3], q[4];
    Corner(regionMin, regionMax, c, p);
    Transform(view, p, q);
    Grow(receiverLo, receiverHi, q);
    FrustumCorner(&frustum, c, p);
    Transform(view, p, q);
    Grow(frustumLo, frustumHi, q);
  }
  float lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    // The overlap of both boxes spends the raster on the part where receivers and the cut frustum
    // meet; without an overlap there is nothing to prepare.
    lo[k] = std::max(receiverLo[k], frustumLo[k]);
    hi[k] = std::min(receiverHi[k], frustumHi[k]);
    if (!(lo[k] <= hi[k])) return kCullingStatusOk;
    // A flat region still gets a projection.
    if (hi[k] - lo[k] < 1e-6f) {
      lo[k] -= 1e-3f;
      hi[k] += 1e-3f;
    }
  }
  // Maps lo and hi to -1 and 1 in x and y, and to 0 and 1 in depth. For lo 10 and hi 30 the x row
  // is 0.1 and -2, the depth row 0.05 and -0.5.
  const float projection[16] = {2.0f / (hi[0] - lo[0]), 0, 0, -(hi[0] + lo[0]) / (hi[0] - lo[0]),
                                0, 2.0f / (hi[1] - lo[1]), 0, -(hi[1] + lo[1]) / (hi[1] - lo[1]),
                                0, 0, 1.0f / (hi[2] - lo[2]), -lo[2] / (hi[2] - lo[2]),
                                0, 0, 0, 1};
  Multiply4x4(projection, view, workspace->matrices[0]);
  // The 64 has to match the factor in WriteShadowCoverage, or lookups would land on other texels
  // than the writes.
  const float mapping[3][4] = {{64.0f, 64.0f, 0.0f, 0.0f},
                               {static_cast<float>(kKitCoverageSize), static_cast<float>(kKitCoverageSize), 0.0f, 0.0f},
                               {0.0f, 0.0f, kKitCoverageDepthScale, 0.0f}};
  std::memcpy(workspace->vectors, mapping, sizeof(mapping));

  // Receivers the camera's raster saw: per 4 x 4 tile its farthest surface (open pixels aside).
  const float rangeDepth = range[8];
  const int32_t tiles = kKitRasterSize / kKitRasterTile;
  for (int32_t ty = 0; ty < tiles; ++ty) {
    for (int32_t tx = 0; tx < tiles; ++tx) {
      // Depths are stored tile by tile, so the 16 pixels of a tile are consecutive.
      const float* pixels = buffer->depth + (ty * tiles + tx) * 16;
      float deepest = 0.0f;
      for (int32_t k = 0; k < 16; ++k) {
        if (pixels[k] != 1.0f && pixels[k] > deepest) deepest = pixels[k];
      }
      // Surfaces beyond the shadow range count only up to it. A tile with nothing but open pixels
      // stays at 0 and is skipped next.
      deepest = std::min(deepest, rangeDepth);
      if (!(deepest > 0.0f)) continue;
      const float x0 = (static_cast<float>(tx * kKitRasterTile) - kKitRasterOffset) / kKitRasterScale;
      const float x1 = (static_cast<float>((tx + 1) * kKitRasterTile) - kKitRasterOffset) / kKitRasterScale;
      const float y0 = (static_cast<float>(ty * kKitRasterTile) - kKitRasterOffset) / kKitRasterScale;
      const float y1 = (static_cast<float>((ty + 1) * kKitRasterTile) - kKitRasterOffset) / kKitRasterScale;
      float a[3], b[3];
      StartBounds(a, b);
      bool finite = true;
      for (int32_t c = 0; c < 8; ++c) {
        float world[3], q[4];
        // The eight corners span the tile's column from the near plane to its deepest surface, so
        // nearer surfaces in the tile are covered too.
        finite = finite && Unproject(inverse, (c & 1) != 0 ? x1 : x0, (c & 2) != 0 ? y1 : y0, (c & 4) != 0 ? deepest : 0.0f,
                                     world);
        Transform(workspace->matrices[0], world, q);
        Grow(a, b, q);
      }
      if (finite) WriteShadowCoverage(workspace, a[0], a[1], b[0], b[1], b[2]);
    }
  }
  // Raised once the matrices and the seen receivers are in place; the early returns above leave it
  // alone.
  workspace->preparing[0] = 1;

  for (int32_t r = 0; receivers != nullptr && r < receiverCount; ++r) {
    const AABB& box = receivers[r];
    const float boxLo[3] = {box.center.x - box.extent.x, box.center.y - box.extent.y, box.center.z - box.extent.z};
    const float boxHi[3] = {box.center.x + box.extent.x, box.center.y + box.extent.y, box.center.z + box.extent.z};
    // Given receivers are marked whether or not the camera saw them. Boxes skipped for the region
    // come through here too, and a NaN depth makes WriteShadowCoverage return without writing.
    WriteLightRectangle(workspace, boxLo, boxHi);
  }
  if (camera != nullptr) CopyObjectBits(workspace, camera, GetBlockStaticObjectCount(block));
  return kCullingStatusOk;
}

int32_t PrepareShadowWorkspace(ShadowWorkspace* workspace, const VisibilityQueryContext* camera,
                               const CullingParameters* light, const float* direction, const AABB* receivers,
                               int32_t receiverCount) {
  if (workspace == nullptr || direction == nullptr) return kCullingStatusInvalidRequest;
  QueryWorkArea* area = CreateWorkArea(light != nullptr ? static_cast<const VisibilityDataBlock*>(light->kitDataSet) : nullptr,
                                       light != nullptr ? light->portalStateBits : nullptr,
                                       light != nullptr ? static_cast<DebugSink*>(light->debugSink) : nullptr);
  // This return comes before the reset, so the workspace keeps its earlier contents.
  if (area == nullptr) return kCullingStatusOutOfScratch;
  ResetShadowWorkspace(workspace);
  const int32_t status = BuildShadowWorkspace(area, camera, workspace, nullptr, direction, receivers, receiverCount,
                                              nullptr, 0, nullptr, 0);
  // The build's scoped scratch has ended by now, and since its failures come back as a status, the
  // area is destroyed on those paths too.
  DestroyWorkArea(area);
  return status;
}
