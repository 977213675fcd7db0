// Screen elements and EdgeOffsets from scripts. An EdgeOffsets record is 16 plain bytes owned by
// its managed object: made zeroed by the constructor binding, freed by the finaliser or an explicit
// release (both empty the native word first, so a released object raises instead of reading freed
// memory).
#include "scripting/bindings/screen_element_bindings.h"

#include <new>

#include "graphics/device/view/device_view.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/bindings/wrapper_record_word.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting_bindings.gen.h"

// Stops the build if the native record changes size, since scripts rely on its layout.
static_assert(sizeof(TextureBorders) == 16, "EdgeOffsets hands scripts a 16-byte record");

FloatRect PixelRectForScreenElements(Camera* camera) {
  if (camera != nullptr) return camera->ComputePixelRect();
  // Without a camera the whole display is used, from the origin: a 1920 by 1080 display gives {0,
  // 0, 1920, 1080}.
  int32_t width = 0, height = 0;
  GetDisplaySize(&width, &height);
  return FloatRect{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
}

// The origin moves out by left and top, and the size grows by both sides. Borders of left 2, right
// 3, top 4, bottom 5 turn {10, 20, 100, 50} into {8, 16, 105, 59}.
FloatRect GrowRectByBorders(const TextureBorders& borders, const FloatRect& rect) {
  const auto left = static_cast<float>(borders.left), right = static_cast<float>(borders.right);
  const auto top = static_cast<float>(borders.top), bottom = static_cast<float>(borders.bottom);
  return FloatRect{rect.x - left, rect.y - top, rect.width + left + right, rect.height + top + bottom};
}

// Undoes GrowRectByBorders for the same borders. Nothing is clamped: a width of 4 with left 2 and
// right 3 becomes -1.
FloatRect ShrinkRectByBorders(const TextureBorders& borders, const FloatRect& rect) {
  const auto left = static_cast<float>(borders.left), right = static_cast<float>(borders.right);
  const auto top = static_cast<float>(borders.top), bottom = static_cast<float>(borders.bottom);
  return FloatRect{rect.x + left, rect.y + top, rect.width - left - right, rect.height - top - bottom};
}

void ConstructEdgeOffsetsForScript(ManagedObject* self) {
  if (self == nullptr) {
    SetPendingBindingException(kBindingRaiseNullObject, "%s", "");
    return;
  }
  // The nothrow form turns a failed allocation into a script exception below, and the empty braces
  // zero all borders.
  auto* record = new (std::nothrow) TextureBorders{};
  if (record == nullptr) {
    SetPendingBindingException(kBindingRaiseEngine, "%s", "No EdgeOffsets record could be made");
    return;
  }
  WriteWrapperRecord(self, record);
}

void DestroyEdgeOffsetsOfScript(ManagedObject* self, TextureBorders* record) {
  WriteWrapperRecord(self, nullptr);
  // Deleting null does nothing, so a call with an already emptied word is harmless.
  delete record;
}

ManagedObject* NewEdgeOffsetsForScript(const TextureBorders& borders) {
  ManagedClass* klass = FindManagedClass(kEngineAssemblyName, "GameEngine", "EdgeOffsets");
  ManagedObject* object = klass != nullptr ? NewManagedObject(klass) : nullptr;
  if (object == nullptr) return nullptr;
  // A separate copy is made for the new object, so later changes to the caller's borders do not
  // reach it. The record comes after the object, so a failed object leaves no record to free.
  auto* record = new (std::nothrow) TextureBorders{borders};
  if (record == nullptr) return nullptr;
  WriteWrapperRecord(object, record);
  return object;
}
