// The OpenGL capability set-up: right after the entry points are loaded it settles the level the
// device really runs at, reads the driver's strings and limits and fills the shared capability
// record and its OpenGL section; after the context's own initialisation the render-texture formats
// are settled by attaching each to a framebuffer.
#pragma once

#include <cstdint>

class GLApi;
class GraphicsCapabilities;
struct GLCapabilities;

// Returns the effective level (never above the requested one).
int32_t SetUpGLCapabilities(GLApi& api, GraphicsCapabilities& capabilities, GLCapabilities& gl, int32_t level);
void ProbeGLRenderTextureFormats(GLApi& api, GraphicsCapabilities& capabilities, GLCapabilities& gl);

// The level a context reporting major.minor runs at when requested is asked for.
int32_t SettleGLContextLevel(int32_t requested, int32_t major, int32_t minor);
// Whether a render-texture format attaches to a framebuffer as a complete colour attachment.
bool ProbeGLRenderTextureFormat(GLApi& api, int32_t format);

// Where the set-up looks for the primary display card (the kernel's DRM folder by default).
void SetGLDisplayDeviceFolder(const char* folder);
