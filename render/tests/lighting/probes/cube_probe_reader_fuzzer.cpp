// Arbitrary bytes read as a stored cube probe by the binary and the byte-swapping reader: the reader
// never goes past the data, and after the consistency check every setting is inside its range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/reporting/report.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "render/lighting/probes/cube_probe.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"

namespace {

void Quiet(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}

template <class Reader>
void ReadOnce(const uint8_t* data, size_t size) {
  auto* probe = static_cast<CubeProbe*>(CreateObjectOfType(&CubeProbe::typeInfo, 0, kMemoryTagDefault, 0));
  if (probe == nullptr) std::abort();
  probe->ResetToDefaults();
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(const_cast<uint8_t*>(data), size);
  MemoryBlockSource source(bytes);
  Reader reader;
  reader.Init(Reader::kSwapBytes ? kArchiveSwapBytes : 0, kMemoryTagDefault)
      .Attach(&source, 0, static_cast<uint32_t>(size));
  probe->Transfer(reader);
  reader.reader.Detach();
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
  static const bool started = [] {
    SetReportHandler(&Quiet);
    DefineCubeProbeClass();
    return StartObjectSystem();
  }();
  if (!started) std::abort();
  ReadOnce<BinaryReader>(data, size);
  ReadOnce<SwappedBinaryReader>(data, size);
  return 0;
}
