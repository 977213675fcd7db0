// The web-service module's place among the modules: while classes register it adds the
// web-service manager's class and the system-information report's start-up pair. Its bindings are
// core rows of the script runtime, so its binding callback has nothing to do.
#include "app/modules/module_registry.h"
#include "app/services/system_info_report.h"
#include "app/services/service_settings.h"

namespace {

ModuleSlot gWebServiceSlot{"WebService"};

}  // namespace

void RegisterWebServiceModule() {
  RegisterServiceSettingsClass();
  // Also at each class registration: with the script runtime present the modules register after the
  // classes are final, and the settings of slot 22 would otherwise be missing from the build.
  AddModuleClassRegistration(&RegisterServiceSettingsClass);
  RegisterSystemInfoReportCallbacks();
  ModuleRegistry* registry = GetModuleRegistry();
  if (registry == nullptr) return;
  registry->scriptBinding.Add(&DoNothing, &gWebServiceSlot);
  registry->moduleStart.Add(&DoNothing, &gWebServiceSlot);
  registry->moduleStop.Add(&DoNothing, &gWebServiceSlot);
}
