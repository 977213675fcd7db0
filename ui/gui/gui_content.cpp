#include "ui/gui/gui_content.h"

#include "foundation/reporting/report.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {
GuiContentReader g_absentReader;
GuiContentReader* g_reader = &g_absentReader;
GuiContent g_scratch;
}  // namespace

void SetGuiContentReader(GuiContentReader* reader) { g_reader = reader != nullptr ? reader : &g_absentReader; }

void MarshalGuiContent(ManagedObject* content, GuiContent& out) {
  out.text = WideBuffer{};
  out.tooltip = WideBuffer{};
  out.image = 0;
  if (content == nullptr) {
    ENGINE_WARNING("A GUI control was given null content; it draws empty");
    return;
  }
  ManagedObject* text = nullptr;
  ManagedObject* image = nullptr;
  ManagedObject* tooltip = nullptr;
  if (!g_reader->ReadFields(content, &text, &image, &tooltip)) return;
  out.text.BorrowManagedString(text);
  out.tooltip.BorrowManagedString(tooltip);
  Object* native = GetNativeObjectOfWrapper(image);
  out.image = native != nullptr ? native->GetObjectId() : 0;
}

GuiContent* GetGuiContentScratch(ManagedObject* content) {
  MarshalGuiContent(content, g_scratch);
  return &g_scratch;
}
