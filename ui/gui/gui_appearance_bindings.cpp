/*
 * Connects managed style objects to native GuiStyle and ImmediateGuiStyleState records. The
 * construct bodies store a new record in the wrapper, the other bodies read it back from there,
 * and the destroy bodies clear it before the record is released. Text and content arguments are
 * turned into native form for the length of a call.
 */
#include "ui/gui/gui_appearance_bindings.h"

#include <new>

#include "foundation/reporting/report.h"
#include "foundation/text/wide_buffer.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/bindings/main_thread_release.h"
#include "scripting/bindings/wrapper_record_word.h"
#include "ui/gui/gui_skin.h"
#include "ui/gui/gui_state.h"
#include "ui_bindings.gen.h"

namespace {

constexpr const char* kNoStyleRecord = "The GUI style has no native record";

}  // namespace

int32_t GuiStyleTextFit(const GuiStyle& style, ManagedObject* text, float width) {
  WideBuffer borrowed;
  borrowed.BorrowManagedString(text);
  return style.GetCharacterIndexAtWidth(borrowed, width);
}

void GuiStyleMinMaxWidth(const GuiStyle& style, ManagedObject* content, float* minimum, float* maximum) {
  // The results go to locals first, so a caller may pass null for a width it does not need.
  float low = 0.0f, high = 0.0f;
  style.CalcMinMaxWidth(*GetGuiContentScratch(content), &low, &high);
  if (minimum != nullptr) *minimum = low;
  if (maximum != nullptr) *maximum = high;
}

void SetCurrentPrimaryHintText(ManagedObject* text) {
  GuiState* state = GetCurrentGuiState();
  if (state == nullptr) return;
  // Borrowed for this call only; the state keeps its own copy.
  WideBuffer borrowed;
  borrowed.BorrowManagedString(text);
  state->SetTooltip(borrowed);
}

void Body_GuiAppearance_Construct(ManagedObject* self) {
  if (self == nullptr) return;
  // A failed allocation yields null instead of throwing, and that null is stored as the record.
  // Readers must therefore expect a wrapper without one.
  WriteWrapperRecord(self, new (std::nothrow) GuiStyle());
}

void Body_GuiAppearance_ConstructCopy(ManagedObject* self, ManagedObject* source) {
  // The source is checked before self, so a source without a record raises the exception even when
  // self is null.
  const GuiStyle* original = ReadWrapperRecord<GuiStyle>(source);
  if (original == nullptr) {
    SetPendingBindingException(kBindingRaiseNullObject, "%s", kNoStyleRecord);
    return;
  }
  if (self == nullptr) return;
  // The copy owns its name: CoreString copies its text.
  WriteWrapperRecord(self, new (std::nothrow) GuiStyle(*original));
}

// The style is assigned into the existing record, so the wrapper keeps pointing at the same one.
// On either failure the target is left unchanged.
bool CopyGuiSkinStyle(const GuiSkin& skin, int32_t index, ManagedObject* target) {
  GuiStyle* record = ReadWrapperRecord<GuiStyle>(target);
  if (record == nullptr) {
    SetPendingBindingException(kBindingRaiseNullObject, "%s", kNoStyleRecord);
    return false;
  }
  const GuiStyle* style = skin.GetStyle(index);
  if (style == nullptr) {
    ENGINE_ERROR("A GUI skin has no style %d (it has %d)", index, static_cast<int32_t>(kGuiSkinStyleCount));
    return false;
  }
  *record = *style;
  return true;
}

void Body_GuiAppearance_Destroy(ManagedObject* self) {
  GuiStyle* style = ReadWrapperRecord<GuiStyle>(self);
  if (style == nullptr) return;
  // Cleared before the release, so a second destroy finds null and returns instead of freeing the
  // record twice.
  WriteWrapperRecord(self, nullptr);
  ReleaseScriptRecordOnMainThread([](void* record) { delete static_cast<GuiStyle*>(record); }, style);
}

void Body_GuiAppearanceState_Construct(ManagedObject* self) {
  if (self == nullptr) return;
  WriteWrapperRecord(self, new (std::nothrow) ImmediateGuiStyleState());
}

void Body_GuiAppearanceState_Destroy(ManagedObject* self) {
  ImmediateGuiStyleState* state = ReadWrapperRecord<ImmediateGuiStyleState>(self);
  if (state == nullptr) return;
  WriteWrapperRecord(self, nullptr);
  // The record travels as a void pointer, so the deleter has to cast it back to its own type for
  // the right destructor to run.
  ReleaseScriptRecordOnMainThread([](void* record) { delete static_cast<ImmediateGuiStyleState*>(record); }, state);
}
