// The gather operations behind the engine-side services of a system's inputs: the set-ups of the
// word (colour) and byte (level) records and their sizes. The installer of the services table adds
// them before installing it.
#pragma once

#include "gi/integration/gi_engine_services.h"

void GiAddGatherServices(GiEngineServices* services);
