// The vehicle module (27th place of the module registry): registers WheelComponent, now and after
// every class reset, and at module start publishes the vehicle module interface (memory label 35)
// through which physics reaches the vehicle system; module stop withdraws it.
#pragma once

#include <cstdint>

void RegisterVehicleClasses();
void RegisterVehicleSimulationModule();
// Registers the wheel bindings with the script runtime.
int32_t BindVehicleScripts(void* slot);
int32_t StartVehicleModule(void* slot);
int32_t StopVehicleModule(void* slot);
