// The GLApi's texture and sampler operations: allocation with the mip chain trimmed to the format's
// smallest block, uploads, copies, sampling state, cached binds and deletion that clears the cache.
#include <algorithm>

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_capabilities.h"
#include "graphics/pixel_formats/texture_format.h"

namespace {

// The smallest level size a compressed row can hold: PVRTC blocks need 16 (2 bits a pixel) or 8
// (4 bits a pixel, two-dimensional only) pixels, ETC and EAC blocks 4.
int32_t MinimumLevelSize(int32_t row, int32_t kind, uint32_t flags) {
  // These numbers are rows of the format table that GLTranslationTables::Build fills, so moving a
  // PVRTC row there means changing the cases here as well.
  switch (row) {
    case 45: case 46: case 49: case 50:
      return 16;
    case 47: case 48: case 51: case 52:
      return kind == kGLTexture2D ? 8 : 16;
    default:
      // Rows without the flag may shrink to a single pixel, so their mip chain loses nothing to a
      // block size.
      return (flags & kGLFormatMipsStopAt4) != 0 ? 4 : 1;
  }
}

// Layered kinds use the z coordinate to pick a layer, and the layer count stays the same on
// smaller levels. A 3D texture is addressed by z too, but its depth halves with the level, which
// is why the two tests are kept apart.
bool IsLayered(int32_t kind) { return kind == kGLTexture2DArray || kind == kGLTextureCubeArray; }
bool IsVolumeShaped(int32_t kind) { return kind == kGLTexture3D || IsLayered(kind); }

}  // namespace

GLenum GLApi::TextureTarget(int32_t kind) const {
  // Without tables the answer is the unsupported marker. The methods that read format records
  // dereference translation directly, so they need the tables to be in place first.
  return translation != nullptr ? translation->GetTextureTarget(kind) : kUnsupportedGLEnum;
}

// Entry point for tests' checks: the texture bound to a unit; game has no reader.
GLuint GLApi::GetBoundTexture(int32_t unit) const {
  return unit >= 0 && unit < kGLMaxCachedTextureUnits ? textures_[unit] : kUnknownGLBinding;
}

// Binds through a cache of one name and kind per unit. The kind is part of the comparison because
// GL keeps a separate binding for each target, so an equal name alone would not prove that the
// wanted target is set.
void GLApi::BindTexture(GLuint name, int32_t kind) {
  const int32_t unit = activeTextureUnit_;
  // A unit outside the cached range, such as a negative one, skips the cache and goes straight to
  // the driver.
  const bool cached = unit >= 0 && unit < kGLMaxCachedTextureUnits;
  if (cached) {
    // While cacheValid_ is false the stored values are not believed: the bind is issued and the
    // entry rewritten. This method does not turn the flag back on.
    if (cacheValid_ && textures_[unit] == name && textureKinds_[unit] == kind) return;
    textures_[unit] = name;
    textureKinds_[unit] = kind;
  }
  glBindTexture(TextureTarget(kind), name);
}

void GLApi::BindTextureToUnit(int32_t unit, GLuint name, int32_t kind) {
  // The unit must be switched first, because BindTexture works on whichever unit is active.
  SetActiveTextureUnit(unit);
  BindTexture(name, kind);
}

// Opens a bracket that RestoreUnitTexture closes: remembers what the active unit holds, binds the
// texture to be worked on and returns its target. There is one save slot, so brackets cannot nest,
// and an early return between the two calls must restore first. The active unit must not change in
// between, or the old texture would go back to the wrong unit.
GLenum GLApi::BindForOperation(GLuint name, int32_t kind) {
  const int32_t unit = activeTextureUnit_;
  if (unit >= 0 && unit < kGLMaxCachedTextureUnits) {
    savedTexture_ = textures_[unit];
    savedTextureKind_ = textureKinds_[unit];
  } else {
    savedTexture_ = 0;
    savedTextureKind_ = kGLTexture2D;
  }
  BindTexture(name, kind);
  return TextureTarget(kind);
}

void GLApi::RestoreUnitTexture() {
  // A unit that held nothing known keeps the operation's texture: binding the unknown marker
  // would only raise an error.
  if (savedTexture_ == kUnknownGLBinding) return;
  // Goes through the cache, so working on the texture that was already bound costs no GL call here
  // while the cache is valid.
  BindTexture(savedTexture_, savedTextureKind_);
}

GLuint GLApi::GenTexture() {
  GLuint name = 0;
  glGenTextures(1, &name);
  // GL reports a failed generation by leaving the name at 0, which is not recorded as live.
  if (name != 0) liveTextures_.insert(name);
  return name;
}

GLuint GLApi::CreateTexture(int32_t kind, int32_t row, int32_t mipCount, int32_t width, int32_t height,
                            int32_t depth) {
  const GLuint name = GenTexture();
  // The number of kept levels is dropped here. A caller that needs it should use GenTexture and
  // AllocateTexture itself.
  AllocateTexture(name, kind, row, mipCount, width, height, depth);
  return name;
}

// Gives the texture storage without pixels and returns how many mip levels are usable, which can
// be fewer than asked for. It takes one of two routes: immutable storage, which defines the levels
// in one call, or the older image calls, which define level 0 and let the driver build the rest.
int32_t GLApi::AllocateTexture(GLuint name, int32_t kind, int32_t row, int32_t mipCount, int32_t width,
                               int32_t height, int32_t depth) {
  const GLFormatRecord& record = translation->GetFormatRecord(row);
  const GLCapabilities& gl = *glCapabilities_;
  // 1
  int32_t kept = mipCount;
  if (mipCount > 1) {
    const int32_t smallest = MinimumLevelSize(row, kind, record.flags);
    // The levels below the smallest block are dropped. If the helper counts 3 levels for a size of
    // 4 (4, 2, 1), then 2 are dropped, and a 256-pixel ETC chain of 9 keeps 7 and ends at 4. The
    // next line keeps at least one level.
    const int32_t dropped = CalculateMipCount(smallest, smallest, 1) - 1;
    kept = mipCount - dropped > 0 ? mipCount - dropped : 1;
  }
  // With glAllocateAllMips the storage holds the full chain although the return value still
  // reports the trimmed one, so the two numbers must not be mixed up below.
  const int32_t levels = gl.glAllocateAllMips ? std::max(mipCount, 1) : kept;
  // 2
  const GLenum target = BindForOperation(name, kind);
  // 3
  if (gl.glHasTextureStorage) {
    GLint immutable = 0;
    // Immutable storage can be defined once per name, and a second glTexStorage call would raise
    // an error. A texture that already has it is left as it is, with the bind undone before
    // returning.
    glGetTexParameteriv(target, GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
    if (immutable == 1) {
      RestoreUnitTexture();
      return kept;
    }
  }
  // 4
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, levels == 1 ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
  // GL's default minification filter expects mipmaps, and a one-level texture would count as
  // incomplete with it. Nearest filtering is a start value that SetTextureSamplerState replaces
  // later.
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  if (gl.glHasTextureBaseLevel) glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
  // The limit follows the allocated levels, not the returned count. GL's default limit is far
  // higher and would leave a short chain in a mutable texture incomplete.
  if (gl.hasMipLevelLimit) glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, levels - 1);
  const bool compressed = (record.flags & kGLFormatCompressed) != 0;
  // The route is chosen by the format's own flag rather than by the context, because Build
  // withholds the flag from some formats even where texture storage exists.
  if ((record.flags & kGLFormatImmutableStorage) != 0) {
    // 5
    if (IsVolumeShaped(kind)) {
      // Volumes and arrays share this call: depth is the number of slices for the first and of
      // layers for the second. For a cube array GL counts layer-faces, six to a cube.
      glTexStorage3D(target, levels, record.internalFormat, width, height, depth);
    } else {
      // On a cube target this single call covers the six faces, so no loop over them is needed.
      glTexStorage2D(target, levels, record.internalFormat, width, height);
    }
  } else {
    // 6 and 7
    const GLint internal =
        static_cast<GLint>(!compressed && gl.glLevel == kGLLevelES2 ? record.format : record.internalFormat);
    // A cube map has no image of its own in the older calls; its six faces are specified one by
    // one through consecutive enum values. Other kinds run the loop once with their plain target.
    const int faces = kind == kGLTextureCube ? 6 : 1;
    const GLenum first = kind == kGLTextureCube ? GLenum{GL_TEXTURE_CUBE_MAP_POSITIVE_X} : target;
    for (int face = 0; face < faces; ++face) {
      const GLenum faceTarget = first + static_cast<GLenum>(face);
      if (IsVolumeShaped(kind)) {
        if (compressed) {
          glCompressedTexImage3D(target, 0, record.internalFormat, width, height, depth, 0, 0, nullptr);
        } else {
          glTexImage3D(target, 0, internal, width, height, depth, 0, record.format, record.type, nullptr);
        }
      } else if (compressed) {
        glCompressedTexImage2D(faceTarget, 0, record.internalFormat, width, height, 0, 0, nullptr);
      } else {
        glTexImage2D(faceTarget, 0, internal, width, height, 0, record.format, record.type, nullptr);
      }
    }
    // 8
    if (mipCount > 1) glGenerateMipmap(target);
  }
  RestoreUnitTexture();
  return kept;
}

// Fills one level of one face, layer or volume. Immutable textures accept only the Sub calls,
// while mutable ones may have the level redefined by the Image calls. faceOrLayer chooses the face
// target of a cube map and the z offset of a layered texture; byteSize matters to the compressed
// calls alone, since GL works out the other sizes from format and type.
void GLApi::UploadTextureLevel(GLuint name, int32_t kind, int32_t faceOrLayer, int32_t row, int32_t level,
                               int32_t width, int32_t height, int32_t depth, int32_t byteSize, const void* data) {
  const GLFormatRecord& record = translation->GetFormatRecord(row);
  const GLenum bound = BindForOperation(name, kind);
  const GLenum target =
      kind == kGLTextureCube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(faceOrLayer) : bound;
  const bool compressed = (record.flags & kGLFormatCompressed) != 0;
  const bool layered = IsLayered(kind);
  if ((record.flags & kGLFormatImmutableStorage) != 0) {
    if (compressed) {
      if (layered) {
        glCompressedTexSubImage3D(target, level, 0, 0, faceOrLayer, width, height, depth, record.internalFormat,
                                  byteSize, data);
      } else {
        glCompressedTexSubImage2D(target, level, 0, 0, width, height, record.internalFormat, byteSize, data);
      }
    } else if (kind == kGLTexture3D) {
      glTexSubImage3D(target, level, 0, 0, 0, width, height, depth, record.format, record.type, data);
    } else if (layered) {
      glTexSubImage3D(target, level, 0, 0, faceOrLayer, width, height, depth, record.format, record.type, data);
    } else {
      glTexSubImage2D(target, level, 0, 0, width, height, record.format, record.type, data);
    }
  } else if (compressed) {
    if (layered) {
      // Even in a mutable array the Sub call is needed: an Image call would redefine the level
      // with its layers, when one layer is being written. The level must therefore have been
      // defined beforehand.
      glCompressedTexSubImage3D(target, level, 0, 0, faceOrLayer, width, height, depth, record.internalFormat,
                                byteSize, data);
    } else {
      glCompressedTexImage2D(target, level, record.internalFormat, width, height, 0, byteSize, data);
    }
  } else {
    // ES 2 requires the internal format to equal the pixel format, so the sized name in the record
    // is passed over, as in AllocateTexture.
    const GLint internal =
        static_cast<GLint>(glCapabilities_->glLevel == kGLLevelES2 ? record.format : record.internalFormat);
    if (kind == kGLTexture3D) {
      glTexImage3D(target, level, internal, width, height, depth, 0, record.format, record.type, data);
    } else if (layered) {
      glTexSubImage3D(target, level, 0, 0, faceOrLayer, width, height, depth, record.format, record.type, data);
    } else {
      glTexImage2D(target, level, internal, width, height, 0, record.format, record.type, data);
    }
  }
  RestoreUnitTexture();
}

// Overwrites a rectangle, or a box in a 3D texture, of a level that already exists. z and depth
// are read for 3D textures only. GL expects compressed regions to start on block borders and to
// span whole blocks, except where they reach the edge of the level.
void GLApi::UpdateTextureRegion(GLuint name, int32_t kind, int32_t row, int32_t level, int32_t x, int32_t y,
                                int32_t z, int32_t width, int32_t height, int32_t depth, int32_t byteSize,
                                const void* data) {
  const GLFormatRecord& record = translation->GetFormatRecord(row);
  const GLenum target = BindForOperation(name, kind);
  if ((record.flags & kGLFormatCompressed) != 0) {
    glCompressedTexSubImage2D(target, level, x, y, width, height, record.internalFormat, byteSize, data);
  } else if (kind == kGLTexture3D) {
    glTexSubImage3D(target, level, x, y, z, width, height, depth, record.format, record.type, data);
  } else {
    glTexSubImage2D(target, level, x, y, width, height, record.format, record.type, data);
  }
  RestoreUnitTexture();
}

// Rebuilds the smaller levels from the base level, so the base must be uploaded before this call,
// and smaller levels uploaded by hand are overwritten.
void GLApi::GenerateMipmaps(GLuint name, int32_t kind) {
  if (kind == kGLTexture2DMultisample) return;  // one level, by definition
  const GLenum target = BindForOperation(name, kind);
  glGenerateMipmap(target);
  RestoreUnitTexture();
}

// Copies between textures on the GPU, one call per layer and level. The copy takes names instead
// of bindings, so neither the units nor the cache are touched. Without image copies in the context
// it returns silently with nothing copied.
void GLApi::CopyTextureLevels(const GLTextureCopy& copy) {
  if (!glCapabilities_->glHasCopyImage) return;
  const GLenum sourceTarget = TextureTarget(copy.sourceKind);
  const GLenum destinationTarget = TextureTarget(copy.destinationKind);
  const bool source3D = copy.sourceKind == kGLTexture3D;
  const bool destination3D = copy.destinationKind == kGLTexture3D;
  for (int32_t layer = 0; layer < copy.layerCount; ++layer) {
    for (int32_t i = 0; i < copy.levelCount; ++i) {
      // Sizes halve per level and stop at 1: a copy of 8 x 2 is 4 x 1 at i = 1 and 2 x 1 at i = 2.
      const GLsizei width = std::max(copy.width >> i, 1);
      const GLsizei height = std::max(copy.height >> i, 1);
      // A 3D destination receives its slices together in one call, and their number halves too.
      // Other destinations get one slice per pass of the layer loop.
      const GLsizei depth = destination3D ? std::max(copy.depth >> i, 1) : 1;
      const GLint sourceZ = source3D ? copy.sourceZ : copy.sourceZ + layer;
      glCopyImageSubData(copy.sourceName, sourceTarget, copy.sourceLevel + i, copy.sourceX, copy.sourceY, sourceZ,
                         copy.destinationName, destinationTarget, copy.destinationLevel + i, copy.destinationX,
                         copy.destinationY, copy.destinationZ + layer, width, height, depth);
    }
  }
}

bool GLApi::AllocateMultisampleTexture(GLuint name, int32_t row, int32_t samples, int32_t width, int32_t height) {
  const GLenum target = TextureTarget(kGLTexture2DMultisample);
  // Both entry points are tested because a loader leaves a missing function null. The check comes
  // before the bind, so the failure path has nothing to restore.
  if (target == kUnsupportedGLEnum || (glTexStorage2DMultisample == nullptr && glTexImage2DMultisample == nullptr)) {
    ENGINE_ERROR("This context has no multisampled textures");
    return false;
  }
  const GLenum internal = translation->GetFormatRecord(row).internalFormat;
  BindForOperation(name, kGLTexture2DMultisample);
  if (glTexStorage2DMultisample != nullptr) {
    // GL_TRUE asks for the same sample positions in every pixel. A framebuffer that mixes such
    // textures with renderbuffers is incomplete without it.
    glTexStorage2DMultisample(target, samples, internal, width, height, GL_TRUE);
  } else {
    glTexImage2DMultisample(target, samples, internal, width, height, GL_TRUE);
  }
  RestoreUnitTexture();
  return true;
}

// Writes the sampling state into the texture object itself, where it stays until changed. A
// sampler object bound to the same unit takes precedence over it.
void GLApi::SetTextureSamplerState(GLuint name, int32_t kind, int32_t filter, int32_t wrap, int32_t anisotropy,
                                   float lodBias, bool hasMips, int32_t compareMode, bool srgbDecode) {
  // Multisampled textures are read by sample, never filtered: they take no sampling state.
  if (kind == kGLTexture2DMultisample) return;
  const GraphicsCapabilities& caps = *capabilities_;
  const GLCapabilities& gl = *glCapabilities_;
  const GLenum target = BindForOperation(name, kind);
  // 1
  const GLint wrapValue = static_cast<GLint>(GetGLWrapMode(wrap));
  glTexParameteri(target, GL_TEXTURE_WRAP_S, wrapValue);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, wrapValue);
  // The third coordinate is set only where 3D textures exist, since plain ES 2 does not know this
  // parameter.
  if (caps.supports3DTextures) glTexParameteri(target, GL_TEXTURE_WRAP_R, wrapValue);
  // 2
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(GetGLMagnificationFilter(filter)));
  // hasMips must match the levels really present: a mipmapped filter on an incomplete chain makes
  // the whole texture incomplete.
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(GetGLMinificationFilter(filter, hasMips)));
  // 3
  if (caps.featureFlags[kFeatureAnisotropicFiltering] && anisotropy > 0) {
    // A request for 16 on a device with a maximum of 8 sets 8. A request of 0 or less skips the
    // call and leaves the earlier value standing.
    glTexParameteri(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(anisotropy, caps.maxAnisotropy));
  }
  // 4
  if (caps.featureFlags[kFeatureMipLodBias]) glTexParameterf(target, GL_TEXTURE_LOD_BIAS, lodBias);
  // 5
  if (gl.hasShadowMapRenderTexture) {
    // Mode 1 turns depth comparison off and mode 0 turns it on, so that a shadow sampler returns
    // the result of reference <= stored depth. Other values leave the texture's current mode
    // alone.
    if (compareMode == 1) {
      glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_NONE);
    } else if (compareMode == 0) {
      glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
      glTexParameteri(target, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    }
  }
  // 6
  if (gl.glHasSrgbDecode) {
    glTexParameteri(target, GL_TEXTURE_SRGB_DECODE_EXT, static_cast<GLint>(GetGLSrgbDecode(srgbDecode)));
  }
  RestoreUnitTexture();
}

// Takes no name and binds nothing: it changes the texture currently bound to this kind's target on
// the active unit, so the caller must bind the right one first.
void GLApi::SetTextureSwizzle(int32_t kind, int32_t swizzleMode) {
  const GLenum target = TextureTarget(kind);
  const GLSwizzleRecord& record = GetGLSwizzleRecord(swizzleMode);
  glTexParameteri(target, GL_TEXTURE_SWIZZLE_R, record.red);
  glTexParameteri(target, GL_TEXTURE_SWIZZLE_G, record.green);
  glTexParameteri(target, GL_TEXTURE_SWIZZLE_B, record.blue);
  glTexParameteri(target, GL_TEXTURE_SWIZZLE_A, record.alpha);
}

// Frees the texture and overwrites the caller's name with the deleted marker, which makes a second
// call on the same variable do nothing.
void GLApi::DeleteTexture(GLuint* name) {
  if (name == nullptr || *name == 0 || *name == kDeletedGLName) return;
  const int32_t previous = activeTextureUnit_;
  const int32_t units = std::clamp(capabilities_->textureUnits, 0, kGLMaxCachedTextureUnits);
  for (int32_t unit = 0; unit < units; ++unit) {
    // GL may hand a freed name out again. If a unit's cache entry still held it, binding the new
    // texture there would be taken for a repeat and skipped.
    if (textures_[unit] != *name) continue;
    SetActiveTextureUnit(unit);
    BindTexture(0, textureKinds_[unit]);
  }
  // A negative value means that the active unit was not known beforehand, so there is nothing to
  // go back to.
  if (previous >= 0) SetActiveTextureUnit(previous);
  glDeleteTextures(1, name);
  // Must run before the name is overwritten below, or the wrong entry would be looked up.
  liveTextures_.erase(*name);
  *name = kDeletedGLName;
}

GLuint GLApi::CreateSampler(int32_t filter, int32_t wrap, int32_t anisotropy) {
  const GraphicsCapabilities& caps = *capabilities_;
  GLuint sampler = 0;
  glGenSamplers(1, &sampler);
  const GLint wrapValue = static_cast<GLint>(GetGLWrapMode(wrap));
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, wrapValue);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, wrapValue);
  if (caps.supports3DTextures) glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, wrapValue);
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(GetGLMagnificationFilter(filter)));
  // Passing false picks a filter without mipmaps, so textures read through this sampler use their
  // base level, even in filter mode 2.
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(GetGLMinificationFilter(filter, false)));
  if (caps.featureFlags[kFeatureAnisotropicFiltering] && anisotropy > 0) {
    glSamplerParameteri(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(anisotropy, caps.maxAnisotropy));
  }
  return sampler;
}

// glBindSampler takes the plain unit index, so the active unit does not change. Sampler 0 hands
// control back to the texture's own state. Units outside the cache are ignored here, whereas
// BindTexture still binds on them.
void GLApi::BindSampler(int32_t unit, GLuint sampler) {
  if (unit < 0 || unit >= kGLMaxCachedTextureUnits) return;
  if (cacheValid_ && samplers_[unit] == sampler) return;
  samplers_[unit] = sampler;
  glBindSampler(static_cast<GLuint>(unit), sampler);
}

void GLApi::DeleteSampler(GLuint* sampler) {
  if (sampler == nullptr || *sampler == 0 || *sampler == kDeletedGLName) return;
  // The driver unbinds a deleted sampler from every unit; the cache forgets it too, so that a
  // new sampler given the same name is bound again.
  for (GLuint& cached : samplers_) {
    // The unknown marker, unlike 0, makes the next bind on this unit go to the driver whichever
    // sampler is asked for.
    if (cached == *sampler) cached = kUnknownGLBinding;
  }
  glDeleteSamplers(1, sampler);
  *sampler = kDeletedGLName;
}

// Reserves address space for a texture whose memory is committed page by page. The page size is
// written to the outputs even when the size check fails; sparseLevels is written on success only.
bool GLApi::AllocateSparseTexture(GLuint name, int32_t kind, int32_t row, int32_t levels, int32_t width,
                                  int32_t height, int32_t* pageWidth, int32_t* pageHeight, int32_t* sparseLevels) {
  const GLFormatRecord& record = translation->GetFormatRecord(row);
  const GLenum target = TextureTarget(kind);
  GLint pageX = 0, pageY = 0, sparse = 0;
  // 1
  glGetInternalformativ(target, record.internalFormat, GL_VIRTUAL_PAGE_SIZE_X_ARB, 1, &pageX);
  glGetInternalformativ(target, record.internalFormat, GL_VIRTUAL_PAGE_SIZE_Y_ARB, 1, &pageY);
  if (pageWidth != nullptr) *pageWidth = pageX;
  if (pageHeight != nullptr) *pageHeight = pageY;
  // 2: a page size of 0 (no sparse support for the format) divides nothing.
  if (pageX <= 0 || pageY <= 0 || width % pageX != 0 || height % pageY != 0) {
    ENGINE_ERROR("A sparse texture of %d x %d pixels does not divide into pages of %d x %d pixels", width,
                        height, pageX, pageY);
    return false;
  }
  // 3
  BindForOperation(name, kind);
  // The sparse flag must come before the storage call, which fixes the texture's layout for good.
  // The number of sparse levels can be asked for only afterwards.
  glTexParameteri(target, GL_TEXTURE_SPARSE_ARB, 1);
  glTexStorage2D(target, levels, record.internalFormat, width, height);
  glGetTexParameteriv(target, GL_NUM_SPARSE_LEVELS_ARB, &sparse);
  if (sparseLevels != nullptr) *sparseLevels = sparse;
  // 4: the mip tail is committed at once.
  if (sparse < levels) {
    glTexPageCommitment(target, sparse, 0, 0, 0, std::max(width >> sparse, 1), std::max(height >> sparse, 1), 1,
                        GL_TRUE);
  }
  RestoreUnitTexture();
  return true;
}

// Gives memory to a region of a sparse texture or takes it back. GL expects offsets and sizes in
// whole pages, as reported by AllocateSparseTexture, except where the region ends at the level's
// edge. Newly committed pages hold undefined content until uploaded.
void GLApi::CommitTexturePages(GLuint name, int32_t kind, int32_t level, int32_t x, int32_t y, int32_t z,
                               int32_t width, int32_t height, int32_t depth, bool commit) {
  const GLenum target = BindForOperation(name, kind);
  glTexPageCommitment(target, level, x, y, z, width, height, depth, commit ? GL_TRUE : GL_FALSE);
  RestoreUnitTexture();
}
