// The immediate-mode GUI module: its interface as other modules reach it (the script component runs
// participants' GUI methods through it), start and stop (the interface and the eight display
// states), and its registration at its fixed place in the module registry.
#pragma once

#include <cstdint>

#include "objects/interfaces/module_interfaces.h"
#include "objects/interfaces/script_runtime_interface.h"

struct ControlIdList;
struct GuiParticipant;
struct ManagedClass;

class GuiModuleInterface {
 public:
  virtual ~GuiModuleInterface() = default;
  // Slot 0.
  virtual bool CallGuiMethod(int32_t display, ControlIdList* list, bool layout, int32_t modeValue,
                             ManagedMethodRef method, GlobalObjectId scriptReference);
  // Slot 1: the participant joins the back of the manager's list; false without a manager.
  virtual bool RegisterParticipant(GuiParticipant* participant);
  // Slot 2: a class of the GUI entry table (0, 1 window function and skin; 2, 3 content and event);
  // null while the table has none.
  virtual ManagedClass* GetEntryClass(int32_t index);
  // Slot 6: the displays a script class draws on; 1 without an entry or a class.
  virtual int32_t GetDisplayMask(ManagedObject* scriptClass);
};

// Publishes the interface, creates the states and the manager (which installs the GUI's frame hook
// and repaint); false (nothing left behind, reported) when memory
// fails.
bool StartImmediateGuiModule();
void StopImmediateGuiModule();
// What takes the module registry's sixth place (the immediate-mode GUI's): the managed class cache
// of the GUI entries, the script bindings, start and stop.
void RegisterImmediateGuiRuntimeModule();
