// Arbitrary bytes read as a stored probe set by the binary and the byte-swapping reader: the reader
// never goes past the data, a set marked usable is walked without leaving its arrays, and every
// range index entry names a range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "objects/core/object_table.h"
#include "render/lighting/probes/probe_set_data.h"
#include "render/tests/fuzz_entry.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

template <class Reader>
void ReadOnce(const uint8_t* data, size_t size) {
  auto* set = static_cast<ProbeSetData*>(CreateObjectOfType(&ProbeSetData::typeInfo, 0, kMemoryTagDefault, 0));
  if (set == nullptr) std::abort();
  ReadFromFuzzBytes<Reader>(*set, data, size);
  const ProbeSetRecord& record = set->GetRecord();
  for (const ProbeRangeIndexEntry& entry : record.rangeIndex) {
    if (entry.index < 0 || static_cast<size_t>(entry.index) >= record.ranges.size) std::abort();
  }
  if (set->IsUsable() && record.tetrahedralization.tetrahedra.size != 0) {
    const Float3 points[3] = {{0.0f, 0.0f, 0.0f}, {1e3f, -2.0f, 5.0f}, {-0.5f, 0.25f, 7.0f}};
    int32_t cell = 0;
    for (const Float3& point : points) {
      float weights[4];
      float hull = 0.0f;
      ProbeTetrahedralization::FindCell(record, point, &cell, weights, &hull);
      if (cell < 0 || static_cast<size_t>(cell) >= record.tetrahedralization.tetrahedra.size) std::abort();
    }
  }
  DestroyObjectNow(set);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ReadInBothByteOrders(size, 1u << 16, [] { DefineProbeSetDataClass(); },
                              [&]<class Reader>() { ReadOnce<Reader>(data, size); });
}
