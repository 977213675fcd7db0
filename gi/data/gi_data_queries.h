// One-line queries of GI data objects the runtime's tasks size their buffers by, and the update
// flag a task raises on a record. Sizes are -1 when the object is refused (one severity-16 report).
#pragma once
#include <cstdint>

#include "gi/data/gi_data_objects.h"

// 16 bytes per QXSG cluster plus 4.
int32_t GiSgGetClusterTableSize(const GiSgObject* object);
// The cube work area: six faces of (a / 2)^2 four-float texels (at least one texel), and with the
// QXSC blob 8 bytes per key rounded up to 16 and 16 bytes per b (a and b the object's header words).
int32_t GiScGetCubeWorkSize(const GiScObject* object);
// Sets the flag word to 1 (true); a null flag gives a severity-16 report and false.
bool GiSetUpdateFlag(uint32_t* updateFlag);
