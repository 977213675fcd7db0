/*
 * Holds one process-wide hook table, which a set overwrites whole and without a lock.
 */
#include "graphics/device/shader_value_sheet_flat.h"

namespace {
ShaderValueSheetFlatHooks gHooks;
}

void SetShaderValueSheetFlatHooks(const ShaderValueSheetFlatHooks& hooks) { gHooks = hooks; }
const ShaderValueSheetFlatHooks& GetShaderValueSheetFlatHooks() { return gHooks; }
