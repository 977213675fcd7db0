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

ManagedObject* ReadReferenceField(ManagedObject* object, ManagedClass* klass, const char* name) {
  ManagedField* field = gScriptRuntimeApi.RuntimeClassGetFieldByName(klass, name);
  if (field == nullptr) return nullptr;
  ManagedObject* value = nullptr;
  std::memcpy(&value, reinterpret_cast<const char*>(object) + gScriptRuntimeApi.RuntimeFieldGetOffset(field),
              sizeof value);
  return value;
}

// A copy of the managed string's characters; empty when it has none or the copy fails (reported).
void CopyManagedText(ManagedObject* string, WideBuffer& out) {
  WideBuffer borrowed;
  borrowed.BorrowManagedString(string);
  if (borrowed.length != 0) out.CopyConstruct(borrowed, kMemoryTagGuiText);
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
  *text = ReadReferenceField(content, klass, "text");
  *image = ReadReferenceField(content, klass, "image");
  *tooltip = ReadReferenceField(content, klass, "tooltip");
  return true;
}

void SetGuiContentReader(GuiContentReader* reader) { g_reader = reader != nullptr ? reader : &g_defaultReader; }

void MarshalGuiContent(ManagedObject* content, GuiContent& out) {
  out.Clear();
  if (content == nullptr) {
    ENGINE_WARNING("A GUI control was given null content; it draws empty");
    return;
  }
  ManagedObject* text = nullptr;
  ManagedObject* image = nullptr;
  ManagedObject* tooltip = nullptr;
  if (!g_reader->ReadFields(content, &text, &image, &tooltip)) return;
  CopyManagedText(text, out.text);
  CopyManagedText(tooltip, out.tooltip);
  Object* native = image != nullptr ? GetNativeObjectOfWrapper(image) : nullptr;
  out.image = native != nullptr ? native->GetObjectId() : 0;
}

GuiContent* GetGuiContentScratch(ManagedObject* content) {
  MarshalGuiContent(content, g_scratch);
  return &g_scratch;
}

void ReleaseGuiContentScratch() { g_scratch.Clear(); }
