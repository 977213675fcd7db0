// The web-service module's place among the modules: while classes register it adds the
// web-service manager's class and the system-information report's start-up pair; its binding
// callback hands the manager's and the remote settings' bindings to the script runtime.
#include "app/modules/module_registry.h"
#include "app/services/system_info_report.h"
#include "app/services/service_settings.h"

namespace {

ModuleSlot gWebServiceSlot{"WebService"};

// Added with the module's slot, so the entry still names its module.
int32_t BindWebServiceScripts(void*) {
  RegisterWebServiceBindingsA();
  RegisterWebServiceBindingsB();
  return 0;
}

}  // namespace

void RegisterWebServiceModule() {
  RegisterServiceSettingsClass();
  RegisterSystemInfoReportCallbacks();
  ModuleRegistry* registry = GetModuleRegistry();
  if (registry == nullptr) return;
  registry->scriptBinding.Add(&BindWebServiceScripts, &gWebServiceSlot);
  registry->moduleStart.Add(&DoNothing, &gWebServiceSlot);
  registry->moduleStop.Add(&DoNothing, &gWebServiceSlot);
}
