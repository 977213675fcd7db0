// Arbitrary text read and evaluated as an input condition over a material with inputs of each kind:
// reading, conversion and evaluation end with a result whatever the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "render/textures/generated/generated_material.h"
#include "render/textures/generated/generator_input_condition.h"
#include "render/textures/materials/tests/material_fuzz_start.h"
#include "render/tests/fuzz_entry.h"
#include "serialization/tests/fuzz_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!TakeFuzzInput(size, 1u << 16, &SetUpMaterialFuzzing)) return 0;
  // Made on the first accepted input and kept for later ones; the text under test goes into
  // inputs[1].condition, which each run overwrites.
  static GeneratedMaterial* material = [] {
    auto* made = new GeneratedMaterial(kMemoryTagDefault, 0);
    const int32_t types[] = {kGenValueFloat1, kGenValueFloat2, kGenValueInt3, kGenValueFloat4, kGenValueImage};
    const char* names[] = {"a", "b", "c", "d", "img"};
    for (int i = 0; i < 5; ++i) {
      GeneratorInput input;
      input.identifier = names[i];
      input.label = "the label";
      input.valueType = types[i];
      // Only "a" gets the boolean control. The first component is the index, so "a" starts at 0
      // and "d" at 3.
      input.control = i == 0 ? kGenControlBoolean : kGenControlDefault;
      input.value[0] = static_cast<float>(i);
      input.value[1] = 0.5f;
      made->state.inputs.push_back(input);
    }
    return made;
  }();
  // The raw data carries no terminating zero, so it is copied; a zero byte inside it ends the text
  // early for c_str() readers.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const ConditionQueue postfix = ParseCondition(text.c_str(), *material);
  EvaluateCondition(postfix);
  // Index 1 is the input named "b", so the check below meets the condition stored here.
  material->state.inputs[1].condition = text.c_str();
  material->CheckInputCondition("b");
  return 0;
}
