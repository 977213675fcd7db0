// The Direct3D 9 programs of the engine's shaders, assembled by our shader-model-2 writer: the same
// work as their GLSL programs, each a vertex and a pixel token stream, in a program blob of its own
// (vertex type 9, fragment type 11: shader model 2, which every Direct3D 9 device the engine takes
// runs) for the shaders' Direct3D 9 block. Every vertex program moves its output position by the
// pixel-centre constant the device keeps in vertex register 255, (-1 / width, 1 / height, 0, 0),
// scaled by w so that the shift is half a pixel after the divide: Direct3D 9 rasterises with pixel
// centres on whole coordinates, the other devices half a pixel in.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/content/engine_program.h"

struct D3D9ProgramPair {
  std::vector<uint8_t> vertex;  // token streams
  std::vector<uint8_t> pixel;
};

D3D9ProgramPair MakeD3D9Program(EngineProgram program);

// The blob table of the block: entry 0 the vertex blob, entry 1 the fragment blob; the textured
// programs' texture under the property texture.
std::vector<uint8_t> MakeD3D9ProgramTable(EngineProgram program, const char* texture = "_MainTex");
// The two blobs of that table, for a block of several passes' programs (pass p's at 2p and 2p + 1).
std::vector<std::vector<uint8_t>> MakeD3D9ProgramBlobs(EngineProgram program, const char* texture = "_MainTex");

// The ground-cover programs by the shape the cover renderer numbers (0 billboards stood up along
// the camera's axes, 1 meshes and 2 grass swaying in the wind, any other the fallback's vertex
// where it stands), as the Direct3D 11 ones compute them; the table holds the shader's Direct3D 9
// block.
D3D9ProgramPair MakeDetailD3D9Program(int32_t kind);
std::vector<uint8_t> MakeDetailD3D9ProgramTable(int32_t kind);
