// The engine's own built-in shaders, written by the content tool into the built-in resources file:
// the default shader every material without a usable shader falls back on, and the immediate-drawing
// shader whose eight passes draw clears as quads (pass n writes colour, depth and stencil as the
// clear flags n ask). Their programs are our GLSL texts, one combined program per pass carried in
// the engine's program blob layout, in a program block for the OpenGL platform.
#pragma once

#include <cstdint>

class ObjectFileWriter;

// The stored kind of a texture property of a shader description.
constexpr int32_t kTextureProperty = 4;

// True when name is one of the engine's shaders; then stores it as the object of local id localId.
bool IsEngineShaderName(const char* name);
bool StoreEngineShader(const char* name, int64_t localId, ObjectFileWriter& writer);
// A shader of our own with one main-light pass on programText (a combined GLSL program reading
// the positions, normals and first UV set) and one texture property, _MainTex; depth test
// less-equal with depth writes, back faces culled.
bool StoreLitShader(const char* name, const char* programText, int64_t localId, ObjectFileWriter& writer);
