#include "ui/tree/ui_module.h"

#include "app/modules/module_registry.h"
#include "ui/tree/ui_alpha_group.h"
#include "ui/tree/ui_geometry_renderer.h"
#include "ui/tree/ui_root.h"

namespace {

void RegisterUiTreeClasses() {
  RegisterUiGeometryRendererClass();
  RegisterUiAlphaGroupClass();
  RegisterUiRootClass();
}

}  // namespace

void RegisterUiTreeModule() {
  // Now when the object model is registering its classes, and again whenever it does.
  RegisterUiTreeClasses();
  AddModuleClassRegistration(&RegisterUiTreeClasses);
  ModuleRegistry* registry = GetModuleRegistry();
  if (registry == nullptr) return;
  // The module caches no script classes yet, and starts and stops with its root class.
  static ModuleSlot slot{"UI"};
  registry->scriptBinding.Add(&DoNothing, &slot);
  registry->moduleStart.Add(&DoNothing, &slot);
  registry->moduleStop.Add(&DoNothing, &slot);
}
