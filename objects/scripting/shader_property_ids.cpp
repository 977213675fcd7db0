/*
 * Turns a name held by managed code into a shader property id, feeding either a stack copy or a
 * runtime-made copy to the same lookup.
 */
#include "objects/scripting/shader_property_ids.h"

#include "objects/interfaces/shader_property_names.h"

int32_t* ShaderPropertyIdFromManagedString(int32_t* id, ManagedStringRef name) {
  if (name.IsNull()) {
    *id = kNoShaderPropertyId;
    return id;
  }
  int32_t length = name.GetLength();
  // One byte beyond the longest accepted name, so 255 characters still leave buffer[255] for the
  // terminator.
  char buffer[kShaderPropertyStackNameLength + 1];
  if (length >= 0 && length <= kShaderPropertyStackNameLength && NarrowAsciiUtf16(buffer, name.GetChars(), length)) {
    buffer[length] = 0;
    *id = ShaderPropertyIdFromString(buffer);
    return id;
  }
  ScriptRuntimeInterface& runtime = GetScriptRuntimeInterface();
  char* copy = runtime.CopyManagedStringToUtf8(name.string);
  *id = ShaderPropertyIdFromString(copy);
  if (copy != nullptr) runtime.FreeRuntimeText(copy);
  return id;
}
