/*
 * Gives access to the OpenGL section inside the process-wide graphics capabilities and holds the
 * process-wide choice of capability set-up. That choice starts as the back-end's pair of steps. A
 * replacement is kept by address and not copied, so it must outlive its use; null brings the
 * back-end's pair back.
 */
#include "graphics/gl/gl_capabilities.h"

#include "graphics/device/graphics_capabilities.h"
#include "graphics/gl/gl_capability_setup.h"

namespace {

int32_t KeepRequestedLevel(GLApi&, GraphicsCapabilities&, GLCapabilities&, int32_t level) { return level; }
void NoSecondStep(GLApi&, GraphicsCapabilities&, GLCapabilities&) {}

const GLCapabilitySetup kFixedSetup = {KeepRequestedLevel, NoSecondStep};
const GLCapabilitySetup kBackendSetup = {SetUpGLCapabilities, ProbeGLRenderTextureFormats};
const GLCapabilitySetup* gSetup = &kBackendSetup;

}  // namespace

GLCapabilities* GetGLCapabilities() { return &GetGraphicsCapabilities()->gl; }

void ResetGLCapabilities() { *GetGLCapabilities() = GLCapabilities{}; }

const GLCapabilitySetup& GetGLCapabilitySetup() { return *gSetup; }

// Tests replace the capability set-up here; `game` uses the default.
void SetGLCapabilitySetup(const GLCapabilitySetup* setup) { gSetup = setup != nullptr ? setup : &kBackendSetup; }

const GLCapabilitySetup& GetFixedGLCapabilitySetup() { return kFixedSetup; }
