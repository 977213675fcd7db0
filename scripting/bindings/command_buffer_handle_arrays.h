// The managed array of the command buffers attached to one event of a camera or a light.
#pragma once

#include <cstdint>

#include "objects/interfaces/script_runtime_interface.h"
#include "render/pipeline/loop/command_buffer_event_table.h"

// One new managed handle per buffer of the event (an empty array without a table), each holding a
// reference of its own that the script gives back by releasing it; null when no array could be made.
ManagedObject* NewCommandBufferHandleArray(const CommandBufferEventTable* table, int32_t event);
