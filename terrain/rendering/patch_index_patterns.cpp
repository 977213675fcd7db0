/*
 * Builds a stitch mask's triangles as a list and turns them, on first request, into a 16-bit strip
 * that is kept for later calls. The list is put together from three parts that meet without
 * overlap: bands along the stitched edges, corner pieces where such a band ends, and a plain grid
 * over the rest. GetPatchIndexStrip runs that build, converts the result and stores a copy in a
 * table with one record per mask. ReleasePatchIndexStrips empties the table, after which a new
 * request builds again.
 */
#include "terrain/rendering/patch_index_patterns.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "render/geometry/meshes/strips/triangle_strips.h"

namespace {

constexpr MemoryTag kPatchIndexTag = 14;

// A null strip means that the pattern is not built. A failed build leaves the record that way, so
// the next request tries again.
struct PatchIndexRecord {
  int32_t count = 0;
  uint16_t* strip = nullptr;
};

PatchIndexRecord g_patchIndexRecords[16];

struct PatchCorner {
  int32_t x;
  int32_t z;
};
using PatchTriangle = PatchCorner[3];

// Appends corners as vertex numbers without a bounds check: out must have room for
// kPatchMaxTriangleListIndices, which the unstitched pattern fills exactly (16 x 16 cells x 2
// triangles x 3 = 1536).
struct PatchListWriter {
  uint32_t* out;
  int32_t count;
  void Add(const PatchTriangle& triangle) {
    for (const PatchCorner& corner : triangle) out[count++] = static_cast<uint32_t>(corner.x * 17 + corner.z);
  }
  template <size_t N>
  void AddAll(const PatchTriangle (&triangles)[N]) {
    for (const PatchTriangle& triangle : triangles) Add(triangle);
  }
};

// The corner pieces; index 0 z-edge stitched only, 1 x-edge stitched only, 2 both.
constexpr PatchTriangle kCornerA0[] = {{{0, 16}, {1, 15}, {0, 15}}, {{1, 15}, {2, 16}, {2, 15}}, {{2, 16}, {1, 15}, {0, 16}}};
constexpr PatchTriangle kCornerA1[] = {{{1, 15}, {1, 14}, {0, 14}}, {{0, 16}, {1, 15}, {0, 14}}, {{1, 15}, {0, 16}, {1, 16}}};
constexpr PatchTriangle kCornerA2[] = {{{0, 14}, {1, 15}, {1, 14}}, {{1, 15}, {2, 16}, {2, 15}}, {{0, 16}, {1, 15}, {0, 14}}, {{2, 16}, {1, 15}, {0, 16}}};
constexpr PatchTriangle kCornerB0[] = {{{15, 15}, {16, 16}, {16, 15}}, {{14, 16}, {15, 15}, {14, 15}}, {{15, 15}, {14, 16}, {16, 16}}};
constexpr PatchTriangle kCornerB1[] = {{{15, 14}, {15, 15}, {16, 14}}, {{15, 15}, {16, 16}, {16, 14}}, {{16, 16}, {15, 15}, {15, 16}}};
constexpr PatchTriangle kCornerB2[] = {{{15, 15}, {16, 14}, {15, 14}}, {{14, 16}, {15, 15}, {14, 15}}, {{15, 15}, {16, 16}, {16, 14}}, {{15, 15}, {14, 16}, {16, 16}}};
constexpr PatchTriangle kCornerC0[] = {{{1, 1}, {0, 0}, {0, 1}}, {{2, 0}, {1, 1}, {2, 1}}, {{1, 1}, {2, 0}, {0, 0}}};
constexpr PatchTriangle kCornerC1[] = {{{1, 2}, {1, 1}, {0, 2}}, {{1, 1}, {0, 0}, {0, 2}}, {{0, 0}, {1, 1}, {1, 0}}};
constexpr PatchTriangle kCornerC2[] = {{{1, 1}, {0, 2}, {1, 2}}, {{2, 0}, {1, 1}, {2, 1}}, {{1, 1}, {0, 0}, {0, 2}}, {{1, 1}, {2, 0}, {0, 0}}};
constexpr PatchTriangle kCornerD0[] = {{{16, 0}, {15, 1}, {16, 1}}, {{15, 1}, {14, 0}, {14, 1}}, {{14, 0}, {15, 1}, {16, 0}}};
constexpr PatchTriangle kCornerD1[] = {{{15, 1}, {15, 2}, {16, 2}}, {{16, 0}, {15, 1}, {16, 2}}, {{15, 1}, {16, 0}, {15, 0}}};
constexpr PatchTriangle kCornerD2[] = {{{16, 2}, {15, 1}, {15, 2}}, {{15, 1}, {14, 0}, {14, 1}}, {{16, 0}, {15, 1}, {16, 2}}, {{14, 0}, {15, 1}, {16, 0}}};

// Fills the gap at the end of the edge bands, which stop two vertices short of each corner. With
// neither edge stitched nothing is added, since the grid loops of BuildPatchTriangleList then
// reach into the corner themselves.
template <size_t N0, size_t N1, size_t N2>
void AddCorner(PatchListWriter& writer, bool xStitched, bool zStitched, const PatchTriangle (&zOnly)[N0],
               const PatchTriangle (&xOnly)[N1], const PatchTriangle (&both)[N2]) {
  if (xStitched && zStitched) {
    writer.AddAll(both);
  } else if (zStitched) {
    writer.AddAll(zOnly);
  } else if (xStitched) {
    writer.AddAll(xOnly);
  }
}

}  // namespace

uint32_t* BuildPatchTriangleList(int32_t mask, int32_t* outCount) {
  *outCount = 0;
  mask &= 15;
  auto* list = static_cast<uint32_t*>(AllocateTagged(kPatchMaxTriangleListIndices * sizeof(uint32_t), 16,
                                                     kPatchIndexTag, 0, __FILE__, __LINE__));
  if (list == nullptr) {
    ReportMessage("Out of memory building a terrain patch index list", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
    return nullptr;
  }
  // A clear bit means stitched: mask 14 has only bit 0 clear, so only nearX is true.
  const bool nearX = (mask & 1) == 0;  // edge x = 0 stitched
  const bool farX = (mask & 2) == 0;   // edge x = 16
  const bool farZ = (mask & 4) == 0;   // edge z = 16
  const bool nearZ = (mask & 8) == 0;  // edge z = 0
  PatchListWriter writer{list, 0};
  // Each step covers two cells between x = 0 and x = 1 with three triangles instead of four. The
  // middle one spans (0, c) to (0, c + 2), so the odd vertex between them is left out. The band
  // runs from z = 2 to z = 14. The next three loops do the same for their edges, with the same
  // winding.
  for (int32_t c = 2; c <= 12 && nearX; c += 2) {
    writer.Add({{1, c}, {0, c}, {1, c + 1}});
    writer.Add({{0, c}, {0, c + 2}, {1, c + 1}});
    writer.Add({{0, c + 2}, {1, c + 2}, {1, c + 1}});
  }
  for (int32_t c = 2; c <= 12 && farX; c += 2) {
    writer.Add({{15, c}, {15, c + 1}, {16, c}});
    writer.Add({{16, c}, {15, c + 1}, {16, c + 2}});
    writer.Add({{16, c + 2}, {15, c + 1}, {15, c + 2}});
  }
  for (int32_t r = 2; r <= 12 && farZ; r += 2) {
    writer.Add({{r, 16}, {r + 1, 15}, {r, 15}});
    writer.Add({{r + 1, 15}, {r, 16}, {r + 2, 16}});
    writer.Add({{r + 2, 16}, {r + 2, 15}, {r + 1, 15}});
  }
  for (int32_t r = 2; r <= 12 && nearZ; r += 2) {
    writer.Add({{r, 0}, {r, 1}, {r + 1, 1}});
    writer.Add({{r + 1, 1}, {r + 2, 0}, {r, 0}});
    writer.Add({{r + 2, 0}, {r + 1, 1}, {r + 2, 1}});
  }
  AddCorner(writer, nearX, farZ, kCornerA0, kCornerA1, kCornerA2);
  AddCorner(writer, farX, farZ, kCornerB0, kCornerB1, kCornerB2);
  AddCorner(writer, nearX, nearZ, kCornerC0, kCornerC1, kCornerC2);
  AddCorner(writer, farX, nearZ, kCornerD0, kCornerD1, kCornerD2);
  // The grid gives up one row of cells at each stitched edge. With all four stitched it has 14 x
  // 14 cells or 392 triangles; the bands add 72 and the corners 16, which makes 480 triangles or
  // 1440 indices.
  const int32_t k0 = nearX ? 1 : 0;
  const int32_t k1 = farX ? 15 : 16;
  const int32_t i0 = nearZ ? 1 : 0;
  const int32_t i1 = farZ ? 15 : 16;
  for (int32_t i = i0; i < i1; ++i) {
    for (int32_t k = k0; k < k1; ++k) {
      writer.Add({{k, i}, {k, i + 1}, {k + 1, i + 1}});
      writer.Add({{k, i}, {k + 1, i + 1}, {k + 1, i}});
    }
  }
  *outCount = writer.count;
  return list;
}

const uint16_t* GetPatchIndexStrip(int32_t mask, int32_t* outCount) {
  PatchIndexRecord& record = g_patchIndexRecords[mask & 15];
  if (record.strip == nullptr) {
    int32_t listCount = 0;
    uint32_t* list = BuildPatchTriangleList(mask, &listCount);
    if (list == nullptr) {
      *outCount = 0;
      return nullptr;
    }
    TempWordVector strip;
    const bool converted = ConvertTrianglesToStrip(list, static_cast<size_t>(listCount), strip);
    FreeTagged(list, kPatchIndexTag);
    auto* copy = converted ? static_cast<uint16_t*>(AllocateTagged(strip.size * sizeof(uint16_t), 16, kPatchIndexTag,
                                                                   0, __FILE__, __LINE__))
                           : nullptr;
    if (copy == nullptr) {
      strip.FreeStorage();
      ReportMessage("Could not build a terrain patch index strip", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
      *outCount = 0;
      return nullptr;
    }
    // Narrowing loses nothing, as the largest vertex number is 16 * 17 + 16 = 288.
    for (size_t i = 0; i < strip.size; ++i) copy[i] = static_cast<uint16_t>(strip.data[i]);
    record.count = static_cast<int32_t>(strip.size);
    strip.FreeStorage();
    record.strip = copy;
  }
  *outCount = record.count;
  return record.strip;
}

// Pointers handed out by GetPatchIndexStrip dangle after this call. The records are reset, so a
// second call frees nothing twice.
void ReleasePatchIndexStrips() {
  for (PatchIndexRecord& record : g_patchIndexRecords) {
    if (record.strip != nullptr) FreeTagged(record.strip, kPatchIndexTag);
    record = PatchIndexRecord{};
  }
}
