#include "ui/tree/ui_module.h"

#include "app/modules/module_registry.h"
#include "objects/core/type_registry.h"
#include "ui/tree/ui_alpha_group.h"
#include "ui/tree/ui_canvas_bindings.h"
#include "ui/tree/ui_geometry_renderer.h"
#include "ui/tree/ui_manager.h"
#include "ui/tree/ui_root.h"
#include "ui/tree/ui_script_classes.h"

namespace {

void RegisterUiTreeClasses() {
  // Once per object model: the module is registered while the object model runs the very list this
  // module joins, which would otherwise register the classes a second time.
  if (FindTypeById(kClassIdUiRoot) == &UiRoot::typeInfo) return;
  RegisterUiGeometryRendererClass();
  RegisterUiAlphaGroupClass();
  RegisterUiRootClass();
}

}  // namespace

void RegisterUiTreeModule() {
  // Now when the object model is registering its classes, and again whenever it does.
  RegisterUiTreeClasses();
  AddModuleClassRegistration(&RegisterUiTreeClasses);
  // The scripts' frame event is looked up once the assemblies load and dropped before they unload;
  // the roots' frame update raises it before it builds their batches.
  RegisterUiScriptClasses();
  SetUiManagedPreRenderCall(&CallUiManagedPreRender);
  ModuleRegistry* registry = GetModuleRegistry();
  if (registry == nullptr) return;
  // The module starts and stops with its root class.
  static ModuleSlot slot{"UI"};
  registry->scriptBinding.Add(&RegisterUiCanvasBindingsEntry, &slot);
  registry->moduleStart.Add(&DoNothing, &slot);
  registry->moduleStop.Add(&DoNothing, &slot);
}
