// The names of the built-in shaders and materials' fixed texts, shared with the content tools that
// write the built-in resources file.
#pragma once

#include <cstdint>

// The shader every material without a usable shader falls back on (27 characters).
constexpr const char* kDefaultShaderName = "builtin/shaders/default-pass";
// The shader immediate drawing applies (21 characters).
constexpr const char* kImmediateDrawShaderName = "builtin/shaders/quads";
// The shaders of the two built-in materials (8 and 28 characters).
constexpr const char* kDefaultObjectShaderName = "Lit/Base";
constexpr const char* kBuiltinPassShaderName = "builtin/shaders/path-pass-copy";
// The unlit textured shader: _MainTex as it is on world-space geometry, depth-tested and written,
// both faces drawn (the headset's splash quad).
constexpr const char* kUnlitTextureShaderName = "Engine/Unlit-Texture";
// The built-in quad mesh: one unit square in the xy plane around the origin facing -z, texture
// coordinates (0, 0) at its lower left corner.
constexpr const char* kBuiltinQuadMeshName = "Meshes/Quad.mesh";
// The tag whose override a shader change removes (10 characters).
constexpr const char* kMaterialResetTagName = "RenderKind";
// Appended to the name of a material instanced for an owner.
constexpr const char* kMaterialInstanceSuffix = " (Owned)";
// The object bits of the built-in materials.
constexpr uint32_t kBuiltinMaterialObjectBits = 61;
