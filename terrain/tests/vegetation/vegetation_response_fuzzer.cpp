// Arbitrary bytes read as a stored VegetationResponse (class 228) by the binary, the byte-swapping
// and the named reader; the record is then driven for ten frames with changing targets. Nothing
// crashes or leaks, and whatever was read writes and reads again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/fuzz_reading.h"
#include "terrain/vegetation/vegetation_response.h"

namespace {

void Check(VegetationResponse& response) {
  {
    DynamicArray<uint8_t> bytes{nullptr, kMemoryTagDefault, 0, 0};
    MemoryBlockSink sink(bytes);
    BinaryWriter writer;
    writer.Init(0, kRunningPlatform, 0).Attach(&sink);
    response.Transfer(writer);
    writer.writer.Finish();
    VegetationResponse copy(kMemoryTagDefault, 0);
    ReadFromFuzzBytes<BinaryReader>(copy, bytes.data, bytes.size);
    if (std::memcmp(&copy.record.settings, &response.record.settings, sizeof copy.record.settings) != 0) std::abort();
    bytes.FreeStorage();
  }
  VegetationResponseRecord& record = response.record;
  const ResponseTarget targets[] = {{1, 0, 0, 0.5f}, {0, 0, -1, 2.0f}, {0.6f, 0.8f, 0, 0.0f}, {-1, 0, 0, -1.0f}};
  double time = 0.0;
  for (int frame = 0; frame < 10; ++frame) {
    record.SetTarget(targets[frame % 4]);
    time += frame == 7 ? -0.5 : 0.1;
    record.Update(frame == 4 ? 0 : 1, time);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  if (!StartQuietObjectSystemOnce([] { DefineVegetationResponseClass(); })) std::abort();
  ReadInEveryForm<VegetationResponse>(data, size, "VegetationResponse", Check);
  return 0;
}
