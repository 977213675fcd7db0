// The OpenGL device's texture operations over existing records: binding lists, copies, mipmaps,
// image binding for shader writes, labels and deletion.
#include <algorithm>

#include "foundation/reporting/report.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/gl/gl_capabilities.h"
#include "graphics/gl/gl_render_device.h"
#include "graphics/gl/gl_texture_uploads.h"

namespace {
// Carries out texture work by turning a TextureId into its GLTextureRecord and passing the
// record's name and kind to the GLApi. Copies all go through PrepareCopy, which checks both ends
// before CopyTextureLevels is called. Image binding stamps the record as written, and later
// bindings hand that stamp to the barrier tracker so that shader writes are seen. Deletion also
// clears the cached texture stages, which would otherwise still name the texture.
constexpr int32_t kObjectKindTexture = 7;
constexpr int32_t kObjectKindRenderbuffer = 8;
}  // namespace

// The first parameter is ignored. An id without a record still takes its slot, with name 0 bound
// as a 2D texture, so the slot is not skipped.
void OpenGLRenderDevice::SetTextures(int32_t, int32_t count, const TextureBinding* entries) {
  if (entries == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    const TextureBinding& entry = entries[i];
    const GLTextureRecord* record = FindGLTextureRecord(entry.texture);
    if (record != nullptr) {
      // Image writes by shaders are not visible to texture fetches without a memory barrier. The
      // stamp left by BindImageForWrite tells the tracker about such a write, and it is reported
      // before the texture is bound.
      stateCache.barriers.DeferBarrier(record->writeStamp, kGLBarrierTextureFetch);
      BindTextureStage(api, stateCache.textureStages, record->name, static_cast<int32_t>(record->kind),
                       entry.textureSlot, 4);
    } else {
      BindTextureStage(api, stateCache.textureStages, 0, kGLTexture2D, entry.textureSlot, 4);
    }
  }
}

// The pointer is the OpenGL name as a number, not an address, and must not be dereferenced. Name 0
// comes out as null, just like an unknown id.
void* OpenGLRenderDevice::GetNativeTexture(TextureId texture) {
  const GLTextureRecord* record = FindGLTextureRecord(texture);
  return record != nullptr ? reinterpret_cast<void*>(static_cast<uintptr_t>(record->name)) : nullptr;
}

void OpenGLRenderDevice::GenerateMipmaps(TextureId texture) {
  if (const GLTextureRecord* record = FindGLTextureRecord(texture)) {
    api.GenerateMipmaps(record->name, static_cast<int32_t>(record->kind));
  }
}

// Both textures need a record and a nonzero name. A missing translation table or missing image
// copies return false without a log message, while the other failures report an error.
bool OpenGLRenderDevice::CanCopyTextures(const GLTextureRecord* source, const GLTextureRecord* destination) {
  if (source == nullptr || source->name == 0) {
    ENGINE_ERROR("The texture to copy from has no storage");
    return false;
  }
  if (destination == nullptr || destination->name == 0) {
    ENGINE_ERROR("The texture to copy into has no storage");
    return false;
  }
  if (api.translation == nullptr) return false;
  const GLFormatRecord& from = api.translation->GetFormatRecord(static_cast<int32_t>(source->formatIndex));
  const GLFormatRecord& to = api.translation->GetFormatRecord(static_cast<int32_t>(destination->formatIndex));
  // Only the sizes have to agree, so two different formats of one size pass.
  if (from.size != to.size) {
    ENGINE_ERROR("Textures of formats 0x%x (%u) and 0x%x (%u) cannot be copied into each other",
                 from.internalFormat, from.size, to.internalFormat, to.size);
    return false;
  }
  // Without image copies nothing would be copied: that is a failure, not a success.
  if (!api.GetGLCapabilitiesRecord().glHasCopyImage) return false;
  return true;
}

// Both record pointers are written even on failure and may then be null, so callers use them only
// after true. The copy is reset first, leaving callers to fill in levels, offsets and extents.
bool OpenGLRenderDevice::PrepareCopy(TextureId sourceId, TextureId destinationId, GLTextureCopy& copy,
                                     const GLTextureRecord** source, const GLTextureRecord** destination) {
  *source = FindGLTextureRecord(sourceId);
  *destination = FindGLTextureRecord(destinationId);
  if (!CanCopyTextures(*source, *destination)) return false;
  copy = GLTextureCopy{};
  copy.sourceName = (*source)->name;
  copy.sourceKind = static_cast<int32_t>((*source)->kind);
  copy.destinationName = (*destination)->name;
  copy.destinationKind = static_cast<int32_t>((*destination)->kind);
  return true;
}

// Level count and extents come from the source alone, so the destination must have at least as
// many levels and as much room.
bool OpenGLRenderDevice::CopyWholeTexture(TextureId sourceId, TextureId destinationId) {
  GLTextureCopy copy;
  const GLTextureRecord* source;
  const GLTextureRecord* destination;
  if (!PrepareCopy(sourceId, destinationId, copy, &source, &destination)) return false;
  copy.levelCount = static_cast<int32_t>(source->mipCount);
  copy.width = static_cast<int32_t>(source->width);
  copy.height = static_cast<int32_t>(source->height);
  // The destination's kind decides how the source's depth is read. With a source depth of 6, a 3D
  // destination gets one layer of depth 6, and other kinds get six layers of depth 1.
  if (destination->kind == kGLTexture3D) {
    copy.layerCount = 1;
    copy.depth = static_cast<int32_t>(source->depth);
  } else {
    copy.layerCount = static_cast<int32_t>(source->depth);
    copy.depth = 1;
  }
  api.CopyTextureLevels(copy);
  return true;
}

bool OpenGLRenderDevice::CopyTextureElement(TextureId sourceId, int32_t sourceElement, int32_t sourceMip,
                                            TextureId destinationId, int32_t destinationElement,
                                            int32_t destinationMip) {
  // The whole level: the level-0 size shifted by the level, at least one texel.
  const GLTextureRecord* source = FindGLTextureRecord(sourceId);
  // The clamp keeps the shift within the width of a 32-bit value, where a larger or negative shift
  // would be undefined.
  const int32_t shift = std::clamp(sourceMip, 0, 31);
  // A 256 by 64 source at level 7 gives 2 by 1: 256 >> 7 is 2, and 64 >> 7 is 0, raised to 1. An
  // unknown source gives 0 here and is reported when CopyTextureArea looks it up again.
  const int32_t width = source != nullptr ? std::max(static_cast<int32_t>(source->width >> shift), 1) : 0;
  const int32_t height = source != nullptr ? std::max(static_cast<int32_t>(source->height >> shift), 1) : 0;
  return CopyTextureArea(sourceId, sourceElement, sourceMip, 0, 0, width, height, destinationId, destinationElement,
                         destinationMip, 0, 0);
}

// The rectangle is passed on unclamped, so it must lie inside both levels. The element becomes the
// Z offset of a copy one layer deep.
bool OpenGLRenderDevice::CopyTextureArea(TextureId sourceId, int32_t sourceElement, int32_t sourceMip, int32_t sourceX,
                                         int32_t sourceY, int32_t width, int32_t height, TextureId destinationId,
                                         int32_t destinationElement, int32_t destinationMip, int32_t destinationX,
                                         int32_t destinationY) {
  GLTextureCopy copy;
  const GLTextureRecord* source;
  const GLTextureRecord* destination;
  if (!PrepareCopy(sourceId, destinationId, copy, &source, &destination)) return false;
  copy.sourceLevel = sourceMip;
  copy.sourceX = sourceX;
  copy.sourceY = sourceY;
  copy.sourceZ = sourceElement;
  copy.destinationLevel = destinationMip;
  copy.destinationX = destinationX;
  copy.destinationY = destinationY;
  copy.destinationZ = destinationElement;
  copy.layerCount = 1;
  copy.levelCount = 1;
  copy.width = width;
  copy.height = height;
  copy.depth = 1;
  api.CopyTextureLevels(copy);
  return true;
}

// This and the next two calls drop the result, so a refused copy shows only in the log, if the
// check that failed writes there.
void OpenGLRenderDevice::CopyTexture(TextureId source, TextureId destination) {
  CopyWholeTexture(source, destination);
}

void OpenGLRenderDevice::CopyTextureRegion(TextureId source, int32_t sourceElement, int32_t sourceMip, int32_t,
                                           TextureId destination, int32_t destinationElement, int32_t destinationMip,
                                           uint32_t) {
  CopyTextureElement(source, sourceElement, sourceMip, destination, destinationElement, destinationMip);
}

void OpenGLRenderDevice::CopyTextureRect(TextureId source, int32_t sourceElement, int32_t sourceMip, int32_t sourceX,
                                         int32_t sourceY, int32_t width, int32_t height, TextureId destination,
                                         int32_t destinationElement, int32_t destinationMip, int32_t destinationX,
                                         int32_t destinationY, int32_t, uint32_t) {
  CopyTextureArea(source, sourceElement, sourceMip, sourceX, sourceY, width, height, destination, destinationElement,
                  destinationMip, destinationX, destinationY);
}

void OpenGLRenderDevice::BindImageForWrite(TextureId texture, int32_t unit) {
  GLTextureRecord* record = FindGLTextureRecord(texture);
  if (record == nullptr) return;
  // The old stamp must reach the tracker before the next line replaces it, or an earlier write to
  // this texture would be lost from view.
  stateCache.barriers.DeferBarrier(record->writeStamp, kGLBarrierShaderImageAccess);
  record->writeStamp = stateCache.barriers.currentStamp + 1;
  // Binds level 0 with all its layers, for writing only. The unit is cast to unsigned, so it must
  // not be negative.
  api.glBindImageTexture(static_cast<GLuint>(unit), record->name, 0, GL_TRUE, 0, GL_WRITE_ONLY,
                         record->internalFormat);
}

// The record is freed last, since its name is needed for the stage search and for the deletion.
// Pointers to it held elsewhere are invalid afterwards.
void OpenGLRenderDevice::DeleteTexture(TextureId texture) {
  GLTextureRecord* record = FindGLTextureRecord(texture);
  if (record == nullptr) return;
  const int32_t units = std::clamp(api.GetCapabilities().textureUnits, 0, kGLTextureStageCount);
  for (int32_t i = 0; i < units; ++i) {
    // OpenGL may give a deleted name to a new texture. If name 12 stayed in a stage and came back
    // for another texture, the cache would take the new one as already bound.
    if (stateCache.textureStages.stages[i].texture == record->name) InitTextureStage(stateCache.textureStages.stages[i]);
  }
  GLuint name = record->name;
  ForgetSparseTexture(texture);
  TextureHandleMap::Remove(texture);
  api.DeleteTexture(&name);
  DeleteTagged(record, kMemoryTagDeviceObject);
}

// Unlike DeleteTexture, this neither resets stages nor calls api.DeleteTexture itself.
void OpenGLRenderDevice::ForgetTexture(TextureId texture) { ForgetGLTextureRecord(texture); }

void OpenGLRenderDevice::SetTextureName(TextureId texture, const char* name) {
  if (const GLTextureRecord* record = FindGLTextureRecord(texture)) {
    api.SetObjectLabel(kObjectKindTexture, record->name, 0, name);
  }
}

// A surface with a texture record is labelled through that texture; otherwise its colour
// renderbuffer takes the label, and a surface with neither is left unnamed.
void OpenGLRenderDevice::SetSurfaceName(RenderSurface* surface, const char* name) {
  if (surface == nullptr) return;
  if (const GLTextureRecord* record = FindGLTextureRecord(surface->textureId)) {
    api.SetObjectLabel(kObjectKindTexture, record->name, 0, name);
  } else if (AsGLSurface(surface)->colorRenderbuffer != 0) {
    api.SetObjectLabel(kObjectKindRenderbuffer, AsGLSurface(surface)->colorRenderbuffer, 0, name);
  }
}
