/*
 * Ties the GUI's lifetime and its outward interface to the engine. Registration hands the module
 * registry one entry each for binding, start and stop. Start builds the display states and the
 * manager before it publishes the interface, and stop withdraws the interface before it tears them
 * down, so other modules cannot reach it in between. Most interface methods forward to the free
 * functions that run GUI methods or hold the script entries; participants go to the manager
 * instead, with functions that make and free their control-id lists.
 */
#include "ui/gui/gui_module.h"

#include <new>

#include "app/modules/module_registry.h"
#include "foundation/reporting/report.h"
#include "ui/gui/control_id_list.h"
#include "ui/gui/gui_content.h"
#include "ui/gui/gui_drawing_resources.h"
#include "ui/gui/gui_participant_call.h"
#include "ui/gui/immediate_gui_manager.h"
#include "ui/gui/gui_script_bindings.h"
#include "ui/gui/gui_script_entries.h"
#include "ui/gui/gui_skin.h"
#include "ui/gui/gui_skin_table.h"
#include "ui/gui/gui_state.h"

bool ImmediateGuiModuleInterface::CallGuiMethod(int32_t display, ControlIdList* list, bool layout, int32_t modeValue,
                                       ManagedMethodRef method, GlobalObjectId scriptReference) {
  // The leading :: picks the free function; the bare name would find this member and call it
  // without end.
  return ::CallGuiMethod(display, list, layout, modeValue, method, scriptReference);
}

namespace {
// Makes the list on the first request and returns the same one afterwards. When the allocation
// fails the pointer stays null, so the next request tries again.
ControlIdList* GetParticipantList(GuiParticipant* participant) {
  if (participant->controlIds == nullptr) {
    participant->controlIds = new (std::nothrow) ControlIdList();
    if (participant->controlIds == nullptr) ENGINE_REPORT(kReportMemoryError, "A GUI control-id list could not be made");
  }
  return participant->controlIds;
}
void ReleaseParticipantList(GuiParticipant* participant) {
  delete participant->controlIds;
  participant->controlIds = nullptr;
}
}  // namespace

bool ImmediateGuiModuleInterface::RegisterParticipant(GuiParticipant* participant) {
  ImmediateGuiManager* manager = GetImmediateGuiManager();
  if (manager == nullptr || participant == nullptr) return false;
  // A participant that brings its own getList keeps its own functions. The two are set as a pair,
  // because a list made with new here has to be deleted here.
  if (participant->getList == nullptr) {
    participant->getList = &GetParticipantList;
    participant->releaseList = &ReleaseParticipantList;
  }
  manager->AddParticipant(*participant);
  return true;
}

ManagedClass* ImmediateGuiModuleInterface::GetEntryClass(int32_t index) {
  GuiScriptEntryPoints* entries = GetGuiScriptEntryPoints();
  if (entries == nullptr) return nullptr;
  // The index runs over two arrays in a row: 0 and 1 pick from windowClasses, 2 and 3 from
  // contentClasses, so 3 gives contentClasses[1], the event class.
  switch (index) {
    case 0:
    case 1:
      return entries->windowClasses[index];
    case 2:
    case 3:
      return entries->contentClasses[index - 2];
    default:
      return nullptr;
  }
}

int32_t ImmediateGuiModuleInterface::GetDisplayMask(ManagedObject* scriptClass) { return CallGuiDisplayMask(scriptClass); }

ManagedObject* ImmediateGuiModuleInterface::GetRunningGuiScript() { return ::GetRunningGuiScript(); }

ManagedObject* ImmediateGuiModuleInterface::SetGuiMethodsEnabled(bool enabled) {
  ::SetGuiMethodsEnabled(enabled);
  // Switching off only stops later calls: a method already running goes on, and its instance is
  // the answer.
  return ::GetRunningGuiScript();
}

bool ImmediateGuiModuleInterface::AreGuiMethodsEnabled() { return ::AreGuiMethodsEnabled(); }

bool StartImmediateGuiModule() {
  if (GetGuiModuleInterface() != nullptr) return true;
  // Memory for the interface is taken before the states and the manager are built, so once those
  // exist no allocation is left here that could fail.
  void* memory = ENGINE_ALLOCATE(sizeof(ImmediateGuiModuleInterface), kMemoryTagGuiModuleInterface);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "The GUI module could not allocate its interface");
    return false;
  }
  if (!CreateGuiStates() || !CreateImmediateGuiManager()) {
    DestroyGuiStates();
    ENGINE_FREE(memory, kMemoryTagGuiModuleInterface);
    ENGINE_REPORT(kReportMemoryError, "The GUI module could not create its display states");
    return false;
  }
  SetGuiModuleInterface(new (memory) ImmediateGuiModuleInterface());
  return true;
}

void StopImmediateGuiModule() {
  GuiModuleInterface* module = GetGuiModuleInterface();
  if (module == nullptr) return;
  SetGuiModuleInterface(nullptr);
  // The manager goes before the states, the reverse of the order in which start made them.
  DestroyImmediateGuiManager();
  DestroyGuiStates();
  ResetGuiSkinTable();
  ReleaseGuiDrawingResources();
  ReleaseGuiContentScratch();
  // The object was built with placement new, so its destructor is called by hand before the block
  // is freed under its own tag.
  module->~GuiModuleInterface();
  ENGINE_FREE(module, kMemoryTagGuiModuleInterface);
}

namespace {
int32_t RegisterGuiBindingsEntry(void* /*argument*/) {
  RegisterGuiScriptBindings();
  return 0;
}
int32_t StartEntry(void* /*argument*/) { return StartImmediateGuiModule() ? 0 : 1; }
int32_t StopEntry(void* /*argument*/) {
  StopImmediateGuiModule();
  return 0;
}
}  // namespace

void RegisterImmediateGuiRuntimeModule() {
  ModuleRegistry* registry = GetModuleRegistry();
  if (registry == nullptr) return;
  // Static because the registry is given its address, which must stay valid after this function
  // returns.
  static ModuleSlot slot{"ImmediateGUI"};
  // The skin class now when the object model is registering its classes, and again whenever it does.
  GuiSkin::RegisterClass();
  AddModuleClassRegistration(&GuiSkin::RegisterClass);
  RegisterGuiScriptEntryPoints();
  registry->scriptBinding.Add(&RegisterGuiBindingsEntry, &slot);
  registry->moduleStart.Add(&StartEntry, &slot);
  registry->moduleStop.Add(&StopEntry, &slot);
}
