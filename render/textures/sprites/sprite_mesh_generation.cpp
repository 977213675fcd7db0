/*
 * Builds a sprite's mesh from outlines and recovers an outline from a finished mesh. The sprite's
 * rectangle is first widened to whole texture pixels; outlines then come from the caller's paths
 * or from tracing the alpha inside that rectangle, and are triangulated into vertices in local
 * units and 16-bit indices. Outlines stay in pixels from the rectangle's corner until the vertices
 * are made. The reverse path works on the triangle list alone and needs no texture.
 */
#include "render/textures/sprites/sprite_mesh_generation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "render/geometry/outlines/outline.h"
#include "render/geometry/outlines/outline_tracing.h"
#include "render/geometry/outlines/outline_triangulation.h"
#include "graphics/pixel_formats/color_types.h"
#include "render/textures/texture2d.h"

// Widens the rectangle to whole pixels: x 1.5 with width 10.2 covers pixels 1 up to 12. A far edge
// up to one pixel beyond the texture is accepted and pulled back, so 65 on a texture 64 wide
// becomes 64.
bool ComputeSpritePixelRect(int32_t width, int32_t height, const float rect[4], int32_t* x0, int32_t* y0,
                            int32_t* x1, int32_t* y1) {
  const double left = std::floor(static_cast<double>(rect[0]));
  const double bottom = std::floor(static_cast<double>(rect[1]));
  const double right = std::ceil(static_cast<double>(rect[0]) + rect[2]);
  const double top = std::ceil(static_cast<double>(rect[1]) + rect[3]);
  // NaN sizes fail every comparison below and are rejected with the rest.
  if (!(left >= 0 && bottom >= 0 && right <= static_cast<double>(width) + 1 && top <= static_cast<double>(height) + 1) ||
      !(right >= left && top >= bottom)) {
    return false;
  }
  *x0 = static_cast<int32_t>(left);
  *y0 = static_cast<int32_t>(bottom);
  *x1 = std::min(static_cast<int32_t>(right), width);
  *y1 = std::min(static_cast<int32_t>(top), height);
  // Clamping can pull the far edge below the near one: on a width of 64, a left edge of 65 with no
  // width passes the first test, is clamped to 64 and fails here. An empty rectangle passes.
  return *x1 >= *x0 && *y1 >= *y0;
}

// Each output pointer may be null, which skips that result. An early return leaves the mesh,
// bounds and paths as they were, but the UV transform is written before the pixels are read and
// may already have changed.
void GenerateSpriteMesh(GlobalObjectId texture, float pixelScale, const float rect[4], const float offset[2],
                        float detail, uint8_t alphaTolerance, bool holeDetection, uint32_t extrude, bool /*traced*/,
                        bool useGivenOutline, std::vector<std::vector<Float2>>* paths,
                        DynamicArray<SpriteVertex>* outVertices, DynamicArray<uint16_t>* outIndices, float outBounds[4],
                        float outUvTransform[4]) {
  // 1
  Object* object = ResolveObjectReference(&texture);
  if (object == nullptr || !IsA(object, &Texture2D::typeInfo)) return;
  Texture2D& source = *static_cast<Texture2D*>(object);
  const int32_t textureWidth = source.GetDataWidth();
  const int32_t textureHeight = source.GetDataHeight();
  // 2
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (!ComputeSpritePixelRect(textureWidth, textureHeight, rect, &x0, &y0, &x1, &y1)) return;
  const int32_t w = x1 - x0;
  const int32_t h = y1 - y0;
  // 3 and 4
  const float px = static_cast<float>(w) * kSpriteCentreFactor + offset[0] - (rect[0] - static_cast<float>(x0));
  // px and py are the point that becomes the local origin, in pixels from the pixel rectangle's
  // corner: half its size plus the offset, less the fraction lost when the corner was rounded
  // down.
  const float py = static_cast<float>(h) * kSpriteCentreFactor + offset[1] - (rect[1] - static_cast<float>(y0));
  if (outUvTransform != nullptr) {
    // Scale and shift per axis lead from local units back to texture pixels. For x 16, width 32,
    // no offset and scale 100, px is 16 and the shift is 32; the left edge is at -0.16 units, and
    // -0.16 * 100 + 32 = 16.
    outUvTransform[0] = pixelScale;
    outUvTransform[1] = px + rect[0];
    outUvTransform[2] = pixelScale;
    outUvTransform[3] = py + rect[1];
  }
  // 5
  std::vector<Outline> outlines;
  // An empty path list counts as not given, so the outline is traced and the list receives the
  // result.
  const bool given = useGivenOutline && paths != nullptr && !paths->empty();
  if (given) {
    for (const std::vector<Float2>& path : *paths) {
      Outline outline;
      for (const Float2& point : path) {
        OutlineVertex vertex{};
        // Given paths are relative to the rectangle's centre and move to its corner here: with a
        // width of 32, x -16 becomes 0.
        vertex.x = point.x + static_cast<float>(w) * kSpriteCentreFactor;
        vertex.y = point.y + static_cast<float>(h) * kSpriteCentreFactor;
        outline.vertices.push_back(vertex);
      }
      SetOutlineGridSize(outline, w, h);
      outlines.push_back(std::move(outline));
    }
  } else {
    const size_t pixelCount = static_cast<size_t>(textureWidth) * static_cast<size_t>(textureHeight);
    // The extra byte keeps the request above zero for an empty image.
    auto* whole = static_cast<ColorRGBA32*>(
        AllocateTagged(pixelCount * sizeof(ColorRGBA32) + 1, 16, kMemoryTagSpriteTrace, 0, __FILE__, __LINE__));
    auto* pixels = static_cast<uint8_t*>(AllocateTagged(static_cast<size_t>(w) * static_cast<size_t>(h) * 4 + 1, 16,
                                                        kMemoryTagSpriteTrace, 0, __FILE__, __LINE__));
    if (whole == nullptr || pixels == nullptr ||
        !source.GetImageRGBA32(0, whole, static_cast<int64_t>(pixelCount))) {
      ENGINE_ERROR("The pixels of the sprite's texture cannot be read; make the texture readable to trace it");
      FreeTagged(whole, kMemoryTagSpriteTrace);
      FreeTagged(pixels, kMemoryTagSpriteTrace);
      return;
    }
    // Cuts the rectangle out of the full image into tightly packed rows. On a texture 64 wide with
    // x0 3 and y0 2, row 1 starts at pixel 3 * 64 + 3 = 195.
    for (int32_t row = 0; row < h; ++row) {
      std::memcpy(pixels + static_cast<size_t>(row) * static_cast<size_t>(w) * 4,
                  whole + static_cast<size_t>(y0 + row) * static_cast<size_t>(textureWidth) + static_cast<size_t>(x0),
                  static_cast<size_t>(w) * 4);
    }
    FreeTagged(whole, kMemoryTagSpriteTrace);
    // Below the threshold detail is used as the tolerance itself. From the threshold up it is
    // subtracted, so more detail gives a smaller tolerance until the cap is reached.
    const float tolerance = detail < kSpriteDetailThreshold
                                ? detail
                                : static_cast<float>(kTexelSizeNumerator) - std::min(detail, kDefaultTexelComponent);
    // An extrude of 0 still dilates by 1.
    const int32_t dilation = static_cast<int32_t>(std::clamp<uint32_t>(extrude, 1, kSpriteMaxExtrude));
    OutlineSet set;
    TraceOutlines(set, pixels, w, h, tolerance, alphaTolerance, holeDetection, dilation, kDefaultTexelComponent);
    FreeTagged(pixels, kMemoryTagSpriteTrace);
    outlines = std::move(set.outlines);
    if (paths != nullptr) {
      paths->clear();
      for (const Outline& outline : outlines) {
        std::vector<Float2> path;
        path.reserve(outline.vertices.size());
        // Returned paths are relative to the local origin but still in pixels; they are not
        // divided by the pixel scale.
        for (const OutlineVertex& vertex : outline.vertices) path.push_back({vertex.x - px, vertex.y - py});
        paths->push_back(std::move(path));
      }
    }
  }
  // 6: the triangulator's winding is flipped for the sprite's.
  if (outVertices != nullptr && outIndices != nullptr) {
    std::vector<Float2> points;
    std::vector<uint16_t> indices;
    if (TriangulateOutlines(outlines, points, indices, !given) && !indices.empty()) {
      // Reversing the whole list turns every triangle round because its length is a multiple of 3:
      // 0, 1, 2, 0, 2, 3 becomes 3, 2, 0, 2, 1, 0.
      std::reverse(indices.begin(), indices.end());
      DynamicArray<SpriteVertex> vertices;
      // The temporaries take the outputs' memory tags because their storage is swapped into the
      // outputs.
      vertices.tag = outVertices->tag;
      DynamicArray<uint16_t> list;
      list.tag = outIndices->tag;
      if (!vertices.ReserveElements(points.size()) || !list.ReserveElements(indices.size())) {
        ENGINE_REPORT(kReportMemoryError, "Out of memory for a sprite mesh of %zu vertices", points.size());
        vertices.FreeStorage();
        list.FreeStorage();
      } else {
        for (const Float2& point : points) {
          // With px 16 and scale 100, a point at x 48 lands at 0.32 units. The UVs are left at 0
          // here.
          vertices.PushBack({(point.x - px) / pixelScale, (point.y - py) / pixelScale, 0, 0, 0});
        }
        for (uint16_t index : indices) list.PushBack(index);
        // Swapping only after both lists are complete means a failed reservation leaves the old
        // mesh whole. The temporaries then hold the old storage, which is freed next.
        std::swap(*outVertices, vertices);
        std::swap(*outIndices, list);
        vertices.FreeStorage();
        list.FreeStorage();
      }
    }
  }
  // 7
  if (outBounds != nullptr) {
    float bx = 0, by = 0, bw = 0, bh = 0;
    if (!outlines.empty() && GetOutlineSetBounds(outlines, &bx, &by, &bw, &bh)) {
      outBounds[0] = bx;
      outBounds[1] = by;
      outBounds[2] = bw;
      outBounds[3] = bh;
    } else {
      // Without usable outlines the bounds are the whole pixel rectangle, as corner and size.
      outBounds[0] = 0;
      outBounds[1] = 0;
      outBounds[2] = static_cast<float>(w);
      outBounds[3] = static_cast<float>(h);
    }
  }
}

// An edge that belongs to exactly one triangle lies on the border; shared edges are inside. For
// the quad 0, 1, 2, 0, 2, 3 the diagonal 0-2 is counted twice and drops out, leaving 0-1, 1-2, 2-3
// and 3-0.
void ExtractMeshOutline(const uint16_t* indices, size_t indexCount, const SpriteVertex* vertices, size_t vertexCount,
                        std::vector<Float2>& outPoints) {
  outPoints.clear();
  struct Edge {
    uint16_t from, to;
    int32_t count;
  };
  // Edges in the order they are first seen, counted regardless of direction.
  std::vector<Edge> edges;
  std::unordered_map<uint32_t, size_t> seen;
  for (size_t t = 0; t + 2 < indexCount; t += 3) {
    const uint16_t corners[3] = {indices[t], indices[t + 1], indices[t + 2]};
    for (int k = 0; k < 3; ++k) {
      const uint16_t a = corners[k], b = corners[(k + 1) % 3];
      // The smaller index goes in the high half, so 2 to 0 and 0 to 2 give the same key.
      const uint32_t key = static_cast<uint32_t>(std::min(a, b)) << 16 | std::max(a, b);
      auto [found, inserted] = seen.emplace(key, edges.size());
      if (inserted) edges.push_back({a, b, 1});
      else ++edges[found->second].count;
    }
  }
  std::vector<Edge> boundary;
  for (const Edge& edge : edges) {
    if (edge.count == 1) boundary.push_back(edge);
  }
  // Chain: each next position takes the first remaining edge that starts where the last one ended.
  for (size_t i = 1; i < boundary.size(); ++i) {
    for (size_t j = i; j < boundary.size(); ++j) {
      // When no remaining edge continues the chain, the edge already at this position starts a new
      // loop. Separate loops therefore follow one another in the result with no mark between them.
      if (boundary[j].from == boundary[i - 1].to) {
        std::swap(boundary[i], boundary[j]);
        break;
      }
    }
  }
  outPoints.reserve(boundary.size());
  for (const Edge& edge : boundary) {
    // Each edge adds only its start, so a closed loop does not repeat its first point.
    if (edge.from < vertexCount) outPoints.push_back({vertices[edge.from].x, vertices[edge.from].y});
  }
}
