// Choosing the output an engine plays through: by type code among the registered outputs, the
// first registered of that type; type 0 is the default choice (the device output when the system's
// default device opens, else the clock-paced no-sound output).
#pragma once

#include <cstdint>

class OutputInstance;
class PluginRegistry;

// After the engine's initialisation: 32. An instance of the type in *current is kept (0); another is
// destroyed and *current cleared before the search. No output of the type: 66 (*current null);
// 43 when the instance cannot be made. Null registry or current: 37.
int32_t SelectRegisteredOutput(PluginRegistry* registry, int32_t type, bool engineInitialised,
                               OutputInstance** current);
