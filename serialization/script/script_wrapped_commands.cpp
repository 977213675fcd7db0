/*
 * Chooses the transfer command for a script field, or array of fields, whose managed object wraps
 * a native value. Each lookup switches on the value kind, then a traits record instantiates the
 * shared command templates for the archive kind. Curves take another path: both lookups forward to
 * one installed function pointer, so it must be set before a curve is looked up.
 */
#include "serialization/script/script_wrapped_commands.h"

#include "serialization/script/script_value_commands.h"
#include "serialization/transfers/gradient_transfers.h"
#include "serialization/transfers/gui_style_transfers.h"
#include "serialization/transfers/int4_transfers.h"
#include "serialization/transfers/value_field_transfers.h"

namespace {

template <class T, class E>
struct ValueWrapperTraits {
  using Type = T;
  using Element = E;
  // With false, the single-field remapper command copies the value out and back without calling
  // its Transfer member.
  static constexpr bool kHoldsReferences = false;
  static constexpr bool kCallsStyleAfterRead = false;
  static constexpr bool kHasJsonForm = true;
  template <class Archive>
  static void Transfer(T& value, const char* fieldName, Archive& archive, FieldMetaFlags metaFlags) {
    TransferValueField<E>(value, fieldName, archive, metaFlags);
  }
};
using Int4Traits = ValueWrapperTraits<Int4, Int4Element>;
using GradientTraits = ValueWrapperTraits<Gradient, GradientElement>;

struct GuiStyleTraits {
  using Type = ImmediateGuiStyle;
  using Element = RecordElement<ImmediateGuiStyle>;
  static constexpr bool kHoldsReferences = true;
  // The call comes after the native value is assigned, so the wrapper already holds what was read.
  static constexpr bool kCallsStyleAfterRead = true;
  static constexpr bool kHasJsonForm = true;
  template <class Archive>
  static void Transfer(ImmediateGuiStyle& value, const char* fieldName, Archive& archive, FieldMetaFlags metaFlags) {
    archive.Transfer(value, fieldName, metaFlags);
  }
};

ScriptWrappedCommandSource gCurveCommands = nullptr;

}  // namespace

void SetScriptCurveCommands(ScriptWrappedCommandSource source) { gCurveCommands = source; }

ScriptFieldCommandFunction GetScriptWrappedFieldCommand(ArchiveKind archive, ScriptValueKind kind) {
  switch (kind) {
    case ScriptValueKind::kInt4: return GetWrappedValueCommand<Int4Traits>(archive, false);
    case ScriptValueKind::kGradient: return GetWrappedValueCommand<GradientTraits>(archive, false);
    case ScriptValueKind::kGuiStyle: return GetWrappedValueCommand<GuiStyleTraits>(archive, false);
    case ScriptValueKind::kCurve: return gCurveCommands != nullptr ? gCurveCommands(archive, false) : nullptr;
    default: return nullptr;
  }
}

// Passing true selects the command that works on frame.arraySlot instead of frame.target, so the
// two lookups' results are not interchangeable.
ScriptFieldCommandFunction GetScriptWrappedArrayCommand(ArchiveKind archive, ScriptValueKind kind) {
  switch (kind) {
    case ScriptValueKind::kInt4: return GetWrappedValueCommand<Int4Traits>(archive, true);
    case ScriptValueKind::kGradient: return GetWrappedValueCommand<GradientTraits>(archive, true);
    case ScriptValueKind::kGuiStyle: return GetWrappedValueCommand<GuiStyleTraits>(archive, true);
    case ScriptValueKind::kCurve: return gCurveCommands != nullptr ? gCurveCommands(archive, true) : nullptr;
    // Kinds such as kFloat3 end here. A new wrapped kind needs a case in both switches and in
    // IsWrappedScriptValueKind.
    default: return nullptr;
  }
}
