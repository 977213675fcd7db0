#include "graphics/gl/gl_capabilities.h"

namespace {

GLCapabilities gCapabilities{};

int32_t KeepRequestedLevel(GLApi&, GraphicsCapabilities&, GLCapabilities&, int32_t level) { return level; }
void NoSecondStep(GLApi&, GraphicsCapabilities&, GLCapabilities&) {}

const GLCapabilitySetup kAbsentSetup = {KeepRequestedLevel, NoSecondStep};
const GLCapabilitySetup* gSetup = &kAbsentSetup;

}  // namespace

GLCapabilities* GetGLCapabilities() { return &gCapabilities; }

void ResetGLCapabilities() { gCapabilities = GLCapabilities{}; }

const GLCapabilitySetup& GetGLCapabilitySetup() { return *gSetup; }

void SetGLCapabilitySetup(const GLCapabilitySetup* setup) { gSetup = setup != nullptr ? setup : &kAbsentSetup; }
