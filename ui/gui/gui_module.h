// The immediate-mode GUI module: its interface as other modules reach it (the script component runs
// participants' GUI methods through it), start and stop (the interface and the eight display
// states), and its registration at its fixed place in the module registry.
#pragma once

#include <cstdint>

#include "objects/interfaces/gui_module_interface.h"


// The GUI module's own interface: the participant call, the participant list, the entry classes and
// the display masks.
class ImmediateGuiModuleInterface final : public GuiModuleInterface {
 public:
  bool CallGuiMethod(int32_t display, ControlIdList* list, bool layout, int32_t modeValue, ManagedMethodRef method,
                     GlobalObjectId scriptReference) override;
  // The participant joins the back of the manager's list; false without a manager.
  bool RegisterParticipant(GuiParticipant* participant) override;
  ManagedClass* GetEntryClass(int32_t index) override;
  int32_t GetDisplayMask(ManagedObject* scriptClass) override;
  ManagedObject* GetRunningGuiScript() override;
  ManagedObject* SetGuiMethodsEnabled(bool enabled) override;
  bool AreGuiMethodsEnabled() override;
};

// Publishes the interface, creates the states and the manager (which installs the GUI's frame hook
// and repaint); false (nothing left behind, reported) when memory
// fails.
bool StartImmediateGuiModule();
void StopImmediateGuiModule();
// What takes the module registry's sixth place (the immediate-mode GUI's): the managed class cache
// of the GUI entries, the script bindings, start and stop.
void RegisterImmediateGuiRuntimeModule();
