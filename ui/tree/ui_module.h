// The UI module's registration: the geometry renderer, alpha group and root classes, and its entries
// in the module registry's lists (nothing to release, start or stop yet: the root class's own
// initialisation makes the manager and installs its frame entries).
#pragma once

void RegisterUiTreeModule();
