// GLCapabilities: the OpenGL section of the graphics capabilities, read by the whole back-end
// through one process-wide pointer. The capability set-up fills it once per device creation; a field
// it does not write stays zero (false). The fields here are those the function table, the translation
// tables and the state cache read, in the record's order.
#pragma once

#include <cstdint>

class GLApi;
class GraphicsCapabilities;

// Context levels: 1 ES 2.0, 2 ES 3.0, 3 and 4 ES 3.1 or later, 5 GL 3.0 to 3.2, 6 GL 3.3, 7 to 12
// GL 4.0 to 4.5.
constexpr int32_t kGLLevelES2 = 1;
constexpr int32_t kGLLevelES3 = 2;
constexpr int32_t kGLLevelES31 = 3;
constexpr int32_t kGLLevelES32 = 4;
constexpr int32_t kGLLevelFirstDesktop = 5;
constexpr int32_t kGLLevelCore45 = 12;
constexpr bool IsDesktopGLLevel(int32_t level) { return level >= kGLLevelFirstDesktop && level <= kGLLevelCore45; }

struct GLCapabilities {
  int32_t glLevel;
  uint8_t glIgnoreExtensions;
  int32_t glMaxVertexAttribs;  // at most 15
  int32_t glUniformBufferBindings;
  int32_t glTransformFeedbackBuffers;
  int32_t glShaderStorageBindings;
  int32_t glAtomicCounterBindings;
  uint8_t glHasFramebufferSrgb;
  uint8_t glHasUniformBuffers;
  uint8_t glHasKhrDebug;
  uint8_t glHasDebugLabels;
  uint8_t glHasSeparateReadDrawFramebuffers;
  uint8_t glHasDepth24;
  int32_t glBgraSupport;  // 0 none, 1 BGRA uploads, 2 also red-channel alpha
  uint8_t glHasTextureStorage;
  uint8_t glHasSeamlessCubeMaps;
  uint8_t glHasSamplerObjects;
  uint8_t glHasCopyBuffer;
  uint8_t glHasVertexArrayObjects;
  uint8_t glHasDrawIndirect;
  uint8_t glHasBaseVertex;
  uint8_t glHasPackedDepthStencil;
  uint8_t glNoStorageForEtc;
  uint8_t glNoStorageForS3tc;
  uint8_t glHasPolygonMode;
  uint8_t glHasClearDepthf;
  uint8_t glUseNonlinearDepth16;
  // Set by no step of the set-up: puts the array-rebinding wrapper in the buffer-binding member.
  uint8_t glRebindArrayBufferAfterIndexBind;
  // General features the shared capability record does not carry; the OpenGL set-up keeps them
  // here for the back-end.
  uint8_t hasTransformFeedback;
  uint8_t hasMultisampledRenderTargets;
  uint8_t hasSrgbTextures;
};

// The process-wide section (zeroed at start).
GLCapabilities* GetGLCapabilities();
void ResetGLCapabilities();

// The capability set-up the GLApi's initialisation runs: the first step settles the level (it may
// lower the requested one) and fills the records, the second sets state that depends on them. Until
// the set-up is installed the default keeps the requested level and leaves the records as they are.
struct GLCapabilitySetup {
  int32_t (*setUp)(GLApi& api, GraphicsCapabilities& capabilities, GLCapabilities& glCapabilities, int32_t level);
  void (*finish)(GLApi& api, GraphicsCapabilities& capabilities, GLCapabilities& glCapabilities);
};
const GLCapabilitySetup& GetGLCapabilitySetup();
// Null restores the default.
void SetGLCapabilitySetup(const GLCapabilitySetup* setup);
