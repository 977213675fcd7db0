// The gather operations behind the engine-side services of a system's inputs: the set-ups of the
// word (colour) and byte (level) records and their sizes, and the marking and recolouring of the
// inputs a renderer's keys select (the object list and the two filters are keys, null for none; the
// object array is the key-match workspace; the update target is the gather's input state). The
// installer of the services table adds them before installing it.
#pragma once

#include "gi/integration/gi_engine_services.h"

void GiAddGatherServices(GiEngineServices* services);
