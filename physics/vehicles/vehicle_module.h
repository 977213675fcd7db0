// The vehicle module (27th place of the module registry): registers WheelComponent, now and after
// every class reset.
#pragma once

void RegisterVehicleClasses();
void RegisterVehicleSimulationModule();
