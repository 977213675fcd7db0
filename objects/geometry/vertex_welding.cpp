/*
 * Finds equal vertices through a temporary hash table with chained buckets. WeldVertices checks
 * its input and obtains all memory before it changes any vertex or index. It then walks the
 * vertices once, moving each distinct one down to the next free place and noting in remap where
 * each input vertex went, and rewrites the index list last. WeldPositions runs the same pass with
 * an empty attribute array.
 */
#include "objects/geometry/vertex_welding.h"

#include <bit>
#include <cmath>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"

namespace {

constexpr MemoryTag kMemoryTagWeldArrays = 68;

// Mixes the bit patterns of the coordinates, not their values. bucketMask must be a power of two
// minus one, so that the result is a valid bucket.
uint32_t HashPosition(const Float3& p, uint32_t bucketMask) {
  uint32_t h = (std::bit_cast<uint32_t>(p.y) * 11u + std::bit_cast<uint32_t>(p.x) - std::bit_cast<uint32_t>(p.z) * 17u) &
               0x7fffffffu;
  h = ((((h >> 10) ^ h) >> 12) ^ h) & bucketMask;
  return h;
}

bool SamePosition(const Float3& a, const Float3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

bool SameAttributes(const WeldAttributes& a, const WeldAttributes& b) {
  for (int k = 0; k < 4; ++k) {
    // Written as a negation so that a NaN fails the test; a vertex with a NaN there matches
    // nothing.
    if (!(std::fabs(a.values[k] - b.values[k]) <= kWeldAttributeTolerance)) return false;
    if (a.bits[k] != b.bits[k]) return false;
  }
  return true;
}

}  // namespace

bool WeldVertices(DynamicArray<Float3>& positions, DynamicArray<WeldAttributes>& attributes,
                  DynamicArray<uint16_t>& indices, DynamicArray<uint16_t>& remap) {
  const size_t n = positions.size;
  const bool hasAttributes = attributes.size != 0;
  if (n > kMaxWeldVertices) {
    ENGINE_ERROR("Cannot weld %zu vertices: 16-bit indices name at most %zu", n, kMaxWeldVertices);
    return false;
  }
  if (hasAttributes && attributes.size != n) {
    ENGINE_ERROR("Cannot weld vertices: %zu attribute records for %zu positions", attributes.size, n);
    return false;
  }
  for (uint16_t index : indices) {
    if (index >= n) {
      ENGINE_ERROR("Cannot weld vertices: index %u names no vertex of %zu", static_cast<unsigned>(index), n);
      return false;
    }
  }
  // The smallest power of two not below n: 5 vertices give 8 buckets, and 0 give 1.
  size_t bucketCount = 1;
  while (bucketCount < n) bucketCount <<= 1;
  // One block holds the bucket heads followed by the chain links; 5 vertices need 8 + 5 entries,
  // or 52 bytes.
  int32_t* table = static_cast<int32_t*>(
      AllocateTagged((bucketCount + n) * sizeof(int32_t), 16, kMemoryTagOperatorNew, 0, __FILE__, __LINE__));
  if (remap.data == nullptr) remap.tag = kMemoryTagWeldArrays;
  if (table == nullptr || !remap.ReserveElements(n)) {
    if (table != nullptr) FreeTagged(table, kMemoryTagOperatorNew);
    ENGINE_REPORT(kReportMemoryError, "Cannot weld %zu vertices: out of memory", n);
    return false;
  }
  remap.size = n;
  int32_t* heads = table;
  int32_t* next = table + bucketCount;
  for (size_t b = 0; b < bucketCount; ++b) heads[b] = -1;
  const uint32_t bucketMask = static_cast<uint32_t>(bucketCount - 1);

  size_t kept = 0;
  for (size_t j = 0; j < n; ++j) {
    const Float3 position = positions[j];
    const uint32_t h = HashPosition(position, bucketMask);
    int32_t match = -1;
    // The most recently kept vertex of the chain is compared first.
    for (int32_t l = heads[h]; l != -1; l = next[l]) {
      if (SamePosition(positions[l], position) && (!hasAttributes || SameAttributes(attributes[l], attributes[j]))) {
        match = l;
        break;
      }
    }
    if (match >= 0) {
      remap[j] = static_cast<uint16_t>(match);
      continue;
    }
    // For positions A B A C, remap becomes 0 1 0 2 and C moves from place 3 to place 2. Chains
    // hold these new places, so a match is already a final index.
    remap[j] = static_cast<uint16_t>(kept);
    positions[kept] = position;  // kept never passes j
    if (hasAttributes) attributes[kept] = attributes[j];
    next[kept] = heads[h];
    heads[h] = static_cast<int32_t>(kept);
    ++kept;
  }
  FreeTagged(table, kMemoryTagOperatorNew);
  // Nothing merged means that each vertex was copied onto itself and remap is the identity, so the
  // indices need no rewrite.
  if (kept == n) return false;
  positions.size = kept;
  if (hasAttributes) attributes.size = kept;
  for (uint16_t& index : indices) index = remap[index];
  return true;
}

bool WeldPositions(DynamicArray<Float3>& positions, DynamicArray<uint16_t>& indices, DynamicArray<uint16_t>& remap) {
  DynamicArray<WeldAttributes> none;
  none.tag = kMemoryTagWeldArrays;
  return WeldVertices(positions, none, indices, remap);
}
