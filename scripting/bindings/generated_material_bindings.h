// The generated-material bindings' work beyond one engine call: the write check of every change,
// the render-option levels of the material's library handle, the pixel-keeping switch, the
// generated textures as a managed array, and a text's bytes for the two-text asset.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "objects/interfaces/script_runtime_interface.h"
#include "render/textures/generated/generated_material.h"
#include "render/textures/generated/generated_texture.h"
#include "render/textures/texture.h"

// False after the invalid-operation exception (naming the material and the operation) is recorded
// for a read-only material.
bool IsGeneratedMaterialWritable(const GeneratedMaterial& material, const char* operation);
// The handle's current level (1 after 0 was asked for, 2 after 1, 3 after 2 or 3, else 0); 4
// without a library handle.
int32_t GeneratedRenderOptionLevel(const GeneratedMaterial& material);
// Nothing without a library handle.
void SetGeneratedRenderOptionLevel(GeneratedMaterial& material, int32_t level);
void SetGeneratedPixelDataKept(GeneratedMaterial& material, bool kept);
// Every byte of the text, zero bytes included, as a new managed byte array.
ManagedObject* NewManagedByteArrayOfText(const CoreString& text);
