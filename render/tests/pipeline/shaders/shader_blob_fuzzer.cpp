// Arbitrary program blob tables and vertex channel bindings given to program creation: the first
// byte counts the bindings, which follow as (source, target) byte pairs as a stored sub-program
// carries them; the rest is the shader's blob table. Every entry of the table (up to 16) is made a
// program, and the rest is parsed as one blob as well. Nothing may be read outside the table, and
// every program made is destroyed again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/reporting/report.h"
#include "graphics/device/null_render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/pipeline/shaders/gpu_program_blob.h"
#include "render/pipeline/shaders/gpu_program_creation.h"
#include "render/pipeline/shaders/shader_program.h"
#include "graphics/device/programs/shader_property_name.h"
#include "serialization/shader/keyword_names.h"

namespace {
void Quiet(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  static NullRenderDevice* device = [] {
    SetReportHandler(&Quiet);
    ShaderPropertyName::InitializeRegistry();
    KeywordNameTable::Create();
    auto* made = new NullRenderDevice();
    SetCurrentRenderDevice(made);
    return made;
  }();
  const size_t bindingCount = data[0] & 0x0F;
  size_t at = 1;
  ShaderProgramVariant record;
  record.kindA = kFirstSharedProgramFamily;
  record.kindB = 2;
  for (size_t i = 0; i < bindingCount && at + 2 <= size; ++i, at += 2) {
    ResizeChannelBindings(record.bytePairs.pairs, i + 1, record.bytePairs.pairs.tag);
    record.bytePairs.pairs[i] = {static_cast<int8_t>(data[at]), static_cast<int8_t>(data[at + 1])};
  }
  // The table in storage of exactly its size, so that a read past it is caught.
  std::vector<uint8_t> table(data + at, data + size);
  UsedPropertySet used;
  for (uint32_t index = 0; index < 16; ++index) {
    record.programIndex = index;
    ShaderVariant* variant = CreateGpuProgramFromTable(record, &used, nullptr, table.data(), table.size());
    if (variant != nullptr) {
      if (variant->inputChannelMask == 0) std::abort();
      ShaderVariant::Destroy(variant, device);
    }
  }
  ShaderProgramVariant* parsed = ParseGpuProgramBlob(table.data(), table.data() + table.size());
  DestroyParsedGpuProgram(parsed);
  used.ids.FreeStorage();
  return 0;
}
