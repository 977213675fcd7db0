/*
 * Fills the index buffer for quads drawn as two triangles each, and carves a render pass's
 * per-particle work arrays out of one frame-memory block. The index writer keeps no state between
 * calls. The scratch arrays live and die together: Allocate sets their pointers and Release ends
 * them all at once.
 */
#include "particles/rendering/particle_vertex_writers.h"

#include <emmintrin.h>

#include "foundation/reporting/report.h"
#include "particles/rendering/particle_render_types.h"

void WriteParticleQuadIndices(uint16_t* indices, uint32_t indexCount) {
  const uint32_t quads = indexCount / 6;
  // Eight quads are 48 indices, six 8-lane rows; each further group adds 32 to every lane.
  alignas(16) uint16_t pattern[48];
  for (int q = 0; q < 8; ++q) {
    const uint16_t b = static_cast<uint16_t>(4 * q);
    const uint16_t quad[6] = {b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2), b,
                              static_cast<uint16_t>(b + 2), static_cast<uint16_t>(b + 3)};
    for (int i = 0; i < 6; ++i) pattern[6 * q + i] = quad[i];
  }
  __m128i rows[6];
  for (int r = 0; r < 6; ++r) rows[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern) + r);
  // Eight quads use 32 vertices. The lanes are 16 bits wide, so vertex numbers start again at 0
  // from quad 16384 on.
  const __m128i step = _mm_set1_epi16(32);
  uint32_t q = 0;
  __m128i* out = reinterpret_cast<__m128i*>(indices);
  for (; q + 8 <= quads; q += 8, out += 6) {
    for (int r = 0; r < 6; ++r) {
      _mm_storeu_si128(out + r, rows[r]);
      rows[r] = _mm_add_epi16(rows[r], step);
    }
  }
  // Up to seven quads remain: of 10, quad 8 starts at index 48 with vertex 32.
  for (; q < quads; ++q) {
    const uint16_t b = static_cast<uint16_t>(4 * q);
    uint16_t* o = indices + 6 * q;
    o[0] = b;
    o[1] = static_cast<uint16_t>(b + 1);
    o[2] = static_cast<uint16_t>(b + 2);
    o[3] = b;
    o[4] = static_cast<uint16_t>(b + 2);
    o[5] = static_cast<uint16_t>(b + 3);
  }
}

bool ParticleRenderScratch::Allocate(ParticleRenderScratch& scratch, int32_t count, bool sheetFrames,
                                     bool has3DSize, bool sortPairs) {
  scratch = ParticleRenderScratch{};
  if (count <= 0) return true;
  // Whole groups of four keep every array a multiple of 16 bytes, and so 16-byte aligned. A count
  // of 5 gives m = 8; with sheet frames and sort pairs but no 3D size, that is 64 + 32 + 64 = 160
  // bytes.
  const size_t m = 4 * ((static_cast<size_t>(count) + 3) / 4);
  const size_t bytes = 4 * m * (has3DSize ? 4 : 2) + (sheetFrames ? 4 * m : 0) + (sortPairs ? 8 * m : 0);
  auto* block = static_cast<uint8_t*>(AllocateTagged(bytes, 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
  if (block == nullptr) {
    ReportMessage("particles: no frame memory for a system's render scratch", 0, __FILE__, __LINE__,
                  kReportMemoryError, 0, 0, 0);
    return false;
  }
  size_t at = 0;
  scratch.colors = reinterpret_cast<uint32_t*>(block);
  at += 4 * m;
  scratch.sizesX = reinterpret_cast<float*>(block + at);
  at += 4 * m;
  if (has3DSize) {
    scratch.sizesY = reinterpret_cast<float*>(block + at);
    at += 4 * m;
    scratch.sizesZ = reinterpret_cast<float*>(block + at);
    at += 4 * m;
  } else {
    // All three axes share one array, so a write through one pointer shows in the others.
    scratch.sizesY = scratch.sizesZ = scratch.sizesX;
  }
  if (sheetFrames) {
    scratch.sheetFrames = reinterpret_cast<float*>(block + at);
    at += 4 * m;
  }
  if (sortPairs) scratch.sortPairs = reinterpret_cast<ParticleSortPair*>(block + at);
  return true;
}

void ParticleRenderScratch::Release() {
  // The colours sit at the block's start, so freeing them frees every array.
  FreeTagged(colors, kMemoryTagFrame);
  *this = ParticleRenderScratch{};
}
