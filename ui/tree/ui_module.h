// The UI module's registration: the geometry renderer, alpha group and root classes, the managed
// frame event's class cache and the call that raises it, and its entries in the module registry's
// lists (nothing to start or stop: the root class's own initialisation makes the manager and
// installs its frame entries).
#pragma once

void RegisterUiTreeModule();
