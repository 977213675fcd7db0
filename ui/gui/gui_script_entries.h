// The managed GUI entries the native GUI calls around a participant's GUI method. Until the managed
// runtime installs its table, the default answers "absent": every entry does nothing, the exception
// filter takes nothing and no class is known.
#pragma once

#include <cstdint>

struct ManagedObject;

class GuiScriptEntries {
 public:
  virtual ~GuiScriptEntries() = default;
  virtual void BeginEvent(int32_t /*display*/) {}
  virtual void BeginGui(int32_t /*modeValue*/, int32_t /*instanceId*/, bool /*layout*/) {}
  virtual void EndGui(bool /*layout*/) {}
  // True when the managed GUI code handled the exception (a layout exit).
  virtual bool FilterException(ManagedObject* /*exception*/) { return false; }
  // The displays a script class draws on; 1 (display 0) without an entry or a class.
  virtual int32_t GetDisplayMask(ManagedObject* /*scriptClass*/) { return 1; }
};

// Null restores the absent default.
void SetGuiScriptEntries(GuiScriptEntries* entries);
GuiScriptEntries& GetGuiScriptEntries();
