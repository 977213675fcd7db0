// Arbitrary text read as a preset of a material's input values: lines that do not fit are skipped,
// and what was read writes and reads back to the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "render/textures/generated/generated_material.h"
#include "render/textures/materials/tests/material_fuzz_start.h"
#include "render/tests/fuzz_entry.h"
#include "serialization/tests/fuzz_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!TakeFuzzInput(size, 1u << 16, &SetUpMaterialFuzzing)) return 0;
  static GeneratedMaterial* material = new GeneratedMaterial(kMemoryTagDefault, 0);
  material->state.inputs.clear();
  const int32_t types[] = {kGenValueFloat1, kGenValueFloat3, kGenValueInt2, kGenValueImage};
  const char* names[] = {"f", "g", "i", "img"};
  for (int i = 0; i < 4; ++i) {
    GeneratorInput input;
    input.identifier = names[i];
    input.valueType = types[i];
    input.flags = 0;
    material->state.inputs.push_back(input);
  }
  if (!material->ReadPresetText(CoreString(reinterpret_cast<const char*>(data), size))) return 0;
  // Values stored as read come back unchanged through a preset of their own.
  float before[4][4];
  for (int i = 0; i < 4; ++i) std::memcpy(before[i], material->state.inputs[i].value, sizeof before[i]);
  const CoreString written = material->WritePresetText();
  if (!material->ReadPresetText(written)) std::abort();
  for (int i = 0; i < 4; ++i) {
    for (int c = 0; c < 4; ++c) {
      const float a = before[i][c], b = material->state.inputs[i].value[c];
      if (a == a && b == b && a != b) std::abort();
    }
  }
  return 0;
}
