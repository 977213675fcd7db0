// The gather operations behind the engine-side services of a system's colour inputs: the word
// output's set-up and the word and byte output sizes. The installer of the services table adds
// them before installing it.
#pragma once

#include "gi/integration/gi_engine_services.h"

void GiAddGatherServices(GiEngineServices* services);
