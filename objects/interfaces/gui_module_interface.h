// The immediate-mode GUI module as other modules reach it: the script component runs its GUI
// method and joins the GUI's participants through it. Published by the GUI module at its start
// (SetGuiModuleInterface); every operation of this base answers "absent".
#pragma once

#include <cstdint>

#include "objects/core/object_ids.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/interfaces/script_runtime_interface.h"

struct ControlIdList;
struct GuiParticipant;
struct ManagedClass;
struct ManagedObject;

class GuiModuleInterface {
 public:
  virtual ~GuiModuleInterface() = default;
  // Slot 0: the participant's managed GUI method on the display; true when it used the event.
  virtual bool CallGuiMethod(int32_t /*display*/, ControlIdList* /*list*/, bool /*layout*/, int32_t /*modeValue*/,
                             ManagedMethodRef /*method*/, GlobalObjectId /*scriptReference*/) {
    return false;
  }
  // Slot 1: the participant joins the back of the GUI's list (and gets its control-id list getter).
  virtual bool RegisterParticipant(GuiParticipant* /*participant*/) { return false; }
  // Slot 2: a class of the GUI entry table (0, 1 window function and skin; 2, 3 content and event).
  virtual ManagedClass* GetEntryClass(int32_t /*index*/) { return nullptr; }
  // Slot 6: the displays a script class draws on; 1 without an entry or a class.
  virtual int32_t GetDisplayMask(ManagedObject* /*scriptClass*/) { return 1; }
  // The script object whose GUI method is running (innermost), null outside one.
  virtual ManagedObject* GetRunningGuiScript() { return nullptr; }
  // Whether participants' GUI methods run at all: switched off, every GUI call answers "not used"
  // without running the method. The setter answers the running script object, as the query does.
  virtual ManagedObject* SetGuiMethodsEnabled(bool /*enabled*/) { return nullptr; }
  virtual bool AreGuiMethodsEnabled() { return false; }
};
