// The scene's realtime lights as the GI runtime sees them: each light is named by its key (every
// property the runtime uses), described in the runtime's layout for its kind and handed over as a
// light command; a changed light is the removal of its old key and the addition of its new one.
#pragma once

#include <cstdint>

#include "gi/integration/gi_commands.h"
#include "gi/integration/gi_key_set.h"

class Light;
class GiEngineContext;
struct GiLightFalloffTable;

// The runtime kind of a light type: 0 spot -> 0, 1 directional -> 2, 2 point -> 1; -1 for the rest.
int32_t GiLightKindOfType(int32_t type);
// The light's command record: its description of the kind (with the falloff table), the key and
// the command's flags and words. False for a type the runtime does not take.
bool BuildGiLightCommand(const GiHashKey& key, const Light& light, const GiLightFalloffTable* falloff,
                         GiLightCommandRecord* out);
// Hands the light to the runtime as a light command (a spot command for spot lights). False without
// a context or a light, for a type the runtime does not take, a zero bounce value, or a command the
// worker's ring found no room for (reported).
bool AddLightToRuntime(const GiHashKey& key, const Light* light, GiEngineContext* context,
                       const GiLightFalloffTable* falloff);
