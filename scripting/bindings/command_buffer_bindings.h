// Command buffers and free shader value sheets as scripts hold them: the managed object's native
// word holds the record itself, with one reference. Release empties the word and drops the
// reference; the managed finaliser, which the runtime runs on its own thread, only queues the
// release to the main thread, where the last reference may destroy the record.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "objects/interfaces/script_runtime_interface.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/pipeline/loop/command_buffer.h"
#include "render/pipeline/nodes/renderer.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/textures/texture.h"

void CreateCommandBufferForScript(ManagedObject* self);
void ReleaseCommandBufferOfScript(ManagedObject* self, CommandBuffer* buffer);
void QueueCommandBufferRelease(ManagedObject* self, CommandBuffer* buffer);
// One to eight colour targets; any other count is reported and nothing is recorded.
void RecordCommandBufferTargetArray(CommandBuffer& buffer, ManagedObject* colors, const RenderTargetIdentifier& depth);

void CreateValueSheetForScript(ManagedObject* self);
void ReleaseValueSheetOfScript(ManagedObject* self, ShaderValueSheet* sheet);
void QueueValueSheetRelease(ManagedObject* self, ShaderValueSheet* sheet);
// The values of a sheet's own sections; absent ones read 0, the zero vector and the identity.
float SheetFloatOrZero(const ShaderValueSheet& sheet, int32_t id);
ShaderVector SheetVectorOrZero(const ShaderValueSheet& sheet, int32_t id);
Matrix44 SheetMatrixOrIdentity(const ShaderValueSheet& sheet, int32_t id);
// The texture whose device id the sheet stores for the property; null when absent, empty or gone.
Texture* SheetTextureOrNull(const ShaderValueSheet& sheet, int32_t id);
// The managed array's elements as the category's array value (0 elements for an empty array).
void SetSheetArray(ShaderValueSheet& sheet, int32_t id, int32_t category, ManagedObject* values);
// The same from a managed list's items; the argument exception pending when the object is no list.
void SetSheetArrayFromList(ShaderValueSheet& sheet, int32_t id, int32_t category, ManagedObject* list);
// A global array value (floats, vectors or matrices) of a managed list recorded into the buffer,
// its elements copied now.
void RecordCommandBufferGlobalArray(CommandBuffer& buffer, int32_t id, int32_t category, ManagedObject* list);
