// Arbitrary bytes read as a stored cube probe by the binary and the byte-swapping reader: the reader
// never goes past the data, and after the consistency check every setting is inside its range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "objects/core/object_table.h"
#include "render/lighting/probes/cube_probe.h"
#include "render/tests/fuzz_entry.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

template <class Reader>
void ReadOnce(const uint8_t* data, size_t size) {
  CubeProbe* probe = NewFuzzObject<CubeProbe>();
  ReadFromFuzzBytes<Reader>(*probe, data, size);
  probe->CheckConsistency();
  if (probe->resolution < kCubeProbeMinResolution || probe->spareInt < 0 || probe->importance < 0) std::abort();
  if (!(probe->farClip >= probe->nearClip) || !(probe->intensity >= 0.0f) || !(probe->spareFloat >= 0.0f)) {
    std::abort();
  }
  probe->GetCurrentTexture();
  DestroyObjectNow(probe);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ReadInBothByteOrders(size, 1u << 16, &DefineCubeProbeClass,
                              [&]<class Reader>() { ReadOnce<Reader>(data, size); });
}
