// The inputs of a generated material as scripts see them: lookup by name, typed accessors over the
// four value components, normalisation and storing of values, and what a change marks for the next
// generation.
#include <cstdio>
#include <cstring>

#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/managed_asset_lookup.h"
#include "render/textures/generated/generated_material.h"
#include "render/textures/generated/generator_worker_manager.h"

namespace {

// The link can bake in the values of these two inputs, so SetInputValue drops the linked
// generation whenever one of them is set.
bool IsReservedLinkInput(const CoreString& identifier) {
  return identifier == kGenReservedSizeInput || identifier == kGenReservedSeedInput;
}

// The rounded integer of an integer input: the bias added, then rounded down, so that negative
// whole numbers stay as they are (truncating -3 + bias would give -2).
float RoundedInteger(float value) {
  const float biased = value + kGenInputRoundingBias;
  // The integer part cuts toward zero, so for a negative fraction it lies above the value and one
  // is taken off: a biased -2.3 has the part -2 and gives -3, while a biased 2.3 gives 2.
  return GeneratorIntegerPart(biased) > biased ? GeneratorIntegerPart(biased) - 1.0f : GeneratorIntegerPart(biased);
}

}  // namespace

bool IsGeneratorIntegerType(int32_t type) {
  return type == kGenValueInt1 || (type >= kGenValueInt2 && type <= kGenValueInt4);
}

// Cuts toward zero, so -2.7 becomes -2. The limits keep the cast defined, because converting a
// float outside the int32 range is undefined; 2147483520 is the largest float below 2^31. NaN is
// the one value that differs from itself, and it becomes 0.
float GeneratorIntegerPart(float value) {
  if (!(value == value)) return 0.0f;
  if (value >= 2147483520.0f) return 2147483520.0f;
  if (value <= -2147483520.0f) return -2147483520.0f;
  return static_cast<float>(static_cast<int32_t>(value));
}

// SetInputVector and SetInputTexture both store through here. Once the material has failed, the
// value is ignored without a report, so a caller cannot tell from the call whether it was taken.
void GeneratorWorkerManager::SetMaterialInput(GeneratedMaterial& material, GeneratorInput& input,
                                              const GeneratorInputValue& value) {
  if ((material.state.flags & kGenFlagFailed) != 0) return;
  material.SetInputValue(input, value);
}

// Identifiers are searched through the whole list before any label is looked at: if the first
// input has the label "size" and the third the identifier "size", the third is returned. Among
// equal names the first wins, and case matters. The pointer refers into state.inputs, so it must
// not be kept across a change to that vector.
const GeneratorInput* GeneratedMaterial::FindInput(const CoreString& name) const {
  for (const GeneratorInput& input : state.inputs) {
    if (input.identifier.Size() == name.Size() && std::memcmp(input.identifier.CStr(), name.CStr(), name.Size()) == 0)
      return &input;
  }
  for (const GeneratorInput& input : state.inputs) {
    if (input.label.Size() == name.Size() && std::memcmp(input.label.CStr(), name.CStr(), name.Size()) == 0)
      return &input;
  }
  return nullptr;
}

GeneratorInput* GeneratedMaterial::FindInput(const CoreString& name) {
  return const_cast<GeneratorInput*>(static_cast<const GeneratedMaterial*>(this)->FindInput(name));
}

// Blocks changes only while the global mode flag is set and the material shows stored images only.
// It reports a warning itself, so callers just return.
bool GeneratedMaterial::CanModifyInputs() const {
  if (GetGlobalModeFlag() && state.loadBehaviour == kGenLoadStoredOnly) {
    ENGINE_REPORT(kReportWarning, "The inputs of the generated material '%s' cannot change: it only shows stored images",
                  GetName());
    return false;
  }
  return true;
}

// Returns false while the material is still usable. A long name is cut to fit the buffer, which
// snprintf still terminates.
bool GeneratedMaterial::ThrowIfReleased(const char* operation) const {
  if ((state.flags & kGenFlagReleased) == 0) return false;
  // Nothing native is held here; the exception is raised last, as it does not come back.
  char message[512];
  std::snprintf(message, sizeof message, "The generated material '%s' was released; %s is not possible", GetName(),
                operation);
  GetManagedAssetLookup().RaiseArgumentException(message);
  return true;
}

// Brings a value into what the input accepts, in place. A choice input takes only the listed
// values and falls back to the first one; other inputs are rounded for integer types and then
// clamped if the clamp flag is set.
void GeneratedMaterial::NormalizeInputValue(const GeneratorInput& input, GeneratorInputValue& value) const {
  if (input.control == kGenControlChoice && !input.choices.empty()) {
    // The match uses the integer part, as GetInputChoiceIndex does: 2.7 matches the choice 2, and
    // the component itself stays 2.7.
    const int32_t wanted = static_cast<int32_t>(GeneratorIntegerPart(value.components[0]));
    for (const GeneratorInputChoice& choice : input.choices) {
      if (choice.value == wanted) return;
    }
    value.components[0] = static_cast<float>(input.choices[0].value);
    return;
  }
  const int32_t count = GetGeneratorValueComponents(input.valueType);
  const bool integer = IsGeneratorIntegerType(input.valueType);
  for (int32_t i = 0; i < count; ++i) {
    float& component = value.components[i];
    if (integer) component = RoundedInteger(component);
    if ((input.flags & kInputFlagClamp) == 0) continue;
    // Integer inputs are clamped to whole limits, so that clamping cannot bring a fraction back:
    // with a maximum of 7.9 the value 9 becomes 7, not 7.9.
    const float low = integer ? GeneratorIntegerPart(input.minimum) : input.minimum;
    const float high = integer ? GeneratorIntegerPart(input.maximum) : input.maximum;
    if (component < low) component = low;
    if (component > high) component = high;
  }
}

// Stores a normalised copy of the value and marks what the next generation has to redo. Setting a
// texture input counts as a change even when the id is the same; for other inputs only different
// bytes count.
void GeneratedMaterial::SetInputValue(GeneratorInput& input, const GeneratorInputValue& given) {
  GeneratorInputValue value = given;
  NormalizeInputValue(input, value);
  bool changed = false;
  if (input.control == kGenControlTexture) {
    if (input.texture != value.texture) input.texture = value.texture;
    changed = true;
  } else {
    // Inputs without a component count (images bound some other way, unknown types) hold no value.
    const int32_t count = GetGeneratorValueComponents(input.valueType);
    if (count > 0) {
      const size_t bytes = sizeof(float) * static_cast<size_t>(count);
      // Only the components the type has are compared, and by their bytes, so 0.0 and -0.0 count
      // as different.
      if (std::memcmp(input.value, value.components, bytes) != 0) {
        std::memcpy(input.value, value.components, bytes);
        changed = true;
      }
    }
  }
  if (changed) {
    input.flags |= kInputFlagChanged;
    if (state.loadBehaviour == 4 || state.loadBehaviour == 5) {
      state.flags |= kGenFlagCacheStale | kGenFlagInputsDirty;
      // One changed input makes every input of the material be applied again, not just the one
      // that was set.
      for (GeneratorInput& other : state.inputs) other.flags |= kInputFlagReapply;
    }
  }
  if ((state.flags & kGenFlagLinkConstants) != 0 && IsReservedLinkInput(input.identifier)) {
    // The link baked the old value in: the next build links without constants.
    state.flags &= ~kGenFlagLinkConstants;
    // This block does not depend on the changed flag: setting a reserved input to its present
    // value drops the generation as well. The link flag is cleared first, so it runs once until
    // something sets the flag again.
    ReleaseGeneration();
    Object* object = ResolveObjectReference(&package);
    GeneratorPackage* resolved =
        object != nullptr && IsA(object, &GeneratorPackage::typeInfo) ? static_cast<GeneratorPackage*>(object) : nullptr;
    // If the package reference does not resolve to a GeneratorPackage, the state is left with null
    // package data.
    state.SetPackageData(resolved != nullptr ? resolved->data : nullptr);
  }
}

// An unknown name gives 0, which a caller cannot tell from a stored 0.
float GeneratedMaterial::GetInputFloat(const CoreString& name) const {
  const GeneratorInput* input = FindInput(name);
  return input != nullptr ? input->value[0] : 0.0f;
}

void GeneratedMaterial::SetInputVector(const CoreString& name, const float components[4]) {
  if (!CanModifyInputs()) return;
  GeneratorInput* input = FindInput(name);
  if (input == nullptr) return;
  GeneratorInputValue value;
  std::memcpy(value.components, components, sizeof value.components);
  GeneratorWorkerManager::SetMaterialInput(*this, *input, value);
}

// The other three components are passed as 0, so on an input with several components this clears
// all but the first.
void GeneratedMaterial::SetInputFloat(const CoreString& name, float value) {
  const float components[4] = {value, 0, 0, 0};
  SetInputVector(name, components);
}

bool GeneratedMaterial::GetInputBool(const CoreString& name) const { return GetInputFloat(name) > kGenInputBoolThreshold; }

void GeneratedMaterial::SetInputBool(const CoreString& name, bool value) {
  SetInputFloat(name, value ? kGenInputTrueValue : 0.0f);
}

void GeneratedMaterial::GetInputVector(const CoreString& name, float out[4]) const {
  const GeneratorInput* input = FindInput(name);
  for (int32_t i = 0; i < 4; ++i) out[i] = input != nullptr ? input->value[i] : 0.0f;
}

// Turns the stored value into a position in the choice list: with the values 10, 20 and 30, a
// stored 20 gives 1. An unknown name or a value not in the list gives -1, and of two equal values
// the first position is returned.
int32_t GeneratedMaterial::GetInputChoiceIndex(const CoreString& name) const {
  const GeneratorInput* input = FindInput(name);
  if (input == nullptr) return -1;
  const int32_t wanted = static_cast<int32_t>(GeneratorIntegerPart(input->value[0]));
  for (size_t i = 0; i < input->choices.size(); ++i) {
    if (input->choices[i].value == wanted) return static_cast<int32_t>(i);
  }
  return -1;
}

// The reverse way: with the values 10, 20 and 30, index 2 stores 30. The negative test has to come
// before the cast to size_t, which would turn -1 into a huge number.
void GeneratedMaterial::SetInputChoiceIndex(const CoreString& name, int32_t index) {
  const GeneratorInput* input = FindInput(name);
  if (input == nullptr || index < 0 || static_cast<size_t>(index) >= input->choices.size()) return;
  SetInputFloat(name, static_cast<float>(input->choices[static_cast<size_t>(index)].value));
}

Texture* GeneratedMaterial::GetInputTexture(const CoreString& name) const {
  const GeneratorInput* input = FindInput(name);
  if (input == nullptr || input->valueType != kGenValueImage) return nullptr;
  GlobalObjectId id = input->texture;
  Object* object = ResolveObjectReference(&id);
  return object != nullptr && IsA(object, &Texture::typeInfo) ? static_cast<Texture*>(object) : nullptr;
}

// Matches identifiers only, while the accessors built on FindInput accept labels too. A null
// texture stores the id 0.
void GeneratedMaterial::SetInputTexture(const CoreString& name, Texture* texture) {
  if (!CanModifyInputs()) return;
  size_t k = 0;
  for (GeneratorInput& input : state.inputs) {
    const bool isTexture = input.control == kGenControlTexture;
    if (input.identifier == name) {
      if (!isTexture || k >= state.imageSlots.size()) return;
      GeneratorInputValue value;
      value.texture = texture != nullptr ? texture->GetObjectId() : 0;
      state.imageSlots[k].textureId = value.texture;
      GeneratorWorkerManager::SetMaterialInput(*this, input, value);
      return;
    }
    // k counts the texture inputs passed so far, which is the position in imageSlots. For the
    // inputs float, texture A, float, texture B, the slot of B is 1, so the slots must keep the
    // order of the texture inputs.
    if (isTexture) ++k;
  }
}

bool GeneratedMaterial::IsInputMarked(const CoreString& name) const {
  const GeneratorInput* input = FindInput(name);
  return input != nullptr && (input->flags & kInputFlagMarked) != 0;
}

// A mark is only a flag: it skips CanModifyInputs and SetInputValue, so it neither counts as a
// change nor makes anything stale.
void GeneratedMaterial::SetInputMarked(const CoreString& name, bool marked) {
  GeneratorInput* input = FindInput(name);
  if (input == nullptr) return;
  if (marked) {
    input->flags |= kInputFlagMarked;
  } else {
    input->flags &= ~kInputFlagMarked;
  }
}

// Entry point for callers outside the engine: nothing in game calls it.
bool GeneratedMaterial::EvaluateInputCondition(const char* name) const { return CheckInputCondition(CoreString(name)); }
