// Arbitrary bytes read as a stored light by the binary and the byte-swapping reader: the reader
// never goes past the data, and after the consistency check every setting is inside its range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/reporting/report.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "render/lighting/lights/light.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"

namespace {

void Quiet(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}

template <class Reader>
void ReadOnce(const uint8_t* data, size_t size) {
  auto* light = static_cast<Light*>(CreateObjectOfType(&Light::typeInfo, 0, kMemoryTagDefault, 0));
  if (light == nullptr) std::abort();
  light->ResetToDefaults();
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(const_cast<uint8_t*>(data), size);
  MemoryBlockSource source(bytes);
  Reader reader;
  reader.Init(Reader::kSwapBytes ? kArchiveSwapBytes : 0, kMemoryTagDefault)
      .Attach(&source, 0, static_cast<uint32_t>(size));
  light->Transfer(reader);
  reader.reader.Detach();
  light->CheckConsistency();
  const LightRenderData& d = *light->GetRenderData();
  if (d.type < kLightTypeSpot || d.type > kLightTypeArea) std::abort();
  if (!(d.spotAngle >= 1.0f && d.spotAngle <= kLightMaxSpotAngle)) std::abort();
  if (d.bakingMode != 1 && d.bakingMode != 2 && d.bakingMode != 4) std::abort();
  if (!(d.range >= 0.0f) || !(d.shadows.strength >= 0.0f && d.shadows.strength <= 1.0f)) std::abort();
  if (d.GetReferenceCount() != 1) std::abort();
  DestroyObjectNow(light);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static const bool started = [] {
    SetReportHandler(&Quiet);
    DefineLightClass();
    return StartObjectSystem();
  }();
  if (!started) std::abort();
  ReadOnce<BinaryReader>(data, size);
  ReadOnce<SwappedBinaryReader>(data, size);
  return 0;
}
