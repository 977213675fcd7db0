// GLApi: the OpenGL back-end's one gateway to OpenGL. It begins with the function table (loaded for a
// context level), followed by the cached copy of the OpenGL state the back-end last set and the
// translation tables. Every setter compares the request with the copy and skips the call when they
// are equal while the copy is valid; ResetState puts the context into a known state and validates
// the copy. The copy is right only while every state change of the back-end goes through here.
// One GLApi exists per device, used on the thread that owns its context; a process-wide pointer
// names the active one.
#pragma once

#include <cstdint>
#include <set>
#include <thread>
#include <utility>

#include "foundation/text/core_string.h"
#include "graphics/gl/gl_function_table.h"
#include "graphics/gl/gl_translation_tables.h"

class GraphicsCapabilities;
struct GLCapabilities;
class GLDebugMarker;

// The command-line option that turns every extension test off.
constexpr const char* kIgnoreGLExtensionsOption = "no-extensions";

// Indices of the capability table (bit i of the enabled mask); 2 and 3 are unused.
enum GLCapability : int32_t {
  kGLBlend = 0,
  kGLCullFace = 1,
  kGLDepthTest = 4,
  kGLDither = 5,
  kGLFramebufferSrgb = 6,
  kGLDesktopCapability = 7,
  kGLMultisample = 8,
  kGLPolygonOffsetFill = 9,
  kGLPolygonOffsetLine = 10,
  kGLRasterizerDiscard = 11,
  kGLSampleAlphaToCoverage = 12,
  kGLScissorTest = 13,
  kGLStencilTest = 14,
  kGLSeamlessCubeMap = 15,
  kGLProgramPointSize = 16,
};

// Buffer binding slots: 0 element array, 1 array, 2 copy write, 3 copy read, 4 dispatch indirect,
// 5 draw indirect, then the indexed bindings.
constexpr int kGLElementArraySlot = 0;
constexpr int kGLArraySlot = 1;
constexpr int kGLCopyWriteSlot = 2;
constexpr int kGLCopyReadSlot = 3;
constexpr int kGLDispatchIndirectSlot = 4;
constexpr int kGLDrawIndirectSlot = 5;
constexpr int kGLUniformBufferSlots = 6;         // 64 indices
constexpr int kGLTransformFeedbackSlots = 70;    // 4 indices
constexpr int kGLShaderStorageSlots = 74;        // 24 indices
constexpr int kGLAtomicCounterSlots = 98;        // 8 indices
constexpr int kGLBufferSlotCount = 106;
constexpr int kGLMaxCachedTextureUnits = 32;
constexpr int kGLMaxVertexAttributes = 15;
// A cached binding whose value is not known.
constexpr GLuint kUnknownGLBinding = 0xFFFFFFFFu;

// Clear mask bits are OpenGL's own.
constexpr GLbitfield kGLClearColor = GL_COLOR_BUFFER_BIT;
constexpr GLbitfield kGLClearDepth = GL_DEPTH_BUFFER_BIT;
constexpr GLbitfield kGLClearStencil = GL_STENCIL_BUFFER_BIT;

// The last pointer set for one vertex attribute; the format word packs the attribute kind, the
// component count and the component type.
struct GLVertexAttributeRecord {
  uintptr_t offset;
  uint32_t stride;
  uint32_t buffer;
  uint32_t format;
  bool operator==(const GLVertexAttributeRecord&) const = default;
};

// A copy of texture levels: level i of every layer is copied at the level-0 size shifted by i.
struct GLTextureCopy {
  GLuint sourceName;
  int32_t sourceKind;
  int32_t sourceLevel;
  int32_t sourceX, sourceY, sourceZ;  // z: the offset of a 3D source, else its first layer
  GLuint destinationName;
  int32_t destinationKind;
  int32_t destinationLevel;
  int32_t destinationX, destinationY, destinationZ;
  int32_t layerCount;
  int32_t levelCount;
  int32_t width, height, depth;
};

// The current framebuffer's sizes, zero where not queried.
struct GLFramebufferBits {
  int32_t red, green, blue, alpha, depth, stencil, samples, sampleBuffers, coverageSamples, coverageBuffers;
};

// The per-context framebuffer pair a deletion leaves behind.
constexpr GLObjectPair kDeletedGLFramebuffer = {kInvalidGLName, kNoGLContext};
// The name a deleted texture, sampler, buffer, renderbuffer, shader or program is left with.
constexpr GLuint kDeletedGLName = 0xFFFFFFFFu;
// The built-in matrices' bits of the device's upload mask.
constexpr uint32_t kGLBuiltInMatrixBits = 7;

class GLApi : public GLFunctionTable {
 public:
  GLApi();
  ~GLApi();
  GLApi(const GLApi&) = delete;
  GLApi& operator=(const GLApi&) = delete;

  // Set-up on the thread that owns the context: records the context, becomes the active GLApi,
  // loads the table for the level, runs the capability set-up (which may lower the level; the
  // settled level is written back) and builds the translation tables. False when the object's own
  // records could not be made.
  bool Initialize(int32_t* level);
  // Fills the table for a context level (the thirteen steps); nothing is checked afterwards.
  void LoadEntryPoints(int32_t level);
  // The lookup the loader uses and the query of the current context (the platform's by default).
  void SetEntryPointResolver(GLEntryPointResolver resolver);
  void SetCurrentContextQuery(GLContextHandle (*query)());
  // The capability records read (the process-wide ones by default; without an OpenGL section of its
  // own, the one of the given record).
  // Tests replace the capability records here; `game`'s GLApi reads the process-wide ones.
  void SetCapabilityRecords(GraphicsCapabilities* capabilities, GLCapabilities* glCapabilities);
  GraphicsCapabilities& GetCapabilities() const { return *capabilities_; }
  GLCapabilities& GetGLCapabilitiesRecord() const { return *glCapabilities_; }

  // False for every name while the command line carries the extension-ignoring option.
  bool HasExtension(const char* name) const;
  // The driver's own answer, whatever the command line says.
  bool FindExtension(const char* name) const;
  // Level 1: the driver's list as it is; other levels one space before each name.
  CoreString GetExtensionsString() const;
  // 0 vendor, 1 renderer, 2 version, 3 extensions.
  const char* GetString(int32_t index) const;

  // Frees the translation tables and the debug marker (the device's shutdown).
  void ReleaseOwnedObjects();

  // The textures, buffers, programs and framebuffers made through this interface and not deleted
  // through it yet (framebuffers by name and owning context).
  struct LiveObjectCounts {
    size_t textures, buffers, programs, framebuffers;
    bool operator==(const LiveObjectCounts&) const = default;
  };
  LiveObjectCounts GetLiveObjectCounts() const {
    return {liveTextures_.size(), liveBuffers_.size(), livePrograms_.size(), liveFramebuffers_.size()};
  }

  // Puts the context into the known default state and validates the cache. The default
  // framebuffer and vertex-array pairs are the device's for the current context; without them
  // (0, current context).
  void ResetState();
  void ResetState(GLObjectPair defaultFramebuffer, GLObjectPair defaultVertexArray);
  bool IsCacheValid() const { return cacheValid_; }

  // Refuses the no-context marker.
  bool SetContextHandle(GLContextHandle handle);
  GLContextHandle GetContextHandle() const { return contextHandle_; }
  std::thread::id GetOwningThread() const { return owningThread_; }
  // The current context of this thread as the cache records it (kNoGLContext when none).
  GLContextHandle QueryCurrentContext() const;

  // Fixed-function state.
  void EnableCapability(int32_t capability);
  void DisableCapability(int32_t capability);
  bool IsCapabilityEnabled(int32_t capability) const;
  // 0 none, 1 front faces, 2 back faces.
  void SetCullMode(int32_t mode);
  void SetWireframe(bool on);
  // The record is compared by address: records are interned by the device.
  void SetStencilState(const GLStencilRecord* record, int32_t reference);
  void SetPatchVertices(int32_t count);
  void SetActiveTextureUnit(int32_t unit);
  void UseProgram(GLuint program, bool usesPatches);
  GLuint GetCurrentProgram() const { return currentProgram_; }
  bool CurrentProgramUsesPatches() const { return programUsesPatches_; }
  GLint GetInteger(GLenum name) const;
  void Flush(int32_t kind);  // 0 flush, 1 finish

  // Cached bindings used by the draws and the reset.
  void BindBuffer(int32_t slot, GLuint name);
  void BindFramebuffer(int32_t index, GLObjectPair pair);  // 0 draw, 1 read
  void BindVertexArray(GLObjectPair pair);
  GLObjectPair GetBoundFramebuffer(int32_t index) const { return framebuffers_[index & 1]; }
  GLuint GetBufferBinding(int32_t slot) const { return buffers_[slot]; }

  // Clears and draws; indices are always 16-bit.
  void Clear(GLbitfield mask, const float color[4], bool alphaOnly, float depth, int32_t stencil);
  void DrawArrays(int32_t topology, GLint first, GLsizei count, GLsizei instances);
  void DrawElements(int32_t topology, uintptr_t byteOffset, GLsizei count, GLint baseVertex, GLsizei instances);
  void DrawTransformFeedback(int32_t topology, GLsizei count);
  void DrawArraysIndirect(int32_t topology, GLuint buffer, uintptr_t offset);
  void DrawElementsIndirect(int32_t topology, GLuint buffer, uintptr_t offset);
  void DispatchCompute(GLuint x, GLuint y, GLuint z);
  void DispatchComputeIndirect(GLuint buffer, intptr_t offset);

  // Textures and samplers. Operations that need the texture bound bind it on the active unit and
  // afterwards restore what the unit held.
  GLuint GenTexture();
  GLuint CreateTexture(int32_t kind, int32_t row, int32_t mipCount, int32_t width, int32_t height, int32_t depth);
  // The number of mip levels kept.
  int32_t AllocateTexture(GLuint name, int32_t kind, int32_t row, int32_t mipCount, int32_t width, int32_t height,
                          int32_t depth);
  // Storage of samples samples a pixel for a texture of kind kGLTexture2DMultisample, one level, with
  // fixed sample locations; false (the texture left without storage) when the context has none.
  bool AllocateMultisampleTexture(GLuint name, int32_t row, int32_t samples, int32_t width, int32_t height);
  void UploadTextureLevel(GLuint name, int32_t kind, int32_t faceOrLayer, int32_t row, int32_t level, int32_t width,
                          int32_t height, int32_t depth, int32_t byteSize, const void* data);
  void UpdateTextureRegion(GLuint name, int32_t kind, int32_t row, int32_t level, int32_t x, int32_t y, int32_t z,
                           int32_t width, int32_t height, int32_t depth, int32_t byteSize, const void* data);
  void GenerateMipmaps(GLuint name, int32_t kind);
  void CopyTextureLevels(const GLTextureCopy& copy);
  // Compare mode 0 compares with less-or-equal, 1 switches comparison off, others leave it.
  void SetTextureSamplerState(GLuint name, int32_t kind, int32_t filter, int32_t wrap, int32_t anisotropy,
                              float lodBias, bool hasMips, int32_t compareMode, bool srgbDecode);
  void SetTextureSwizzle(int32_t kind, int32_t swizzleMode);
  void BindTexture(GLuint name, int32_t kind);
  void BindTextureToUnit(int32_t unit, GLuint name, int32_t kind);
  void DeleteTexture(GLuint* name);
  GLuint CreateSampler(int32_t filter, int32_t wrap, int32_t anisotropy);
  void BindSampler(int32_t unit, GLuint sampler);
  void DeleteSampler(GLuint* sampler);
  bool AllocateSparseTexture(GLuint name, int32_t kind, int32_t row, int32_t levels, int32_t width, int32_t height,
                             int32_t* pageWidth, int32_t* pageHeight, int32_t* sparseLevels);
  void CommitTexturePages(GLuint name, int32_t kind, int32_t level, int32_t x, int32_t y, int32_t z, int32_t width,
                          int32_t height, int32_t depth, bool commit);
  int32_t GetActiveTextureUnit() const { return activeTextureUnit_; }
  GLuint GetBoundTexture(int32_t unit) const;

  // Buffers. Without binding by kind every operation uses the default slot.
  GLenum BindBufferForSlot(GLuint name, int32_t slot);
  void BindIndexBuffer(GLuint name);
  void BindUniformBuffer(int32_t index, GLuint name);
  void BindTransformFeedbackBuffer(int32_t index, GLuint name);
  void BindShaderStorageBuffer(int32_t index, GLuint name);
  void BindAtomicCounterBuffer(int32_t index, GLuint name);
  GLuint CreateBuffer(int32_t slot, GLsizeiptr size, const void* data, GLenum usage);
  void SetBufferData(GLuint name, int32_t slot, GLsizeiptr size, const void* data, GLenum usage);
  void UpdateBuffer(GLuint name, int32_t slot, GLintptr offset, GLsizeiptr size, const void* data);
  void* MapBuffer(GLuint name, int32_t slot, GLintptr offset, GLsizeiptr length, GLbitfield access);
  void UnmapBuffer(GLuint name, int32_t slot);
  void FlushMappedRange(GLuint name, int32_t slot, GLintptr offset, GLsizeiptr length);
  void ClearBuffer(GLuint name, int32_t slot, GLsizeiptr size);
  void CopyBuffer(GLuint source, GLuint destination, GLintptr sourceOffset, GLintptr destinationOffset,
                  GLsizeiptr size);
  void DeleteBuffer(GLuint* name);
  // The device's built-in-matrix upload mask that index-buffer binds mark (the GLApi's own word
  // until the device attaches its own).
  void SetMatrixDirtyBits(uint32_t* bits) { matrixDirtyBits_ = bits != nullptr ? bits : &ownMatrixDirtyBits_; }
  uint32_t& MatrixDirtyBits() { return *matrixDirtyBits_; }

  // Vertex input: kinds 0 float, 1 normalised, 2 integer, 3 double.
  void SetVertexAttribute(int32_t index, GLuint buffer, int32_t kind, int32_t componentCount, int32_t componentType,
                          GLsizei stride, uintptr_t offset);
  void DisableVertexAttribute(int32_t index);
  GLObjectPair GenVertexArray();
  bool IsVertexArray(GLObjectPair pair);
  GLObjectPair GetBoundVertexArray() const { return vertexArray_; }

  // Framebuffers and renderbuffers.
  GLObjectPair GenFramebuffer();
  // The context goes and its framebuffers with it: they no longer count as live.
  void ForgetFramebuffersOf(GLContextHandle owner);
  void BindFramebuffer(int32_t index, GLuint name, GLContextHandle owner) { BindFramebuffer(index, {name, owner}); }
  void DeleteFramebuffer(GLObjectPair* pair, GLObjectPair replacement);
  // The description of an incomplete framebuffer goes to the log.
  bool CheckFramebuffer(GLObjectPair pair, bool describe);
  GLFramebufferBits GetFramebufferBits();
  GLuint CreateRenderbuffer(int32_t samples, int32_t row, int32_t width, int32_t height);
  void DeleteRenderbuffer(GLuint* name);
  void SetDrawBuffers(int32_t count, const GLenum* buffers);
  // Copy flags: 1 colour, 2 depth, 4 stencil. Read buffer 1 leaves the read buffer alone.
  void BlitFramebuffer(GLObjectPair source, int32_t readBufferIndex, GLObjectPair destination,
                       GLObjectPair intermediate, const RectInt& sourceRect, const RectInt& destinationRect,
                       int32_t copyFlags);
  void BlitFramebufferSize(GLObjectPair source, int32_t readBufferIndex, GLObjectPair destination, int32_t width,
                           int32_t height, int32_t copyFlags);

  // Shaders and programs: stages 0 vertex, 1 and 2 tessellation, 3 geometry, 4 fragment, 5 compute.
  GLuint CreateShader(int32_t stage, const char* source);
  void DeleteShader(GLuint* shader);
  GLuint CreateProgram(GLuint shader0, GLuint shader1, GLuint shader2, GLuint shader3, GLuint shader4);
  GLuint CreateProgramWithShader(GLuint shader);
  GLuint CreateProgramObject();
  void LinkProgram(GLuint program);
  // A failure deletes the object (the caller's name becomes deleted) and answers false.
  bool CheckShaderCompiled(GLuint* shader);
  bool CheckProgramLinked(GLuint* program);
  void DeleteProgram(GLuint* program);

  // Object labels; nothing unless the driver has debug labels.
  void SetObjectLabel(int32_t kind, GLuint name, GLsizei length, const char* label);
  void GetObjectLabel(int32_t kind, GLuint name, GLsizei bufferSize, GLsizei* length, char* label);

  // The owned objects (the working copies: every look-up goes through these).
  GLTranslationTables* translation = nullptr;
  GLDebugMarker* debugMarker = nullptr;

 private:
  GLenum DrawMode(int32_t topology) const;
  GLenum TextureTarget(int32_t kind) const;
  // Binds the texture on the active unit and remembers what the unit held, for RestoreUnitTexture.
  GLenum BindForOperation(GLuint name, int32_t kind);
  void RestoreUnitTexture();
  void BindIndexedBuffer(int firstSlot, int32_t count, GLenum target, int32_t index, GLuint name);
  int32_t BufferSlot(int32_t slot) const;
  void UnbindAfterUpdate(int32_t slot);
  void LogShaderFailure(GLuint shader, GLint logLength);
  void SetCapability(int32_t capability, bool on);
  void ResetStateSteps(const GLObjectPair* defaultFramebuffer, const GLObjectPair* defaultVertexArray);

  GLTranslationTables* ownedTranslation_ = nullptr;
  GLDebugMarker* ownedDebugMarker_ = nullptr;
  GLuint currentProgram_ = 0;
  bool programUsesPatches_ = false;
  GLObjectPair framebuffers_[2] = {{0, kUnknownGLOwner}, {0, kUnknownGLOwner}};
  GLuint buffers_[kGLBufferSlotCount] = {};
  GLObjectPair vertexArray_ = {0, kUnknownGLOwner};
  GLVertexAttributeRecord attributes_[kGLMaxVertexAttributes] = {};
  GLObjectPair defaultVertexArray_ = {0, kUnknownGLOwner};
  uint32_t enabledAttributes_ = 0;
  std::set<GLuint> liveTextures_, liveBuffers_, livePrograms_;
  std::set<std::pair<GLuint, GLContextHandle>> liveFramebuffers_;
  int32_t cullMode_ = 0;
  GLenum cullFace_ = 0;  // the face last sent: switching culling off and on again sends it once
  int32_t patchVertices_ = 0;
  const GLStencilRecord* stencilRecord_ = nullptr;
  int32_t stencilReference_ = 0;
  uint32_t enabledCapabilities_ = 0;
  bool wireframe_ = false;
  int32_t activeTextureUnit_ = 0;
  GLuint textures_[kGLMaxCachedTextureUnits] = {};
  int32_t textureKinds_[kGLMaxCachedTextureUnits];
  GLuint samplers_[kGLMaxCachedTextureUnits] = {};
  GLuint savedTexture_ = 0;
  int32_t savedTextureKind_ = kGLTexture2D;
  uint32_t ownMatrixDirtyBits_ = 0;
  uint32_t* matrixDirtyBits_ = &ownMatrixDirtyBits_;
  GLContextHandle contextHandle_ = kNoGLContext;
  std::thread::id owningThread_;
  bool cacheValid_ = false;

  GLEntryPointResolver resolver_;
  GLContextHandle (*currentContextQuery_)();
  GraphicsCapabilities* capabilities_;
  GLCapabilities* glCapabilities_;
};

// The draw buffers of a render-target set: the attachment of each colour surface, none for
// surfaces without storage, and none at all (where the driver needs it) without colour surfaces.
void SetDrawBuffersForTargets(GLApi& api, const RenderTargetSetup& targets);

// Makes the program current (when it is not) with its patch size, and marks the built-in matrices
// for upload at the next draw.
void SetDeviceProgram(GLApi& api, GLuint program, bool usesPatches, int32_t patchVertices);

// The active GLApi (the one the back-end's code reaches OpenGL through); null before any.
GLApi* GetActiveGLApi();
void SetActiveGLApi(GLApi* api);
// Whether a format row holds integer texels, by the active GLApi's tables (false without one).
bool IsIntegerFormatRow(int32_t row);

// Drains the driver's error queue, reporting each error with the source line (and the context text
// first when given); after eleven reports it logs that it stops and leaves the rest queued. True when
// no error was seen (or the table has no error query).
bool CheckGLErrors(GLApi& api, const char* context, const char* file, int32_t line);
#define ENGINE_CHECK_GL_ERRORS(api, context) CheckGLErrors((api), (context), __FILE__, __LINE__)
