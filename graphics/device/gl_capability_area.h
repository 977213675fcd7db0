// GLCapabilities: the OpenGL section of the graphics capabilities (from glLevel on), filled by the
// OpenGL back-end's capability set-up once per device creation and read by the whole back-end. The
// record's reset zeroes it; a field the set-up does not write stays zero (false). Fields are in the
// record's order.
#pragma once

#include <cstdint>

constexpr int kGLMaxShaderVariants = 10;
constexpr int kGLRendererMarkerCount = 7;
constexpr int kGLRandomWriteFormatCount = 23;

struct GLCapabilities {
  int32_t glLevel;
  uint8_t glIgnoreExtensions;
  int32_t glMaxVertexAttribs;  // at most 15
  int32_t glMaxSamples;        // 1 when multisampling is off
  uint8_t glHasVertexTextureFetch;
  int32_t glUniformBufferBindings;  // at most 64
  int32_t glTransformFeedbackBuffers;
  int32_t glShaderStorageBindings;  // at most 24
  int32_t glAtomicCounterBindings;  // at most 8
  int32_t glMaxUniformBlockSize;
  int32_t glMaxVertexUniformComponents;
  int32_t glEsVersionFromString;
  int32_t glShaderVariants[kGLMaxShaderVariants];
  int32_t glShaderVariantCount;
  int32_t glBackBufferFormatCode;
  int32_t glDefaultBufferSlot;
  uint8_t glRendererMarkers[kGLRendererMarkerCount];
  uint8_t glVendorMarker;
  uint8_t glEs2RendererMarker;
  uint8_t glHasSrgbDecode;
  uint8_t glHasFramebufferSrgb;
  uint8_t glBinaryCacheEnabled;
  uint8_t glRetrievableProgramBinaries;
  uint8_t glHasGeometryShaders;
  uint8_t hasTessellation;
  uint8_t glHasUniformBuffers;
  uint8_t glHasKhrDebug;
  uint8_t glHasDebugLabels;
  uint8_t glHasFramebufferBlit;
  uint8_t glHasSeparateReadDrawFramebuffers;
  uint32_t glFramebufferTarget;  // where render textures are attached
  uint8_t glHasScaledResolve;
  uint8_t glSetsDrawBuffers;
  uint8_t glNeedsDrawBufferNone;
  uint8_t glHasDepth24;
  int32_t glBgraSupport;  // 0 none, 1 BGRA uploads, 2 also red-channel alpha
  uint8_t glHasTextureStorage;
  uint8_t glHasTextureBaseLevel;
  uint8_t glHasCopyImage;
  uint8_t glHasSeamlessCubeMaps;
  uint8_t glHasSamplerObjects;
  uint8_t glExplicitMappedFlush;
  uint8_t glHasCopyBuffer;
  uint8_t glHasVertexArrayObjects;
  uint8_t glHasDrawIndirect;
  uint8_t glHasBaseVertex;
  uint8_t glHasPackedDepthStencil;
  uint8_t glHasSyncObjects;
  uint8_t glFragmentHighPrecision;
  uint8_t glNoStorageForEtc;
  uint8_t glNoStorageForS3tc;
  uint8_t glNoSeparateStencilBuffer;
  uint8_t glBindBuffersByKind;
  uint8_t glHasPolygonMode;
  uint8_t glHasClearDepthf;
  uint8_t glUseImplementationReadFormat;
  uint8_t glUseNonlinearDepth16;
  uint8_t glHasCoverageSampling;
  int32_t glMajorVersion;
  int32_t glMinorVersion;
  // Set by no step of the set-up; each switches on a driver work-around:
  uint8_t glRebindArrayBufferAfterIndexBind;  // the array-rebinding wrapper in the buffer-binding member
  uint8_t glAllocateAllMips;                  // allocation keeps every asked-for level
  uint8_t glUnbindAfterBufferUpdate;          // buffer updates leave their slot bound to 0
  // General features the shared part of the record does not carry; the OpenGL set-up keeps them
  // here for the back-end.
  uint8_t hasMipLevelLimit;
  uint8_t hasMultisampledRenderTargets;
  uint8_t hasMultisampleRenderToTexture;
  uint8_t hasNpotTextures;  // 2 full, 1 limited
  uint8_t hasNpotRenderTextures;
  uint8_t hasSrgbTextures;
  uint8_t hasDepthRenderTexture;
  uint8_t canSampleDepthStencil;
  uint8_t hasShadowMapRenderTexture;
  uint8_t isMobileGpuVendor;
  uint8_t isVendor104A;
  uint8_t hasTransformFeedback;
  uint8_t srgbWriteAffectsBlit;
  uint8_t supportsRandomWriteFormat[kGLRandomWriteFormatCount];
  uint32_t programTypes;  // bit n: the OpenGL program object serves program type n (2 to 8)
  // The render-target binder's choices, set by the device's initialisation.
  uint8_t glRenderToMipLevels;        // levels other than 0 can be attached
  uint8_t glHasInvalidateFramebuffer;
  uint8_t glInvalidateOnLoad;         // targets whose contents are not needed are invalidated
  uint8_t glClearOnLoad;              // ... or cleared
  // Choices of the frame and draw operations, set by the capability set-up.
  uint8_t glUseMappedDynamicBuffers;         // dynamic geometry goes through a mapped ring
  uint8_t glEnableProgramPointSizeForPoints; // point draws switch the program's point size on
  uint8_t glLinearTargetsDisableSrgb;        // linear targets switch sRGB writes off
  uint8_t glHasNonCoherentBlendEquations;    // advanced blending needs a barrier between draws
  uint8_t glHasMultisampledTextures;         // multisampled texture storage exists
  // Set by no step of the set-up: the end of a frame clears the process-wide per-frame flag, and
  // the present clears the back buffer's alpha first.
  uint8_t glResetFrameFlag;
  uint8_t glClearAlphaBeforePresent;
  // Also set by no step: a fragment stage that failed is compiled once more with its extension
  // directives rewritten, and the first texture upload of the process waits for the GPU.
  uint8_t glRetryFragmentCompile;
  uint8_t glFinishBeforeFirstUpload;
};
