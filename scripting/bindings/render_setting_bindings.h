// The graphics configuration's built-in shader settings and the sorting layers as scripts see them.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "objects/core/object_ids.h"
#include "objects/interfaces/script_runtime_interface.h"
#include "render/lighting/settings/graphics_config.h"

// The setting of kinds 1 to 6; any other kind leaves the index exception pending and answers null,
// as does a missing configuration.
BuiltinShaderSlot* CheckedBuiltinShaderSlot(int32_t kind);
int32_t BuiltinShaderMode(int32_t kind);
void SetBuiltinShaderMode(int32_t kind, int32_t mode);
GlobalObjectId BuiltinShaderOf(int32_t kind);
void SetBuiltinShaderOf(int32_t kind, GlobalObjectId shader);

// Without a registry: value 0, no valid id, position -1, id 0, the empty name.
int32_t SortLayerValue(int32_t id);
bool IsValidSortLayer(int32_t id);
int32_t SortLayerPositionOfName(const CoreString& name);
int32_t SortLayerIdOfName(const CoreString& name);
CoreString SortLayerNameOfId(int32_t id);
