// The session manager's script interface (the table's bodies) and their registration beside the
// synchronised components' blocks. Every body acts on the manager of the global slot; none raises.
#pragma once

#include <cstdint>

struct ManagedObjectId;

void RegisterNetworkManagerBindings();
