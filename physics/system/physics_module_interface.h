// The object the physics module publishes while it runs (memory label 35, 16-byte aligned), through
// which lower subsystems reach physics without including it. It holds only its table of operations;
// the operations join it with the subsystems that call them.
#pragma once

#include "objects/interfaces/module_interfaces.h"

class Physics3DModuleInterface {
 public:
  virtual ~Physics3DModuleInterface() = default;
};
