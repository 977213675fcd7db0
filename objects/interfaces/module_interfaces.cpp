#include "objects/interfaces/module_interfaces.h"

// constinit: a module class's static constructor may already test a slot.
constinit ModuleInterfaceSlots gModuleInterfaceSlots{};
