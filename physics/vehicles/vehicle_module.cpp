#include "physics/vehicles/vehicle_module.h"

#include "app/modules/module_registry.h"
#include "physics/vehicles/wheel_component.h"

void RegisterVehicleClasses() { WheelComponent::RegisterClass(); }

void RegisterVehicleSimulationModule() {
  RegisterVehicleClasses();
  AddModuleClassRegistration(&RegisterVehicleClasses);
}
