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
#include "render/tests/fuzz_entry.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

template <class Reader>
void ReadOnce(const uint8_t* data, size_t size) {
  GraphicsConfig config(kMemoryTagDefault, 0);
  ReadFromFuzzBytes<Reader>(config, data, size);
  if (config.shaders.size * 12 > size || config.prewarmSets.size * 12 > size) std::abort();
  RenderPresetTable table(kMemoryTagDefault, 0);
  ReadFromFuzzBytes<Reader>(table, data, size);
  // A stored count the data cannot hold reads as none: at most one preset per remaining byte.
  if (table.presets.size > size) std::abort();
  table.ValidatePresets();
  if (table.GetCount() < 1 || table.GetCurrentIndex() < 0 || table.GetCurrentIndex() >= table.GetCount()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ReadInBothByteOrders(size, 1u << 20, [] {},
                              [&]<class Reader>() { ReadOnce<Reader>(data, size); });
}
