// The light bindings' work beyond one accessor call: the command buffers of a light's events (each
// change through the light's copy-on-write), the object layers' names and the current render
// preset's light limit.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "objects/interfaces/script_runtime_interface.h"
#include "render/lighting/lights/light.h"
#include "render/pipeline/loop/command_buffer.h"
#include "render/pipeline/loop/command_buffer_event_table.h"
#include "scripting/bindings/command_buffer_handle_arrays.h"

// What the render presets' fixed value answers.
constexpr float kRenderPresetFixedValue = 1.0f;

// The buffer appended to the event (one reference more); nothing changes when the light's record
// cannot be made its own.
void AddLightBuffer(Light& light, int32_t event, CommandBuffer* buffer);
// Every entry of the buffer in the event removed, one reference less for each.
void RemoveLightBuffer(Light& light, int32_t event, CommandBuffer* buffer);
void RemoveLightEventBuffers(Light& light, int32_t event);
void RemoveAllLightBuffers(Light& light);
int32_t LightBufferCount(const Light& light);
// The layer of that name, -1 when none has it or there is no registry.
int32_t LayerIndexOfName(const CoreString& name);
// The light limit of the current render preset; 0 without a table or a current preset.
int32_t CurrentPresetLightLimit();
void SetCurrentPresetLightLimit(int32_t value);
