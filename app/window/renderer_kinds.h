// The renderer kinds: which graphics interface a device drives. The window and the display manager
// choose how to switch screen modes by them; the device layer names its devices by them.
#pragma once

#include <cstdint>

// 8, 11 and 17 are the OpenGL family (level 1, levels 2 to 4, levels 5 to 12).
constexpr int32_t kRendererDirect3D9 = 1;
constexpr int32_t kRendererDirect3D11 = 2;
constexpr int32_t kRendererNull = 4;
constexpr int32_t kRendererOpenGLLegacy = 8;
constexpr int32_t kRendererOpenGLEmbedded = 11;
constexpr int32_t kRendererOpenGLCore = 17;
constexpr int32_t kRendererDirect3D12 = 18;
constexpr int32_t kRendererVulkan = 21;

// The OpenGL family.
inline bool IsOpenGLRendererKind(int32_t kind) {
  return kind == kRendererOpenGLLegacy || kind == kRendererOpenGLEmbedded || kind == kRendererOpenGLCore;
}
