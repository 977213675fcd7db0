/*
 * Picks the command for a curve field, or for an array of curves, by archive kind. One traits type
 * supplies the transfer and the switches, and installing only registers the lookup function with
 * the script field layer.
 */
#include "curves/script_curve_commands.h"

#include "curves/keyframe_curve.h"
#include "serialization/script/script_value_commands.h"
#include "serialization/script/script_wrapped_commands.h"

namespace {

struct CurveTraits {
  using Type = AnimationCurve;
  using Element = RecordElement<AnimationCurve>;
  static constexpr bool kHoldsReferences = false;
  static constexpr bool kCallsStyleAfterRead = false;
  // The curves have no JSON form yet.
  static constexpr bool kHasJsonForm = false;
  template <class Archive>
  static void Transfer(AnimationCurve& value, const char* fieldName, Archive& archive, FieldMetaFlags metaFlags) {
    // Name and flags go through unchanged.
    archive.Transfer(value, fieldName, metaFlags);
  }
};

ScriptFieldCommandFunction CurveCommand(ArchiveKind archive, bool array) {
  return GetWrappedValueCommand<CurveTraits>(archive, array);
}

}  // namespace

void InstallScriptCurveCommands() { SetScriptCurveCommands(&CurveCommand); }
