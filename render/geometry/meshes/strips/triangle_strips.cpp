#include "render/geometry/meshes/strips/triangle_strips.h"

#include "render/geometry/meshes/strips/stripifier.h"

namespace {
bool Distinct(uint32_t a, uint32_t b, uint32_t c) { return a != b && a != c && b != c; }

template <typename Out>
Out* WriteStripTriangles(const uint16_t* s, size_t count, Out* out) {
  for (size_t i = 0; i + 2 < count; ++i) {
    const uint16_t a = s[i], b = s[i + 1], c = s[i + 2];
    if (!Distinct(a, b, c)) continue;
    // Odd windows run the other way round: exchanging the first two corners keeps the winding.
    *out++ = (i & 1) == 0 ? a : b;
    *out++ = (i & 1) == 0 ? b : a;
    *out++ = c;
  }
  return out;
}

template <typename Out>
bool AppendStrip(const uint16_t* strip, size_t count, DynamicArray<Out>& out) {
  const size_t added = 3 * CountStripTriangles(strip, count);
  if (added == 0) return true;
  if (out.tag == 0) out.tag = kMemoryTagThreadTemp;
  if (!out.ReserveElements(out.size + added)) return false;
  out.size = static_cast<size_t>(WriteStripTriangles(strip, count, out.data + out.size) - out.data);
  return true;
}
}  // namespace

size_t CountStripTriangles(const uint16_t* strip, size_t count) {
  size_t triangles = 0;
  for (size_t i = 0; i + 2 < count; ++i) triangles += Distinct(strip[i], strip[i + 1], strip[i + 2]) ? 1 : 0;
  return triangles;
}

uint16_t* StripToTriangles16(const uint16_t* strip, size_t count, uint16_t* out) {
  return WriteStripTriangles(strip, count, out);
}
uint32_t* StripToTriangles32(const uint16_t* strip, size_t count, uint32_t* out) {
  return WriteStripTriangles(strip, count, out);
}
bool AppendStripAsTriangles16(const uint16_t* strip, size_t count, DynamicArray<uint16_t>& out) {
  return AppendStrip(strip, count, out);
}
bool AppendStripAsTriangles32(const uint16_t* strip, size_t count, DynamicArray<uint32_t>& out) {
  return AppendStrip(strip, count, out);
}

bool ConvertTrianglesToStrip(const uint32_t* indices, size_t indexCount, TempWordVector& out) {
  out.Clear();
  if (out.tag == 0) out.tag = kMemoryTagThreadTemp;
  const size_t faceCount = indexCount / 3;
  if (indices == nullptr || faceCount == 0 || faceCount > (1u << 30) / 3) return false;
  // Triangles with a repeated corner have no edges to walk; they are left out before linking.
  auto* faces = static_cast<uint32_t*>(ENGINE_ALLOCATE(sizeof(uint32_t) * faceCount * 3, kMemoryTagStripifier));
  if (faces == nullptr) return false;
  uint32_t kept = 0;
  for (size_t f = 0; f < faceCount; ++f) {
    const uint32_t* c = indices + 3 * f;
    if (!Distinct(c[0], c[1], c[2])) continue;
    for (int k = 0; k < 3; ++k) faces[3 * kept + k] = c[k];
    ++kept;
  }
  bool converted = false;
  {
    Stripifier stripifier;
    StripifyResult result{};
    if (kept > 0 && stripifier.Init(kept, nullptr, faces) && stripifier.Compute(result)) {
      const uint32_t length = result.lengths[0];
      // Exactly the strip's length: a fresh buffer of that capacity.
      out.FreeStorage();
      out.capacity = 0;
      if (out.ReserveElements(length)) {
        for (uint32_t i = 0; i < length; ++i) out.data[i] = result.vertices[i];
        out.size = length;
        converted = true;
      }
    }
  }
  ENGINE_FREE(faces, kMemoryTagStripifier);
  return converted;
}
