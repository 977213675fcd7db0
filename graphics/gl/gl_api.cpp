/*
 * Loads OpenGL's entry points into the function table that GLApi inherits, settles the context's
 * capabilities, and then sends state changes, clears, draws and labels through that table. Control
 * starts in Initialize, which fills the table, runs the capability set-up and builds the
 * translation tables. It leaves the state cache invalid, so ResetState has to follow before
 * setters can skip calls. Draws rely on state left by earlier setters: UseProgram decides the
 * primitive mode and BindBuffer supplies the indirect arguments. The active interface and the
 * buffer-rebinding hook are process-wide, unlike the cache, which belongs to one GLApi.
 */
#include "graphics/gl/gl_api.h"

#include <algorithm>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/gl/gl_capabilities.h"
#include "graphics/gl/gl_debug_marker.h"
#include "platform/gl/os_gl.h"

namespace {

// Set by Initialize before anything is loaded, and cleared by the destructor of the object it
// names.
GLApi* gActiveApi = nullptr;

// Turns a null platform context into kNoGLContext, so that "no context" has a single value in
// comparisons.
GLContextHandle QueryOsContext() {
  OsGLContext context = GetCurrentOsGLContext();
  return context != nullptr ? reinterpret_cast<GLContextHandle>(context) : kNoGLContext;
}

// The buffer-binding wrapper that rebinds the array buffer after every index-buffer bind, for
// drivers that lose it; the driver's own entry and the name last bound to the array target.
void(APIENTRYP gDriverBindBuffer)(GLenum target, GLuint buffer) = nullptr;
GLuint gRebindArrayBuffer = 0;

// Binding array buffer 7 and then index buffer 9 sends the driver 7, 9 and 7 again. Name 0 is
// remembered like any other, so an unbound array target stays unbound.
void APIENTRY BindBufferWithArrayRebind(GLenum target, GLuint buffer) {
  gDriverBindBuffer(target, buffer);
  if (target == GL_ARRAY_BUFFER) {
    gRebindArrayBuffer = buffer;
  } else if (target == GL_ELEMENT_ARRAY_BUFFER) {
    gDriverBindBuffer(GL_ARRAY_BUFFER, gRebindArrayBuffer);
  }
}

const char* GetGLErrorName(GLenum error) {
  switch (error) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    // The callers print the number next to this text, so a code not listed here can still be
    // identified.
    default: return "unknown OpenGL error";
  }
}

}  // namespace

GLApi* GetActiveGLApi() { return gActiveApi; }

// The table test matters after ReleaseOwnedObjects, when an interface can still be active with a
// null translation pointer.
bool IsIntegerFormatRow(int32_t row) {
  return gActiveApi != nullptr && gActiveApi->translation != nullptr && gActiveApi->translation->IsIntegerFormatRow(row);
}

void SetActiveGLApi(GLApi* api) { gActiveApi = api; }

// Makes no OpenGL call, so it can run before the entry points are loaded. The platform lookup,
// context query and process-wide capability records chosen here can be replaced before Initialize.
GLApi::GLApi()
    : owningThread_(std::this_thread::get_id()), resolver_(ResolveGLEntryPoint), currentContextQuery_(QueryOsContext),
      capabilities_(GetGraphicsCapabilities()), glCapabilities_(GetGLCapabilities()) {
  // textureKinds_ has no initialiser in the class, so without this fill its elements would be
  // indeterminate until ResetState.
  std::fill(std::begin(textureKinds_), std::end(textureKinds_), int32_t{kGLTexture2D});
  ownedTranslation_ = NewTagged<GLTranslationTables>(kMemoryTagOperatorNew);
  ownedDebugMarker_ = NewTagged<GLDebugMarker>(kMemoryTagOperatorNew, this);
  translation = ownedTranslation_;
  debugMarker = ownedDebugMarker_;
}

GLApi::~GLApi() {
  ReleaseOwnedObjects();
  // Another GLApi may have become active since, and its pointer must survive this one's
  // destruction.
  if (gActiveApi == this) gActiveApi = nullptr;
}

// Both the owning pointers and the public working copies become null. From then on Initialize
// fails, ResetState reports an error and returns, and BindBuffer and BindFramebuffer do nothing.
void GLApi::ReleaseOwnedObjects() {
  DeleteTagged(ownedTranslation_, kMemoryTagOperatorNew);
  DeleteTagged(ownedDebugMarker_, kMemoryTagOperatorNew);
  ownedTranslation_ = translation = nullptr;
  ownedDebugMarker_ = debugMarker = nullptr;
}

// Tests replace the lookup here; `game` uses the platform's.
void GLApi::SetEntryPointResolver(GLEntryPointResolver resolver) {
  resolver_ = resolver != nullptr ? resolver : ResolveGLEntryPoint;
}

// Tests replace the context query here; `game` asks the platform's.
void GLApi::SetCurrentContextQuery(GLContextHandle (*query)()) {
  currentContextQuery_ = query != nullptr ? query : QueryOsContext;
}

// The first record is settled before the second because the fallback for the second reads
// capabilities_->gl. Passing a record and null therefore selects the OpenGL section of that same
// record.
void GLApi::SetCapabilityRecords(GraphicsCapabilities* capabilities, GLCapabilities* glCapabilities) {
  capabilities_ = capabilities != nullptr ? capabilities : GetGraphicsCapabilities();
  glCapabilities_ = glCapabilities != nullptr ? glCapabilities : &capabilities_->gl;
}

// A replaced query may answer 0 for "none"; it is folded into the same marker that QueryOsContext
// gives.
GLContextHandle GLApi::QueryCurrentContext() const {
  const GLContextHandle handle = currentContextQuery_();
  return handle != 0 ? handle : kNoGLContext;
}

// Changes only the recorded handle, against which framebuffer and vertex-array owners are checked.
// The cache is not invalidated, so moving to a context in a different state calls for ResetState,
// which queries the handle again.
bool GLApi::SetContextHandle(GLContextHandle handle) {
  if (handle == kNoGLContext) return false;
  contextHandle_ = handle;
  return true;
}

// The order matters: the requested level is needed for loading, the loaded table for the
// capability set-up, and the settled level for the translation tables. On failure the level and
// the active interface are left as they were.
bool GLApi::Initialize(int32_t* level) {
  if (level == nullptr) {
    ENGINE_ERROR("The OpenGL context level to initialise for is missing");
    return false;
  }
  if (ownedTranslation_ == nullptr || ownedDebugMarker_ == nullptr) {
    ENGINE_ERROR("The OpenGL interface lacks its translation tables or debug marker; it cannot be set up");
    return false;
  }
  contextHandle_ = QueryCurrentContext();
  SetActiveGLApi(this);
  // FindExtension picks its query method from this field, so it must hold the requested level
  // before LoadEntryPoints asks for extensions.
  glCapabilities_->glLevel = *level;
  LoadEntryPoints(*level);
  const GLCapabilitySetup& setup = GetGLCapabilitySetup();
  const int32_t settled = setup.setUp(*this, *capabilities_, *glCapabilities_, *level);
  *level = settled;
  glCapabilities_->glLevel = settled;
  translation->Build(*capabilities_, *glCapabilities_, settled);
  // The second test keeps the wrapper from being saved as the driver's entry when Initialize runs
  // again; it would then call itself without end.
  if (glCapabilities_->glRebindArrayBufferAfterIndexBind && glBindBuffer != BindBufferWithArrayRebind) {
    gDriverBindBuffer = glBindBuffer;
    glBindBuffer = BindBufferWithArrayRebind;
    gRebindArrayBuffer = 0;
  }
  // Runs last so that it sees the settled level, the built tables and the final glBindBuffer
  // entry.
  setup.finish(*this, *capabilities_, *glCapabilities_);
  return true;
}

// First looks up the members by their own names, then walks the alternate names in table order.
// The order counts, because an alternate that fills a member makes later fill-if-null entries for
// it pass by. Extension tests use query functions from this same table, so those must be loaded
// before the first test.
void GLApi::LoadEntryPoints(int32_t level) {
  // 1: every member under its own name, found or not.
  for (int i = 0; i < kGLMemberCount; ++i) {
    const GLMember member = static_cast<GLMember>(i);
    if (IsGLMemberLoadedByOwnName(member)) SetGLTableEntry(*this, member, resolver_(GetGLMemberName(member)));
  }
  // 2 to 13: the alternate names in their order. An extension is asked for once per load.
  struct Answer {
    const char* extension;
    bool present;
  };
  // Holds up to 32 distinct names with their answers, negative ones included. Further names are
  // still answered correctly, but by asking the driver each time.
  Answer answers[32];
  int answerCount = 0;
  auto has = [&](const char* extension) {
    for (int i = 0; i < answerCount; ++i) {
      if (std::strcmp(answers[i].extension, extension) == 0) return answers[i].present;
    }
    const bool present = HasExtension(extension);
    if (answerCount < 32) answers[answerCount++] = {extension, present};
    return present;
  };
  const bool esLevel = level >= kGLLevelES2 && level <= kGLLevelES32;
  for (int i = 0; i < kGLAlternateNameCount; ++i) {
    const GLAlternateName& entry = kGLAlternateNames[i];
    // Read afresh for each entry, so it reflects what the previous alternates stored.
    const bool empty = GetGLTableEntry(*this, entry.member) == nullptr;
    switch (entry.rule) {
      case GLAlternateRule::kIfNull:
        if (!empty) continue;
        break;
      case GLAlternateRule::kIfNullAtEsLevels:
        if (!empty || !esLevel) continue;
        break;
      case GLAlternateRule::kIfNullAtDesktopLevels:
        if (!empty || !IsDesktopGLLevel(level)) continue;
        break;
      case GLAlternateRule::kReplaceWhenFound:
        break;
    }
    // An alternate is skipped when its excluding extension is present or its required one is
    // absent. With the extension-ignoring option both tests see "absent": entries that need an
    // extension drop out and exclusions no longer apply.
    if (entry.unlessExtension != nullptr && has(entry.unlessExtension)) continue;
    if (entry.extension != nullptr && !has(entry.extension)) continue;
    void* function = resolver_(entry.name);
    // A failed lookup under the replace rule keeps the function already there. Under the other
    // rules the member was null anyway, so storing null changes nothing and the next alternate
    // gets its turn.
    if (function != nullptr || entry.rule != GLAlternateRule::kReplaceWhenFound) {
      SetGLTableEntry(*this, entry.member, function);
    }
  }
}

bool GLApi::HasExtension(const char* name) const {
  return !HasCommandLineOption(kIgnoreGLExtensionsOption) && FindExtension(name);
}

// ES 2.0 offers only one space-separated string, while the other levels are searched by index,
// since core desktop profiles dropped the single string. Missing query functions count as "not
// present".
bool GLApi::FindExtension(const char* name) const {
  if (name == nullptr) return false;
  if (glCapabilities_->glLevel == kGLLevelES2) {
    if (glGetString == nullptr) return false;
    const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (list == nullptr) return false;
    // Only the first occurrence counts, and the character before it is not looked at.
    const char* found = std::strstr(list, name);
    if (found == nullptr) return false;
    // Checking the next character rejects a longer name with the same start: "GL_EXT_texture"
    // found inside "GL_EXT_texture_rg" is followed by an underscore.
    const char after = found[std::strlen(name)];
    return after == ' ' || after == '\0';
  }
  if (glGetIntegerv == nullptr || glGetStringi == nullptr) return false;
  // Stays 0 if the query fails, so the loop does not run and the answer is false.
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const char* entry = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (entry != nullptr && std::strcmp(entry, name) == 0) return true;
  }
  return false;
}

CoreString GLApi::GetExtensionsString() const {
  CoreString text;
  if (glCapabilities_->glLevel == kGLLevelES2) {
    const char* list = GetString(3);
    if (list != nullptr) text.Assign(list);
    return text;
  }
  if (glGetIntegerv == nullptr || glGetStringi == nullptr) return text;
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const char* entry = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    // The space is added even for a null entry. Two names "GL_A" and "GL_B" give " GL_A GL_B".
    text.Append(" ");
    if (entry != nullptr) text.Append(entry);
  }
  return text;
}

const char* GLApi::GetString(int32_t index) const {
  if (glGetString == nullptr || index < 0 || index > 3) return nullptr;
  // The four OpenGL names are consecutive, from GL_VENDOR at 0x1F00 to GL_EXTENSIONS at 0x1F03, so
  // index 2 gives 0x1F02, GL_VERSION.
  return reinterpret_cast<const char*>(glGetString(GL_VENDOR + static_cast<GLenum>(index)));
}

// Null stands for "use the default pair", which cannot be built here because it needs the context
// handle that the steps query first.
void GLApi::ResetState() { ResetStateSteps(nullptr, nullptr); }

void GLApi::ResetState(GLObjectPair defaultFramebuffer, GLObjectPair defaultVertexArray) {
  ResetStateSteps(&defaultFramebuffer, &defaultVertexArray);
}

// Works with the cache marked invalid, so setters that test the flag send their calls even when
// the cached value matches. Only the last step marks it valid. State cached without that flag,
// such as framebuffers and the stencil record, is forced by storing values that differ.
void GLApi::ResetStateSteps(const GLObjectPair* defaultFramebuffer, const GLObjectPair* defaultVertexArray) {
  if (translation == nullptr) {
    ENGINE_ERROR("The OpenGL state cannot be reset: the interface has no translation tables");
    return;
  }
  const GraphicsCapabilities& caps = *capabilities_;
  const GLCapabilities& gl = *glCapabilities_;
  // 1
  contextHandle_ = QueryCurrentContext();
  // The calling thread becomes the owner, so the reset belongs on the thread where the context is
  // current.
  owningThread_ = std::this_thread::get_id();
  cacheValid_ = false;
  enabledCapabilities_ = 0;
  if (glBindBuffer == BindBufferWithArrayRebind) gRebindArrayBuffer = 0;
  // 2
  glDisable(GL_DEPTH_TEST);
  for (int32_t capability : {kGLBlend, kGLSampleAlphaToCoverage, kGLStencilTest, kGLPolygonOffsetFill, kGLScissorTest}) {
    DisableCapability(capability);
  }
  if (gl.glHasFramebufferSrgb) DisableCapability(kGLFramebufferSrgb);
  EnableCapability(kGLDither);
  if (IsDesktopGLLevel(gl.glLevel) && gl.hasMultisampledRenderTargets) EnableCapability(kGLMultisample);
  if (gl.glHasSeamlessCubeMaps) EnableCapability(kGLSeamlessCubeMap);
  // 3
  glDepthMask(GL_FALSE);
  // OpenGL updates the depth buffer only while the depth test is enabled. Keeping it on with a
  // function that always passes leaves glDepthMask alone to decide about writes.
  EnableCapability(kGLDepthTest);
  glDepthFunc(GL_ALWAYS);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
  glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  for (GLenum face : {GL_FRONT, GL_BACK}) {
    glStencilFuncSeparate(face, GL_ALWAYS, 0, 0xFF);
    glStencilOpSeparate(face, GL_KEEP, GL_KEEP, GL_KEEP);
  }
  glStencilMask(0xFF);
  // The driver's stencil state is the default now: a record set before must be sent again.
  stencilRecord_ = nullptr;
  stencilReference_ = 0;
  // 4
  SetCullMode(2);
  glFrontFace(GL_CW);
  SetWireframe(false);
  // 5
  const int32_t units = std::clamp(caps.textureUnits, 0, kGLMaxCachedTextureUnits);
  // Every unit starts as unknown and only the units really unbound below become 0. Units beyond
  // the driver's count, or all of them without sampler objects, stay unknown.
  std::fill(std::begin(samplers_), std::end(samplers_), kUnknownGLBinding);
  if (gl.glHasSamplerObjects) {
    for (int32_t unit = 0; unit < units; ++unit) {
      samplers_[unit] = 0;
      glBindSampler(static_cast<GLuint>(unit), 0);
    }
  }
  // 6: the driver's bindings are cleared while the cache keeps "unknown".
  for (int slot = kGLElementArraySlot; slot <= kGLDrawIndirectSlot; ++slot) buffers_[slot] = kUnknownGLBinding;
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  if (gl.glHasDrawIndirect) glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
  if (gl.glHasCopyBuffer) {
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  }
  // 7
  auto resetIndexed = [this](GLenum target, int firstSlot, int32_t count, int limit) {
    // The limit is the room reserved in buffers_. Uniform slots run from 6 to 69 and transform
    // feedback starts at 70, so a driver reporting 84 uniform bindings still has only 64 reset
    // here.
    for (int32_t i = 0; i < std::clamp(count, 0, limit); ++i) {
      buffers_[firstSlot + i] = kUnknownGLBinding;
      glBindBufferBase(target, static_cast<GLuint>(i), 0);
    }
  };
  if (gl.glHasUniformBuffers) resetIndexed(GL_UNIFORM_BUFFER, kGLUniformBufferSlots, gl.glUniformBufferBindings, 64);
  // A count that no real request uses, so the first SetPatchVertices after the reset reaches the
  // driver.
  patchVertices_ = -1;
  if (gl.hasTransformFeedback) {
    resetIndexed(GL_TRANSFORM_FEEDBACK_BUFFER, kGLTransformFeedbackSlots, gl.glTransformFeedbackBuffers, 4);
  }
  if (caps.supportsCompute) {
    resetIndexed(GL_SHADER_STORAGE_BUFFER, kGLShaderStorageSlots, gl.glShaderStorageBindings, 24);
    resetIndexed(GL_ATOMIC_COUNTER_BUFFER, kGLAtomicCounterSlots, gl.glAtomicCounterBindings, 8);
    glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, 0);
  }
  // 8
  currentProgram_ = 0;
  programUsesPatches_ = false;
  glUseProgram(0);
  // 9: unit 0 ends active.
  activeTextureUnit_ = -1;
  // Counts down so that the last unit selected is 0, which the cache then records as active.
  for (int32_t unit = units - 1; unit >= 0; --unit) {
    textures_[unit] = 0;
    SetActiveTextureUnit(unit);
    glBindTexture(GL_TEXTURE_2D, 0);
    textureKinds_[unit] = kGLTexture2D;
  }
  // 10: ES 2.0 has no row length.
  if (gl.glLevel != kGLLevelES2) glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Rows are taken as tightly packed. A row of five 3-byte texels is 15 bytes, where OpenGL's
  // default alignment of 4 would step 16.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // 11
  framebuffers_[0] = {kUnknownGLBinding, kNoGLContext};
  BindFramebuffer(0, defaultFramebuffer != nullptr ? *defaultFramebuffer : GLObjectPair{0, contextHandle_});
  framebuffers_[1] = {kUnknownGLBinding, kNoGLContext};
  BindFramebuffer(1, GLObjectPair{0, kUnknownGLOwner});
  // 12
  defaultVertexArray_ = defaultVertexArray != nullptr ? *defaultVertexArray : GLObjectPair{0, contextHandle_};
  if (gl.glHasVertexArrayObjects) {
    vertexArray_ = {kUnknownGLBinding, kNoGLContext};
    BindVertexArray(defaultVertexArray_);
  }
  // 13
  for (int32_t i = 0; i < std::clamp(gl.glMaxVertexAttribs, 0, kGLMaxVertexAttributes); ++i) {
    // Attribute enables belong to the bound vertex array, so this must come after the default one
    // has been bound.
    glDisableVertexAttribArray(static_cast<GLuint>(i));
  }
  enabledAttributes_ = 0;
  std::fill(std::begin(attributes_), std::end(attributes_), GLVertexAttributeRecord{});
  // 14
  cacheValid_ = true;
}

// Dither is index 5, so its bit is 0x20; with that bit set and the cache valid, enabling it again
// sends nothing. The range check also keeps the shift within the 32-bit mask.
void GLApi::SetCapability(int32_t capability, bool on) {
  if (capability < 0 || capability >= kGLCapabilityCount) return;
  const uint32_t bit = 1u << capability;
  if (cacheValid_ && ((enabledCapabilities_ & bit) != 0) == on) return;
  if (on) {
    enabledCapabilities_ |= bit;
    glEnable(GetGLCapability(capability));
  } else {
    enabledCapabilities_ &= ~bit;
    glDisable(GetGLCapability(capability));
  }
}

void GLApi::EnableCapability(int32_t capability) { SetCapability(capability, true); }

void GLApi::DisableCapability(int32_t capability) { SetCapability(capability, false); }

// Answers from the cached mask without asking the driver; an index out of range counts as
// disabled.
bool GLApi::IsCapabilityEnabled(int32_t capability) const {
  return capability >= 0 && capability < kGLCapabilityCount && (enabledCapabilities_ & (1u << capability)) != 0;
}

// Any mode other than 1 or 2 turns culling off. The face is cached apart from the mode: for modes
// 2, 0, 2 glCullFace is sent at most once, while the capability is switched each time.
void GLApi::SetCullMode(int32_t mode) {
  if (cacheValid_ && mode == cullMode_) return;
  cullMode_ = mode;
  if (mode == 1 || mode == 2) {
    const GLenum face = mode == 1 ? GL_FRONT : GL_BACK;
    if (!cacheValid_ || face != cullFace_) glCullFace(face);
    cullFace_ = face;
    EnableCapability(kGLCullFace);
  } else {
    DisableCapability(kGLCullFace);
  }
}

void GLApi::SetWireframe(bool on) {
  // Returns before recording the request, so wireframe_ does not claim a mode the driver cannot
  // set.
  if (!glCapabilities_->glHasPolygonMode) return;
  if (cacheValid_ && on == wireframe_) return;
  wireframe_ = on;
  if (on) {
    EnableCapability(kGLPolygonOffsetLine);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  } else {
    DisableCapability(kGLPolygonOffsetLine);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  }
}

// Does not look at cacheValid_; ResetState clears the record instead. A null record is remembered
// but sends nothing, so the driver keeps its previous stencil state and the next real record is
// sent in full.
void GLApi::SetStencilState(const GLStencilRecord* record, int32_t reference) {
  if (record == stencilRecord_ && reference == stencilReference_) return;
  stencilRecord_ = record;
  stencilReference_ = reference;
  if (record == nullptr) return;
  const StencilStateDesc& desc = record->description;
  SetCapability(kGLStencilTest, desc.enable != 0);
  glStencilFuncSeparate(GL_FRONT, record->values[0], reference, desc.readMask);
  // Each face has four values: function, pass, stencil fail, depth fail. OpenGL takes the pass
  // operation last, hence the order 2, 3, 1 here and 6, 7, 5 for the back.
  glStencilOpSeparate(GL_FRONT, record->values[2], record->values[3], record->values[1]);
  glStencilFuncSeparate(GL_BACK, record->values[4], reference, desc.readMask);
  glStencilOpSeparate(GL_BACK, record->values[6], record->values[7], record->values[5]);
  glStencilMask(desc.writeMask);
}

void GLApi::SetPatchVertices(int32_t count) {
  if (cacheValid_ && count == patchVertices_) return;
  patchVertices_ = count;
  glPatchParameteri(GL_PATCH_VERTICES, count);
}

void GLApi::SetActiveTextureUnit(int32_t unit) {
  if (cacheValid_ && unit == activeTextureUnit_) return;
  activeTextureUnit_ = unit;
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
}

// The patch flag is taken only when the program changes, so callers must pass the same flag for
// the same program. DrawMode reads it for later draws.
void GLApi::UseProgram(GLuint program, bool usesPatches) {
  if (cacheValid_ && program == currentProgram_) return;
  currentProgram_ = program;
  programUsesPatches_ = usesPatches;
  glUseProgram(program);
}

GLint GLApi::GetInteger(GLenum name) const {
  // Remains the answer when the driver rejects the name, as a failing query leaves the value
  // untouched.
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

void GLApi::Flush(int32_t kind) {
  if (kind == 0) {
    glFlush();
  } else if (kind == 1) {
    glFinish();
  }
}

void GLApi::BindBuffer(int32_t slot, GLuint name) {
  // Accepts only the six plain slots; the indexed ranges above them need an index as well as a
  // target.
  if (slot < kGLElementArraySlot || slot > kGLDrawIndirectSlot || translation == nullptr) return;
  if (cacheValid_ && buffers_[slot] == name) return;
  buffers_[slot] = name;
  glBindBuffer(translation->GetBufferTarget(slot), name);
}

void GLApi::BindFramebuffer(int32_t index, GLObjectPair pair) {
  // Any index is reduced to draw (even) or read (odd), as in GetBoundFramebuffer.
  index &= 1;
  if (translation == nullptr) return;
  GLObjectPair& cached = framebuffers_[index];
  // Framebuffer binds compare with the cache even while it is invalid: the reset forces a bind by
  // storing a pair no request can equal.
  if ((pair.name == 0 && cached.name == 0) || pair == cached) return;
  const GLenum target = translation->GetFramebufferTarget(index);
  // Binding GL_FRAMEBUFFER replaces both the draw and the read binding, so both entries must
  // record it, or a later read bind could be skipped wrongly.
  if (target == GL_FRAMEBUFFER) {
    framebuffers_[0] = framebuffers_[1] = pair;
  } else {
    cached = pair;
  }
  // Framebuffer names are not shared between contexts. A pair {5, A} requested while context B is
  // recorded goes out as kInvalidGLName, not as B's own framebuffer 5. Name 0 exists in every
  // context, so its owner is ignored.
  glBindFramebuffer(target, pair.name != 0 && pair.owner != contextHandle_ ? kInvalidGLName : pair.name);
}

// Follows the ownership rule of BindFramebuffer, but this comparison counts only while the cache
// is valid.
void GLApi::BindVertexArray(GLObjectPair pair) {
  if (cacheValid_ && ((pair.name == 0 && vertexArray_.name == 0) || pair == vertexArray_)) return;
  vertexArray_ = pair;
  glBindVertexArray(pair.name != 0 && pair.owner != contextHandle_ ? kInvalidGLName : pair.name);
}

// The colour is read only when the colour bit is set. glClear obeys the write masks, so a depth
// clear needs depth writes on, and ResetState leaves them off.
void GLApi::Clear(GLbitfield mask, const float color[4], bool alphaOnly, float depth, int32_t stencil) {
  if (mask == 0) return;
  if (alphaOnly) glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
  if ((mask & kGLClearColor) != 0) glClearColor(color[0], color[1], color[2], color[3]);
  if ((mask & kGLClearDepth) != 0) {
    // OpenGL ES has only the float form, and older desktop contexts only the double one.
    if (glCapabilities_->glHasClearDepthf) {
      glClearDepthf(depth);
    } else {
      glClearDepth(static_cast<GLdouble>(depth));
    }
  }
  if ((mask & kGLClearStencil) != 0) glClearStencil(stencil);
  glClear(mask);
  // The full mask, not the one before: the colour-mask state is the blend state's to restore.
  if (alphaOnly) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// A tessellation program accepts only patches, so the requested topology gives way to GL_PATCHES
// while one is current.
GLenum GLApi::DrawMode(int32_t topology) const { return programUsesPatches_ ? GL_PATCHES : GetGLTopology(topology); }

void GLApi::DrawArrays(int32_t topology, GLint first, GLsizei count, GLsizei instances) {
  const GLenum mode = DrawMode(topology);
  // A count of 0 or 1 takes the plain call, which draws once; so does any count when instancing is
  // not supported.
  if (capabilities_->supportsInstancing && instances > 1) {
    glDrawArraysInstanced(mode, first, count, instances);
  } else {
    glDrawArrays(mode, first, count);
  }
}

void GLApi::DrawElements(int32_t topology, uintptr_t byteOffset, GLsizei count, GLint baseVertex,
                         GLsizei instances) {
  const GLenum mode = DrawMode(topology);
  // With an element array buffer bound, OpenGL reads this pointer as a byte offset into it.
  // Indices are two bytes, so starting at index 6 means offset 12.
  const void* indices = reinterpret_cast<const void*>(byteOffset);
  const bool instanced = capabilities_->supportsInstancing && instances > 1;
  if (glCapabilities_->glHasBaseVertex && baseVertex != 0) {
    if (instanced) {
      glDrawElementsInstancedBaseVertex(mode, count, GL_UNSIGNED_SHORT, indices, instances, baseVertex);
    } else {
      glDrawElementsBaseVertex(mode, count, GL_UNSIGNED_SHORT, indices, baseVertex);
    }
  } else if (instanced) {
    glDrawElementsInstanced(mode, count, GL_UNSIGNED_SHORT, indices, instances);
  } else {
    glDrawElements(mode, count, GL_UNSIGNED_SHORT, indices);
  }
}

void GLApi::DrawTransformFeedback(int32_t topology, GLsizei count) {
  // Names the primitive captured, which OpenGL limits to points, lines or triangles, so GL_PATCHES
  // from DrawMode would be refused here.
  glBeginTransformFeedback(GetGLTopology(topology));
  glDrawArrays(DrawMode(topology), 0, count);
  glEndTransformFeedback();
}

void GLApi::DrawArraysIndirect(int32_t topology, GLuint buffer, uintptr_t offset) {
  // The draw reads its arguments from this binding, so the offset is a position in the buffer and
  // not a client address.
  BindBuffer(kGLDrawIndirectSlot, buffer);
  glDrawArraysIndirect(GetGLTopology(topology), reinterpret_cast<const void*>(offset));
}

void GLApi::DrawElementsIndirect(int32_t topology, GLuint buffer, uintptr_t offset) {
  BindBuffer(kGLDrawIndirectSlot, buffer);
  glDrawElementsIndirect(GetGLTopology(topology), GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(offset));
}

void GLApi::DispatchCompute(GLuint x, GLuint y, GLuint z) { glDispatchCompute(x, y, z); }

void GLApi::DispatchComputeIndirect(GLuint buffer, intptr_t offset) {
  // Dispatches have their own binding, slot 4, so this does not disturb the draw-indirect buffer
  // in slot 5.
  BindBuffer(kGLDispatchIndirectSlot, buffer);
  glDispatchComputeIndirect(offset);
}

void GLApi::SetObjectLabel(int32_t kind, GLuint name, GLsizei length, const char* label) {
  if (!glCapabilities_->glHasDebugLabels || translation == nullptr) return;
  const GLenum identifier = translation->GetObjectKindIdentifier(kind);
  // The two interfaces read an uncounted text differently (a negative length is an error for one,
  // a zero length an empty label for the other), so the label always goes with its length.
  if (label != nullptr && length <= 0) length = static_cast<GLsizei>(std::strlen(label));
  // The choice follows the capability flag alone: with KHR debug reported but its function
  // missing, the EXT function is not tried.
  if (glCapabilities_->glHasKhrDebug) {
    if (glObjectLabel != nullptr) glObjectLabel(identifier, name, length, label);
  } else if (glLabelObjectEXT != nullptr) {
    glLabelObjectEXT(identifier, name, length, label);
  }
}

// When labels are unavailable neither output is written, so callers must set the length and text
// beforehand.
void GLApi::GetObjectLabel(int32_t kind, GLuint name, GLsizei bufferSize, GLsizei* length, char* label) {
  if (!glCapabilities_->glHasDebugLabels || translation == nullptr) return;
  const GLenum identifier = translation->GetObjectKindIdentifier(kind);
  if (glCapabilities_->glHasKhrDebug) {
    if (glGetObjectLabel != nullptr) glGetObjectLabel(identifier, name, bufferSize, length, label);
  } else if (glGetObjectLabelEXT != nullptr) {
    glGetObjectLabelEXT(identifier, name, bufferSize, length, label);
  }
}

// glGetError returns and clears one error per call, so it is repeated until the queue is empty.
// The limit also ends the loop if the driver keeps returning errors.
bool CheckGLErrors(GLApi& api, const char* context, const char* file, int32_t line) {
  if (api.glGetError == nullptr) return true;
  constexpr int kReportLimit = 11;
  bool clean = true;
  for (int reports = 0;;) {
    const GLenum error = api.glGetError();
    if (error == GL_NO_ERROR) break;
    clean = false;
    // The context text is the caller's; it goes in as a value, never as the format.
    if (context != nullptr && context[0] != '\0') {
      ReportFormatted(kReportAssert, file, line, 0, "%s: OpenGL error %s (0x%04X)", context, GetGLErrorName(error),
                      error);
    } else {
      ReportFormatted(kReportAssert, file, line, 0, "OpenGL error %s (0x%04X)", GetGLErrorName(error), error);
    }
    if (++reports == kReportLimit) {
      // The eleventh error has already been reported when this is logged, which is why the text
      // says more than 10. The next check picks up what remains.
      LogFormatted("More than %d OpenGL errors were pending; the rest stay in the queue\n", 10);
      break;
    }
  }
  return clean;
}
