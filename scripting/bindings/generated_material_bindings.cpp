// GameEngine.GeneratedMaterial, GameEngine.GeneratorWorkerManager and GameEngine.StringPairAsset:
// the hand bodies of their blocks.
#include "scripting/bindings/generated_material_bindings.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "objects/core/object_table.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/manager/script_manager_base.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "scripting_bindings.gen.h"

// A material stays writable until its released flag is set. The exception is only recorded, so a
// caller has to give up its change itself when the answer is false.
bool IsGeneratedMaterialWritable(const GeneratedMaterial& material, const char* operation) {
  if ((material.state.flags & kGenFlagReleased) == 0) return true;
  SetPendingBindingException(kBindingRaiseInvalidState, "The generated material '%s' is read-only: %s is not possible",
                             material.GetName(), operation);
  return false;
}

// The level lives in the generation result, so 4 tells a script that there is no result to ask.
int32_t GeneratedRenderOptionLevel(const GeneratedMaterial& material) {
  const GenerationResult* result = material.state.result;
  return result != nullptr ? result->renderModeValue : 4;
}

void SetGeneratedRenderOptionLevel(GeneratedMaterial& material, int32_t level) {
  if (GenerationResult* result = material.state.result) result->SetRenderMode(level);
}

// Only the one flag bit changes; the others in the same word, among them the released flag that
// IsGeneratedMaterialWritable reads, keep their values.
void SetGeneratedPixelDataKept(GeneratedMaterial& material, bool kept) {
  if (kept) {
    material.state.flags |= kGenFlagGenerateAllOutputs;
  } else {
    // The cast makes the complement an unsigned 32-bit mask with every bit set but this one.
    material.state.flags &= ~static_cast<uint32_t>(kGenFlagGenerateAllOutputs);
  }
}

// The array has one element per id in the material's texture list, in the same order, so an index
// means the same texture on both sides.
ManagedObject* Body_GeneratedMaterial_GetGeneratedTextures(GeneratedMaterial& native) {
  std::vector<Object*> textures;
  textures.reserve(native.textures.size());
  // The loop variable is a copy, so the address handed to the resolver is not that of the
  // material's own list entry.
  for (GlobalObjectId id : native.textures) textures.push_back(ResolveObjectReference(&id));
  // The texture class of the engine assembly, or the object class where it has none of its own.
  ManagedClass* textureClass = GetRegisteredScriptClass(&Texture::typeInfo);
  if (textureClass == nullptr) textureClass = GetCommonManagedTypes().engineObjectClass;
  ManagedObject* array = NewManagedArray(textureClass, sizeof(void*), textures.size());
  if (array != nullptr) FillManagedArrayFromObjects(array, textures.data(), textures.size(), 0);
  return array;
}

// The length comes from the text's size and not from a terminator. An empty text gives an array of
// length zero, and no element address is taken for it, since element 0 does not exist.
ManagedObject* NewManagedByteArrayOfText(const CoreString& text) {
  ManagedObject* array = NewManagedArray(FindManagedClass(kCoreLibraryName, "System", "Byte"), 1, text.Size());
  if (array != nullptr && text.Size() > 0) std::memcpy(ManagedArrayElementAddress(array, 0, 1), text.CStr(), text.Size());
  return array;
}

namespace {

// The description class's ten fields, in the order ConvertInputDescription fills them.
constexpr const char* kDescriptionFields[] = {"name",    "label",   "group",        "kind",        "flag",
                                              "minimum", "maximum", "thirdSetting", "optionNames", "texts"};
// Counted from the list itself, so the look-up loop and the fields array grow with it.
// ConvertInputDescription uses fixed indices 0 to 9, so a name inserted in the middle shifts the
// fields it writes.
constexpr size_t kDescriptionFieldCount = std::size(kDescriptionFields);

// The field's offset is added to the object's own address, so the result points straight into the
// managed object.
char* FieldOf(ManagedObject* object, ManagedField* field) {
  return reinterpret_cast<char*>(object) + gScriptRuntimeApi.RuntimeFieldGetOffset(field);
}

// A reference field written through the collector's barrier.
void StoreReference(ManagedObject* object, ManagedField* field, ManagedObject* value) {
  ManagedObject* exception = nullptr;
  gScriptRuntimeApi.RuntimeEntry046(FieldOf(object, field), reinterpret_cast<uintptr_t>(object),
                                    reinterpret_cast<uintptr_t>(value), &exception);
}

template <class T>
void StoreValue(ManagedObject* object, ManagedField* field, T value) {
  // Copies exactly sizeof(T) bytes, so T must have the width of the managed field; the callers
  // spell it out for that reason. It bypasses the barrier and is for plain values only: references
  // go through StoreReference.
  std::memcpy(FieldOf(object, field), &value, sizeof value);
}

// Fills the new description of one input field by field.
void ConvertInputDescription(const GeneratorInput& input, ManagedObject* description, ManagedField* const* fields) {
  StoreReference(description, fields[0], NewManagedStringFromCoreString(input.identifier));
  StoreReference(description, fields[1], NewManagedStringFromCoreString(input.label));
  StoreReference(description, fields[2], NewManagedStringFromCoreString(input.extraText));
  StoreValue<int32_t>(description, fields[3], input.control);
  // The clamp bit is reduced to 0 or 1 and stored as a 32-bit number.
  StoreValue<int32_t>(description, fields[4], (input.flags & kInputFlagClamp) != 0 ? 1 : 0);
  StoreValue<float>(description, fields[5], input.minimum);
  StoreValue<float>(description, fields[6], input.maximum);
  StoreValue<float>(description, fields[7], input.extraFloat);
  // The labels sit inside larger choice records, while the managed string array is built from
  // consecutive strings, so they are copied out first.
  std::vector<CoreString> optionNames;
  optionNames.reserve(input.choices.size());
  for (const GeneratorInputChoice& choice : input.choices) optionNames.push_back(choice.label);
  StoreReference(description, fields[8], NewManagedStringArray(optionNames.data(), optionNames.size()));
  StoreReference(description, fields[9], NewManagedStringArray(input.extraStrings.data(), input.extraStrings.size()));
}

}  // namespace

// The class and its fields are looked up once and then reused for each input. Results keep the
// order of the material's inputs.
ManagedObject* Body_GeneratedMaterial_GetInputDescriptions(GeneratedMaterial& native) {
  ManagedClass* klass = FindEngineManagedClass("GeneratedInputDescription");
  ManagedField* fields[kDescriptionFieldCount] = {};
  for (size_t i = 0; klass != nullptr && i < kDescriptionFieldCount; ++i) {
    fields[i] = gScriptRuntimeApi.RuntimeClassGetFieldByName(klass, kDescriptionFields[i]);
    // A missing field is treated like a missing class: clearing klass ends the loop and leads to
    // the exception below, so no description is ever filled through a null field.
    if (fields[i] == nullptr) klass = nullptr;
  }
  if (klass == nullptr) {
    SetPendingBindingException(kBindingRaiseEngine, "%s", "The engine assembly has no input description class");
    return nullptr;
  }
  const std::vector<GeneratorInput>& inputs = native.state.inputs;
  ManagedObject* array = NewManagedArray(klass, sizeof(void*), inputs.size());
  if (array == nullptr) return nullptr;
  for (size_t i = 0; i < inputs.size(); ++i) {
    ManagedObject* description = NewManagedObject(klass);
    // A description that cannot be made drops the whole array, so a script never receives one with
    // gaps at its end.
    if (description == nullptr) return nullptr;
    ConvertInputDescription(inputs[i], description, fields);
    ManagedArraySetReference(array, i, description);
  }
  return array;
}

// The array has width times height elements, each side being at least 1: a texture whose data size
// is 0 by 0 gives one element.
ManagedObject* Body_GeneratedTexture_GetPixels32(GeneratedTexture& native) {
  const int32_t width = native.GetDataWidth() > 1 ? native.GetDataWidth() : 1;
  const int32_t height = native.GetDataHeight() > 1 ? native.GetDataHeight() : 1;
  // Both sides are widened before the multiplication, which would otherwise overflow 32 bits at
  // 65536 by 65536.
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  ManagedObject* array = NewManagedArray(GetCommonManagedTypes().color32Class, 4, count);
  if (array == nullptr) return nullptr;
  // The kept image is copied whole, so only one of the array's own size is copied into it; the
  // texture's checks (and their reports) run either way.
  const bool fits = native.storedImage.width == width && native.storedImage.height == height;
  // A stored image of 64 by 64 under a data size of 128 by 128 does not fit, so the call gets a
  // null destination and the new array is returned as it was allocated.
  native.CopyStoredPixels(0, 0, width, height,
                          fits ? reinterpret_cast<uint8_t*>(ManagedArrayElementAddress(array, 0, 4)) : nullptr);
  return array;
}
