// Fills the device layer's factory slots of the back-ends linked into the program.
#pragma once

void InstallBackendDevices();
