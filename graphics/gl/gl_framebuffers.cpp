// The GLApi's framebuffer and renderbuffer operations. Framebuffers are per context: each is a
// (name, owner) pair, and a pair of another context is passed to the driver as an invalid name.
#include <algorithm>

#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_surface.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_capabilities.h"

namespace {

// A status missing from the list, such as the 0 that OpenGL returns when the check itself fails,
// gets the default text; CheckFramebuffer prints the hex value beside it.
const char* GetFramebufferStatusName(GLenum status) {
  switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS: return "GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS";
    case GL_FRAMEBUFFER_INCOMPLETE_FORMATS: return "GL_FRAMEBUFFER_INCOMPLETE_FORMATS";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER: return "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER: return "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER";
    case GL_FRAMEBUFFER_UNSUPPORTED: return "GL_FRAMEBUFFER_UNSUPPORTED";
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: return "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE";
    default: return "an unknown framebuffer status";
  }
}

const char* GetAttachmentObjectTypeName(GLint type) {
  switch (type) {
    case GL_TEXTURE: return "texture";
    case GL_RENDERBUFFER: return "renderbuffer";
    case GL_NONE: return "nothing";
    default: return "other";
  }
}

}  // namespace

// If the driver generates no name, nothing is recorded and the returned pair holds 0. The new
// framebuffer is not bound here.
GLObjectPair GLApi::GenFramebuffer() {
  GLuint name = 0;
  glGenFramebuffers(1, &name);
  if (name != 0) liveFramebuffers_.insert({name, contextHandle_});
  return {name, contextHandle_};
}

// Drops only the records and makes no OpenGL call. Matching on the owner keeps an equally numbered
// framebuffer of another context.
void GLApi::ForgetFramebuffersOf(GLContextHandle owner) {
  std::erase_if(liveFramebuffers_, [owner](const std::pair<GLuint, GLContextHandle>& live) {
    return live.second == owner;
  });
}

// Marks the caller's pair as deleted, so a second call with it does nothing. The replacement goes
// only into slots that hold this framebuffer; if both are the same, name 0 is bound instead.
void GLApi::DeleteFramebuffer(GLObjectPair* pair, GLObjectPair replacement) {
  // 1
  if (pair == nullptr || pair->name == 0 || *pair == kDeletedGLFramebuffer) return;
  // 2
  const GLObjectPair rebind = replacement == *pair ? GLObjectPair{0, kUnknownGLOwner} : replacement;
  // 3
  if (framebuffers_[0] == *pair) BindFramebuffer(0, rebind);
  // Both slots are rebound before the delete: OpenGL itself reverts a deleted bound framebuffer to
  // 0, and framebuffers_ would go on naming the old one.
  if (framebuffers_[1] == *pair) BindFramebuffer(1, rebind);
  // 4
  const GLuint name = pair->owner == contextHandle_ ? pair->name : kInvalidGLName;
  // For a pair of another context, name is kInvalidGLName, so an equally numbered framebuffer of
  // the current context survives.
  glDeleteFramebuffers(1, &name);
  liveFramebuffers_.erase({pair->name, pair->owner});
  *pair = kDeletedGLFramebuffer;
}

bool GLApi::CheckFramebuffer(GLObjectPair pair, bool describe) {
  const GLObjectPair previous = framebuffers_[0];
  BindFramebuffer(0, pair);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  const bool complete = status == GL_FRAMEBUFFER_COMPLETE;
  if (!complete && describe) {
    CoreString text = FormatString("The framebuffer %u is incomplete: %s (0x%04X)\n", pair.name,
                                   GetFramebufferStatusName(status), status);
    // An index of -1 leaves the number out: texture 17 at index 2 gives "colour attachment 2:
    // texture 17", an empty depth slot "depth attachment: nothing 0".
    auto describeAttachment = [&](GLenum attachment, const char* label, int32_t index, bool onlyWhenAttached) {
      GLint type = GL_NONE, object = 0;
      glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
      if (onlyWhenAttached && type == GL_NONE) return;
      // OpenGL may answer a name query on an empty attachment with an error, so it is skipped and
      // object stays 0.
      if (type != GL_NONE) {
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                              &object);
      }
      text.Append(index >= 0 ? FormatString("  %s %d: %s %d\n", label, index, GetAttachmentObjectTypeName(type), object)
                             : FormatString("  %s: %s %d\n", label, GetAttachmentObjectTypeName(type), object));
    };
    // Attachment points past the driver's limit are invalid to query. A negative limit becomes 0
    // and the loop is skipped.
    const int32_t colors = std::clamp(capabilities_->maxRenderTargets, 0, kMaxColorSurfaces);
    for (int32_t i = 0; i < colors; ++i) {
      describeAttachment(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i), "colour attachment", i, true);
    }
    describeAttachment(GL_DEPTH_ATTACHMENT, "depth attachment", -1, false);
    describeAttachment(GL_STENCIL_ATTACHMENT, "stencil attachment", -1, false);
    LogFormatted("%s", text.CStr());
  }
  BindFramebuffer(0, previous);
  return complete;
}

// Describes the framebuffer bound at the time of the call. Fields whose capability is absent keep
// the 0 of the initialiser, as the driver may not know their enums.
GLFramebufferBits GLApi::GetFramebufferBits() {
  GLFramebufferBits bits = {};
  glGetIntegerv(GL_RED_BITS, &bits.red);
  glGetIntegerv(GL_GREEN_BITS, &bits.green);
  glGetIntegerv(GL_BLUE_BITS, &bits.blue);
  glGetIntegerv(GL_ALPHA_BITS, &bits.alpha);
  glGetIntegerv(GL_DEPTH_BITS, &bits.depth);
  glGetIntegerv(GL_STENCIL_BITS, &bits.stencil);
  if (glCapabilities_->hasMultisampledRenderTargets) {
    glGetIntegerv(GL_SAMPLES, &bits.samples);
    glGetIntegerv(GL_SAMPLE_BUFFERS, &bits.sampleBuffers);
  }
  if (glCapabilities_->glHasCoverageSampling) {
    glGetIntegerv(GL_COVERAGE_SAMPLES_NV, &bits.coverageSamples);
    glGetIntegerv(GL_COVERAGE_BUFFERS_NV, &bits.coverageBuffers);
  }
  return bits;
}

GLuint GLApi::CreateRenderbuffer(int32_t samples, int32_t row, int32_t width, int32_t height) {
  const GLenum internal = translation->GetFormatRecord(row).internalFormat;
  GLuint name = 0;
  glGenRenderbuffers(1, &name);
  glBindRenderbuffer(GL_RENDERBUFFER, name);
  // Counts of 0 and 1 get plain storage, and so does 4 when multisampled render targets are
  // unavailable.
  if (samples > 1 && glCapabilities_->hasMultisampledRenderTargets) {
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internal, width, height);
  } else {
    glRenderbufferStorage(GL_RENDERBUFFER, internal, width, height);
  }
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  return name;
}

void GLApi::DeleteRenderbuffer(GLuint* name) {
  if (name == nullptr || *name == 0 || *name == kDeletedGLName) return;
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glDeleteRenderbuffers(1, name);
  *name = kDeletedGLName;
}

// OpenGL ES has no glDrawBuffer, so there even one buffer goes through glDrawBuffers. The other
// path reads buffers[0] whatever count is, so the array needs at least one entry.
void GLApi::SetDrawBuffers(int32_t count, const GLenum* buffers) {
  if (count > 1 || IsESGLLevel(glCapabilities_->glLevel)) {
    glDrawBuffers(count, buffers);
  } else {
    glDrawBuffer(buffers[0]);
  }
}

// Does not test for blit support; callers do that first, as BlitFramebufferSize does. The
// intermediate is used only in the two-pass case and must then cover the source rectangle, because
// the first pass writes at source coordinates.
void GLApi::BlitFramebuffer(GLObjectPair source, int32_t readBufferIndex, GLObjectPair destination,
                            GLObjectPair intermediate, const RectInt& sourceRect, const RectInt& destinationRect,
                            int32_t copyFlags) {
  const GLCapabilities& gl = *glCapabilities_;
  const GLbitfield mask = GetGLBlitMask(copyFlags);
  // 1
  const bool scaled = sourceRect.width != destinationRect.width || sourceRect.height != destinationRect.height;
  // 2
  const GLObjectPair savedDraw = framebuffers_[0];
  const GLObjectPair savedRead = framebuffers_[1];
  // GL_SAMPLES describes the draw framebuffer, so the source sits in slot 0 for this query.
  BindFramebuffer(0, source);
  GLint samples = 0;
  glGetIntegerv(GL_SAMPLES, &samples);
  // 3
  const bool twoPass = scaled && samples > 0 && !gl.glHasScaledResolve;
  // Resolving 1920x1080 with 4 samples to 960x540 picks the scaled-resolve filter; without that
  // extension twoPass is true and this value goes unused.
  const GLenum filter = scaled && samples > 0 ? GLenum{GL_SCALED_RESOLVE_NICEST_EXT}
                        : scaled              ? GLenum{GL_LINEAR}
                                              : GLenum{GL_NEAREST};
  // Writing sRGB would convert the copied colours again.
  const bool srgbOff = gl.srgbWriteAffectsBlit && gl.hasSrgbTextures && (copyFlags & kGLCopyColor) != 0 &&
                       IsCapabilityEnabled(kGLFramebufferSrgb);
  if (srgbOff) DisableCapability(kGLFramebufferSrgb);
  // 4
  GLint savedReadBuffer = GL_NONE;
  // The read buffer is state of the bound read framebuffer, so it is fetched before source is
  // bound and set back after savedRead returns.
  glGetIntegerv(GL_READ_BUFFER, &savedReadBuffer);
  BindFramebuffer(1, source);
  // Index 1 leaves the read buffer alone, here and at the restore. For framebuffer name 0 the
  // lookup gets 2, whatever index was passed.
  if (readBufferIndex != 1) {
    glReadBuffer(GetGLReadBuffer(source.name == 0 ? 2 : readBufferIndex));
  }
  const RectInt& s = sourceRect;
  const RectInt& d = destinationRect;
  // 5
  if (twoPass) {
    // A plain blit from a multisampled framebuffer needs rectangles of equal size, so the first
    // pass resolves without scaling and the second scales the result.
    BindFramebuffer(0, intermediate);
    glBlitFramebuffer(s.x, s.y, s.x + s.width, s.y + s.height, s.x, s.y, s.x + s.width, s.y + s.height, mask,
                      GL_NEAREST);
    BindFramebuffer(1, intermediate);
    BindFramebuffer(0, destination);
    glBlitFramebuffer(s.x, s.y, s.x + s.width, s.y + s.height, d.x, d.y, d.x + d.width, d.y + d.height, mask,
                      GL_LINEAR);
  } else {
    BindFramebuffer(0, destination);
    glBlitFramebuffer(s.x, s.y, s.x + s.width, s.y + s.height, d.x, d.y, d.x + d.width, d.y + d.height, mask, filter);
  }
  // 6
  BindFramebuffer(1, savedRead);
  if (readBufferIndex != 1) glReadBuffer(static_cast<GLenum>(savedReadBuffer));
  BindFramebuffer(0, savedDraw);
  if (srgbOff) EnableCapability(kGLFramebufferSrgb);
}

// Entry point for callers outside the engine: nothing in game calls it.
void GLApi::BlitFramebufferSize(GLObjectPair source, int32_t readBufferIndex, GLObjectPair destination, int32_t width,
                                int32_t height, int32_t copyFlags) {
  if (!glCapabilities_->glHasFramebufferBlit) return;
  const RectInt rect = {0, 0, width, height};
  // Equal rectangles rule out scaling, so the two-pass branch is not taken and the intermediate
  // pair is not bound.
  BlitFramebuffer(source, readBufferIndex, destination, GLObjectPair{0, kUnknownGLOwner}, rect, rect, copyFlags);
}

void SetDrawBuffersForTargets(GLApi& api, const RenderTargetSetup& targets) {
  const GLCapabilities& gl = api.GetGLCapabilitiesRecord();
  // The clamp keeps the loop below inside the fixed-size buffers array.
  const int32_t count = std::clamp(targets.colorCount, 0, kMaxColorSurfaces);
  if (count == 0) {
    if (gl.glNeedsDrawBufferNone) {
      const GLenum none = GL_NONE;
      api.SetDrawBuffers(1, &none);
    }
    return;
  }
  if (!gl.glSetsDrawBuffers) return;
  GLenum buffers[kMaxColorSurfaces];
  // Each surface keeps its own position: three targets with a null second one give
  // GL_COLOR_ATTACHMENT0, GL_NONE, GL_COLOR_ATTACHMENT2, so shader output 2 still reaches
  // attachment 2.
  for (int32_t i = 0; i < count; ++i) {
    const RenderSurface* surface = targets.color[i];
    // A surface without storage (a placeholder, or one whose creation failed) is not drawn to.
    const bool placeholder = surface == nullptr || (surface->flags & kRenderSurfaceCreationFailed) != 0;
    buffers[i] = placeholder ? GLenum{GL_NONE} : GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
  }
  api.SetDrawBuffers(count, buffers);
}
