// The Direct3D 11 programs of the engine's shaders, assembled by our shader-model-4 writer: the
// default shader's (positions through the draw's model-view-projection, the _Color property as the
// colour), the vertex-colour one, the sample lit one (the texture lit by the ambient harmonics
// and the main light's Lambert term) and the screen-space texture and font ones. Each is a vertex
// and a pixel container, and each goes into a program blob of its own (vertex type 15, fragment
// type 17) for the shaders' Direct3D 11 block.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/content/engine_program.h"

struct D3D11ProgramPair {
  std::vector<uint8_t> vertex;  // shader containers
  std::vector<uint8_t> pixel;
};

D3D11ProgramPair MakeEngineDefaultD3D11Program();
D3D11ProgramPair MakeVertexColorD3D11Program();
D3D11ProgramPair MakeSampleLitD3D11Program();
// The sample lit shader under GI (the realtime lightmap's light added, its texels read by index) and
// its GI input pass.
D3D11ProgramPair MakeSampleLitGiD3D11Program();
D3D11ProgramPair MakeSampleLitGiInputD3D11Program();
// The sample lit shader's extra-light pass (one further pixel light, its attenuation as the forward
// path hands it over).
D3D11ProgramPair MakeSampleLitExtraLightD3D11Program();
// The GI debug view's preview (on the unlit textured vertex stage) and chart overlay (the default
// pixel stage).
D3D11ProgramPair MakeGiPreviewD3D11Program();
D3D11ProgramPair MakeGiChartOverlayD3D11Program();
// The cube-map passes (EngineProgram::kCubeDownsample, kCubeCopy or kCubeBlend), reading their cube
// maps at the level asked.
D3D11ProgramPair MakeCubePassD3D11Program(EngineProgram program);
// Screen-space quads: the texture times the vertex colour, and the font's vertex colour with its
// alpha by the atlas's (positions through the model-view-projection, colour and first set passed).
D3D11ProgramPair MakeScreenTextureD3D11Program();
D3D11ProgramPair MakeFontD3D11Program();
// The GUI's programs: as the screen-space texture (text false) and font (text true) ones, their
// alpha cut by the GUI clip texture at the position in the clip rectangle (the clip matrix over the
// draw's model-view).
D3D11ProgramPair MakeGuiD3D11Program(bool text);
// World-space geometry: the texture as it is (positions through the model-view-projection, the
// first set passed).
D3D11ProgramPair MakeUnlitTextureD3D11Program();
// The sample sky: positions through the model-view-projection, kSampleSkyColor out.
D3D11ProgramPair MakeSampleSkyD3D11Program();
// The sample halo: the vertex colour times its alpha, falling off from the quad's centre, alpha 0.
D3D11ProgramPair MakeSampleHaloD3D11Program();
// The impostor cards (sample impostors and sample tree cards): each corner stood up from the
// instance position, the view nearest the camera's angle read from the view array by an index
// computed in the program; the fragment colour made of the view (flat) as each GLSL program makes it.
D3D11ProgramPair MakeSampleImpostorD3D11Program(bool treeCard);
// On the unlit textured vertex stage: the image effect's one minus the texel (alpha 1), and the tree
// atlas pass's texel times the tint in cb0.
D3D11ProgramPair MakeImageInvertD3D11Program();
D3D11ProgramPair MakeTreeBillboardPassD3D11Program();
// On the lit vertex stage: the sample trees' boxes, the texel shaded by their fixed light.
D3D11ProgramPair MakeSampleTreeBoxD3D11Program();
// The tree billboard batch: the quads stood up from the feet, the atlas times the colour, cut below
// half alpha.
D3D11ProgramPair MakeTreeBillboardBatchD3D11Program();

// The ground-cover programs by the shape the cover renderer numbers (0 billboards stood up along
// the camera's axes, 1 meshes and 2 grass swaying in the wind, any other the fallback's vertex
// where it stands): faded out towards the fade distance; the atlas texel times the vertex colour
// (grass tinted by its sway), cut below half alpha, lit by the ambient and the main light; the
// fallback's vertex colour unlit. The table holds the shader's Direct3D 11 block.
D3D11ProgramPair MakeDetailD3D11Program(int32_t kind);
std::vector<uint8_t> MakeDetailD3D11ProgramTable(int32_t kind);

// The terrain material set's passes (EngineProgram::kTerrainSplat to kTerrainGiInput; an empty
// pair for any other): the splat, base-map and height-grey passes on the patch vertex, and the GI
// input pass with a vertex program of its own.
D3D11ProgramPair MakeTerrainD3D11Program(EngineProgram program);

// The sample lit shader's deferred-path passes (EngineProgram::kSampleLitGBuffer to
// kSampleLitPrePassFinal) on its lit vertex stage, and the deferred paths' own shaders' programs
// (kDeferredLight to kDepthNormals; an empty pair for any other). Their pixel stages read their
// buffers texel for texel at the pixel's own window position; the light passes rebuild the world
// point from the clip position the vertex stage passes on.
D3D11ProgramPair MakeSampleLitPathD3D11Program(EngineProgram program);
D3D11ProgramPair MakeDeferredPathD3D11Program(EngineProgram program);

// The program types of the two blobs.
constexpr uint32_t kD3D11VertexProgramType = 15;
constexpr uint32_t kD3D11FragmentProgramType = 17;

// The blob table of the block: entry 0 the vertex blob, entry 1 the fragment blob. The texture of
// the textured programs binds under the property texture (the flare's is "_FlareTexture"). A broken
// table's fragment container is cut short inside its program chunk, as a damaged file would hold it.
std::vector<uint8_t> MakeD3D11ProgramTable(EngineProgram program, const char* texture = "_MainTex",
                                           bool brokenPixel = false);
// The two blobs of that table, for a block of several passes' programs (pass p's at 2p and 2p + 1).
std::vector<std::vector<uint8_t>> MakeD3D11ProgramBlobs(EngineProgram program, const char* texture = "_MainTex",
                                                        bool brokenPixel = false);
