// The commands of script fields that hold one value, and of array and list fields of such values
// (the inner commands of the array field command): primitives, strings, the engine's small value
// classes (stored as the native fields of the same type store them), and object references. The
// script bridge chooses among them by the field's element type code or class.
#pragma once

#include <cstdint>

#include "serialization/archives/transfer.h"
#include "serialization/script/script_field_commands.h"

// The value kinds, in the order of their type codes where they have one.
#define SCRIPT_VALUE_KINDS(KIND) \
  KIND(Bool)                     \
  KIND(Char)                     \
  KIND(Int8)                     \
  KIND(UInt8)                    \
  KIND(Int16)                    \
  KIND(UInt16)                   \
  KIND(Int32)                    \
  KIND(UInt32)                   \
  KIND(Int64)                    \
  KIND(UInt64)                   \
  KIND(Float)                    \
  KIND(Double)                   \
  KIND(String)                   \
  KIND(Float3)                   \
  KIND(Float2)                   \
  KIND(Float4)                   \
  KIND(Rect)                     \
  KIND(Quat)                     \
  KIND(Matrix44)                 \
  KIND(AABB)                     \
  KIND(FloatColor)               \
  KIND(ByteColor)                \
  KIND(BitMask)                  \
  KIND(Reference)                \
  KIND(Int4)                     \
  KIND(Gradient)                 \
  KIND(GuiStyle)                 \
  KIND(Curve)

enum class ScriptValueKind : int32_t {
#define SCRIPT_VALUE_KIND_ENUM(name) k##name,
  SCRIPT_VALUE_KINDS(SCRIPT_VALUE_KIND_ENUM)
#undef SCRIPT_VALUE_KIND_ENUM
  kCount,
};

// The kind of a primitive or string type code (2 to 14); false for any other code.
bool ScriptValueKindOfTypeCode(int32_t typeCode, ScriptValueKind* kind);
// The meta flags a field of the kind adds to its context (bool 0x100, char 0x2000000).
FieldMetaFlags ScriptValueKindMetaFlags(ScriptValueKind kind);
bool ScriptValueKindHoldsReferences(ScriptValueKind kind);
// The kinds whose managed value is a wrapper object pointing at a native value (script_wrapped_commands).
inline bool IsWrappedScriptValueKind(ScriptValueKind kind) {
  return kind == ScriptValueKind::kInt4 || kind == ScriptValueKind::kGradient || kind == ScriptValueKind::kGuiStyle ||
         kind == ScriptValueKind::kCurve;
}
// The curves live above this folder: their module installs the source of their commands (none until
// it does, and a curve field then gets no command).
using ScriptWrappedCommandSource = ScriptFieldCommandFunction (*)(ArchiveKind archive, bool array);
void SetScriptCurveCommands(ScriptWrappedCommandSource source);
ScriptFieldCommandFunction GetScriptWrappedFieldCommand(ArchiveKind archive, ScriptValueKind kind);
ScriptFieldCommandFunction GetScriptWrappedArrayCommand(ArchiveKind archive, ScriptValueKind kind);

// The command of a single field of the kind, and the inner command of an array or list field of
// elements of the kind; null for a kind or archive kind without one.
ScriptFieldCommandFunction GetScriptValueFieldCommand(ArchiveKind archive, ScriptValueKind kind);
ScriptFieldCommandFunction GetScriptValueArrayCommand(ArchiveKind archive, ScriptValueKind kind);

// The prefix of a script reference field's stored type name ("Ref<$Object>" is the generic one).
constexpr const char* kScriptReferenceTypePrefix = "Ref<$";

// The stored type name of a script reference field of the class named className: the reference
// prefix, the class name and '>', in buffer (cut to fit).
const char* BuildScriptReferenceTypeName(const char* className, char* buffer, size_t bufferSize);
