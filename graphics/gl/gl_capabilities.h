// The OpenGL section of the graphics capabilities as the back-end reaches it (one process-wide
// pointer into the shared record), the context levels, and the hook through which the GLApi's
// initialisation runs the capability set-up.
#pragma once

#include <cstdint>

#include "graphics/device/gl_capability_area.h"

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
constexpr bool IsES3GLLevel(int32_t level) { return level >= kGLLevelES3 && level <= kGLLevelES32; }
constexpr bool IsESGLLevel(int32_t level) { return level >= kGLLevelES2 && level <= kGLLevelES32; }


// The process-wide section: the OpenGL area of the process-wide graphics capabilities.
GLCapabilities* GetGLCapabilities();
// Tests replace the OpenGL section here between cases; `game` fills it once when the device starts.
void ResetGLCapabilities();

// The capability set-up the GLApi's initialisation runs: the first step settles the level (it may
// lower the requested one) and fills the records, the second settles what needs the context's own
// initialisation (the render-texture formats). The default is the back-end's set-up; the fixed one
// keeps the requested level and leaves the records as the caller filled them.
struct GLCapabilitySetup {
  int32_t (*setUp)(GLApi& api, GraphicsCapabilities& capabilities, GLCapabilities& glCapabilities, int32_t level);
  void (*finish)(GLApi& api, GraphicsCapabilities& capabilities, GLCapabilities& glCapabilities);
};
const GLCapabilitySetup& GetGLCapabilitySetup();
// Null restores the default.
void SetGLCapabilitySetup(const GLCapabilitySetup* setup);
const GLCapabilitySetup& GetFixedGLCapabilitySetup();
