// Arbitrary bytes read as a stored graphics configuration and render preset table by the binary and
// the byte-swapping reader: no list outgrows the data, and after validation the table holds at
// least one preset with its selection inside the list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/reporting/report.h"
#include "objects/core/object_system_lifecycle.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/lighting/settings/render_preset_table.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"

namespace {

void Quiet(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}

template <class Reader, class T>
void ReadInto(T& object, const uint8_t* data, size_t size) {
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(const_cast<uint8_t*>(data), size);
  MemoryBlockSource source(bytes);
  Reader reader;
  reader.Init(Reader::kSwapBytes ? kArchiveSwapBytes : 0, kMemoryTagDefault)
      .Attach(&source, 0, static_cast<uint32_t>(size));
  object.Transfer(reader);
  reader.reader.Detach();
}

template <class Reader>
void ReadOnce(const uint8_t* data, size_t size) {
  GraphicsConfig config(kMemoryTagDefault, 0);
  ReadInto<Reader>(config, data, size);
  if (config.shaders.size * 12 > size || config.prewarmSets.size * 12 > size) std::abort();
  RenderPresetTable table(kMemoryTagDefault, 0);
  ReadInto<Reader>(table, data, size);
  // A stored count the data cannot hold reads as none: at most one preset per remaining byte.
  if (table.presets.size > size) std::abort();
  table.ValidatePresets();
  if (table.GetCount() < 1 || table.GetCurrentIndex() < 0 || table.GetCurrentIndex() >= table.GetCount()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static const bool started = [] {
    SetReportHandler(&Quiet);
    return StartObjectSystem();
  }();
  if (!started) std::abort();
  ReadOnce<BinaryReader>(data, size);
  ReadOnce<SwappedBinaryReader>(data, size);
  return 0;
}
