// Arbitrary bytes read as a stored cube probe by the binary and the byte-swapping reader: the reader
// never goes past the data, and after the consistency check every setting is inside its range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "objects/core/object_table.h"
#include "render/lighting/probes/cube_probe.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

template <class Reader>
void ReadOnce(const uint8_t* data, size_t size) {
  auto* probe = static_cast<CubeProbe*>(CreateObjectOfType(&CubeProbe::typeInfo, 0, kMemoryTagDefault, 0));
  if (probe == nullptr) std::abort();
  probe->ResetToDefaults();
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
  if (size > (1u << 16)) return 0;
  if (!StartQuietObjectSystemOnce(&DefineCubeProbeClass)) std::abort();
  ReadOnce<BinaryReader>(data, size);
  ReadOnce<SwappedBinaryReader>(data, size);
  return 0;
}
