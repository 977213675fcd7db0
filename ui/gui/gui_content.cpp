/*
 * Turns a managed content object into the native record a control draws from. A replaceable reader
 * fetches the three references, then marshalling borrows the two strings and reduces the image to
 * an object id. Two process-wide records exist so that a call needing two contents does not
 * overwrite the first with the second. The field offsets are cached beside them, and releasing the
 * records drops that cache too.
 */
#include "ui/gui/gui_content.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "ui/gui/gui_script_entries.h"

namespace {
GuiContentReader g_defaultReader;
GuiContentReader* g_reader = &g_defaultReader;
GuiContent g_scratch;
GuiContent g_secondScratch;

// The content class's three field offsets, looked up once per class (every control call reads them).
struct ContentFieldOffsets {
  ManagedClass* klass = nullptr;
  // -1 marks a field the class does not have; it then reads as a null reference.
  int32_t offsets[3] = {-1, -1, -1};
};
ContentFieldOffsets g_offsets;
constexpr const char* kContentFieldNames[3] = {"text", "image", "tooltip"};

// Holds one class at a time: asking for another class refills the same shared record, so a
// reference returned earlier shows the new offsets.
const ContentFieldOffsets& OffsetsOf(ManagedClass* klass) {
  if (g_offsets.klass != klass) {
    g_offsets.klass = klass;
    for (int32_t i = 0; i < 3; ++i) {
      ManagedField* field = gScriptRuntimeApi.RuntimeClassGetFieldByName(klass, kContentFieldNames[i]);
      g_offsets.offsets[i] = field != nullptr ? static_cast<int32_t>(gScriptRuntimeApi.RuntimeFieldGetOffset(field)) : -1;
    }
  }
  return g_offsets;
}

ManagedObject* ReadReferenceField(ManagedObject* object, int32_t offset) {
  if (offset < 0) return nullptr;
  ManagedObject* value = nullptr;
  // The offset counts in bytes from the object's own address.
  std::memcpy(&value, reinterpret_cast<const char*>(object) + offset, sizeof value);
  return value;
}
}  // namespace

void GuiContent::Clear() {
  text.Destroy();
  tooltip.Destroy();
  text = WideBuffer{};
  tooltip = WideBuffer{};
  image = 0;
}

bool GuiContentReader::ReadFields(ManagedObject* content, ManagedObject** text, ManagedObject** image,
                                  ManagedObject** tooltip) {
  GuiScriptEntryPoints* entries = GetGuiScriptEntryPoints();
  ManagedClass* klass = entries != nullptr ? entries->contentClasses[0] : nullptr;
  if (klass == nullptr) return false;
  const ContentFieldOffsets& offsets = OffsetsOf(klass);
  *text = ReadReferenceField(content, offsets.offsets[0]);
  *image = ReadReferenceField(content, offsets.offsets[1]);
  *tooltip = ReadReferenceField(content, offsets.offsets[2]);
  return true;
}

void SetGuiContentReader(GuiContentReader* reader) { g_reader = reader != nullptr ? reader : &g_defaultReader; }

void MarshalGuiContent(ManagedObject* content, GuiContent& out) {
  // Cleared before anything can return, so null content or a failed read leaves an empty record
  // and not the previous control's texts.
  out.Clear();
  if (content == nullptr) {
    ENGINE_WARNING("A GUI control was given null content; it draws empty");
    return;
  }
  ManagedObject* text = nullptr;
  ManagedObject* image = nullptr;
  ManagedObject* tooltip = nullptr;
  if (!g_reader->ReadFields(content, &text, &image, &tooltip)) return;
  // Borrowed for the control call only: the content object is on this call's stack, and the runtime's
  // conservative scan of it keeps the strings in place meanwhile. Nothing keeps the record later:
  // windows copy their titles.
  out.text.BorrowManagedString(text);
  out.tooltip.BorrowManagedString(tooltip);
  // A wrapper can be present without a native object behind it; that counts as no image, id 0.
  Object* native = image != nullptr ? GetNativeObjectOfWrapper(image) : nullptr;
  out.image = native != nullptr ? native->GetObjectId() : 0;
}

GuiContent* GetGuiContentScratch(ManagedObject* content) {
  MarshalGuiContent(content, g_scratch);
  return &g_scratch;
}

GuiContent* GetGuiContentScratchSecondary(ManagedObject* content) {
  MarshalGuiContent(content, g_secondScratch);
  return &g_secondScratch;
}

void ReleaseGuiContentScratch() {
  g_scratch.Clear();
  g_secondScratch.Clear();
  // The cache compares class addresses only, so a class created later at the same address would
  // otherwise be read with the old offsets.
  g_offsets = ContentFieldOffsets{};
}
