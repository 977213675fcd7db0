// The engine's own built-in shaders, written by the content tool into the built-in resources file:
// the default shader every material without a usable shader falls back on, the immediate-drawing
// shader whose eight passes draw clears as quads (pass n writes colour, depth and stencil as the
// clear flags n ask), and the screen-texture shader that draws textures into screen rectangles. Their
// programs are our GLSL texts, one combined program per pass carried in the engine's program blob
// layout, in a program block for the OpenGL platform, beside a block of Vulkan programs and the
// Direct3D 11 and Direct3D 9 blocks of their vertex and pixel programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/content/engine_program.h"

class ObjectFileWriter;

// The stored kind of a texture property of a shader description.
constexpr int32_t kTextureProperty = 4;
// A colour property, and its flag of a value given as a colour.
constexpr int32_t kColorProperty = 0;
// A float property.
constexpr int32_t kFloatProperty = 2;
constexpr uint32_t kColorValueFlag = 0x20;

// True when name is one of the engine's shaders; then stores it as the object of local id localId.
bool IsEngineShaderName(const char* name);
bool StoreEngineShader(const char* name, int64_t localId, ObjectFileWriter& writer);
// The built-in shaders of the deferred paths (path_shader_programs.h): deferred shading (light pass
// 0, final pass 1), reflections, pre-pass lighting, the light-volume stencil mark and the
// depth-normals shader, GLSL and Vulkan. Store gives false for a name not among them.
bool IsPathShaderName(const char* name);
bool StorePathShader(const char* name, int64_t localId, ObjectFileWriter& writer);
// A shader of our own with one main-light pass on programText (a combined GLSL program reading
// the positions, normals and first UV set) and one texture property, _MainTex; depth test
// less-equal with depth writes, back faces culled. Beside it the passes of the deferred paths: a
// G-buffer pass (light mode 10) and light pre-pass base and final passes (modes 6 and 7).
// brokenVulkanCode: the Vulkan block's fragment code is damaged (the broken program of bad content).
// giInputPass: the main pass reads the second UV set too, the shader has a colour property
// _EmissionColor (black by default) and a fifth pass, the GI input pass (light mode "GiInput") on
// kSampleLitGiInputProgram, which draws both sides without depth.
// giCubeMap (with giInputPass): the main pass's Vulkan program reads the GI cube map in place of the
// realtime lightmap, as programText does (its Direct3D programs still read the lightmap).
bool StoreLitShader(const char* name, const char* programText, int64_t localId, ObjectFileWriter& writer,
                    bool brokenVulkanCode = false, bool giInputPass = false, bool giCubeMap = false);
// A screen-space shader of one pass on programText (positions, colours and the first UV set in):
// _MainTex, depth always without writes, no culling, blended by the fragment's alpha. The GLSL block,
// the Vulkan block makeVulkan makes and the Direct3D 11 and 9 blocks of direct3D: the screen-texture
// shader and the built-in font's.
bool StoreScreenSpaceShader(const char* name, const char* programText, bool (*makeVulkan)(std::vector<uint8_t>&),
                            EngineProgram direct3D, int64_t localId, ObjectFileWriter& writer);
// Our sky shader: six passes, one per face of the sky's cube, each drawing kSampleSkyColor with a
// depth test less-equal and no depth writes (a GLSL block only).
bool StoreSkyShader(const char* name, int64_t localId, ObjectFileWriter& writer);
// A shader of one pass drawing geometry in its vertex colours (positions and colours in): depth test
// less-equal with depth writes, no culling, so that camera-facing strips show whichever way they
// wind (GLSL, Vulkan and Direct3D 11 and 9 blocks).
bool StoreVertexColorShader(const char* name, int64_t localId, ObjectFileWriter& writer);

// The impostor card shader: one pass on programText reading the card vertex (instance position,
// corner, and the instance's scales and view angle in the second UV set, four values), depth test
// less-equal with depth writes and no culling, so that a card shows whichever way it faces the
// camera (a GLSL block, a Vulkan block when makeVulkan makes one, and the Direct3D 11 and 9 blocks
// of the direct3D program, whose fragment colour matches programText's). With switchProperty it
// declares a float property of that name, 0 (off) by default.
bool StoreImpostorShader(const char* name, const char* programText, int64_t localId, ObjectFileWriter& writer,
                         const char* switchProperty, bool (*makeVulkan)(std::vector<uint8_t>&),
                         EngineProgram direct3D);

// A shader of one pass on programText (positions, colours and the first UV set in) whose fragments
// are added to the target, depth-tested without depth writes and without culling: the sample's
// flare and halo shaders. With mainTexture the shader declares the _MainTex property, so that a
// material's texture binds to the program's sampler of that name (the flares bind theirs
// themselves). A Vulkan block holds vulkanBlob when one is given, and with direct3DTexture the
// Direct3D blocks hold direct3DProgram (the texture-times-colour program unless another is named),
// a textured one's texture under that property (else GLSL only).
bool StoreAdditiveGlowShader(const char* name, const char* programText, int64_t localId, ObjectFileWriter& writer,
                             bool mainTexture = false, const std::vector<uint8_t>* vulkanBlob = nullptr,
                             const char* direct3DTexture = nullptr,
                             EngineProgram direct3DProgram = EngineProgram::kScreenTexture);
// The vertex stage of such a shader's program: positions through the draw matrix, the colour and the
// first UV set passed on (v_Color, v_TexCoord).
constexpr const char* kGlowVertexStage =
    "#version 330 core\n"
    "#ifdef VERTEX\n"
    "in vec3 in_Position;\n"
    "in vec4 in_Color;\n"
    "in vec2 in_TexCoord0;\n"
    "out vec4 v_Color;\n"
    "out vec2 v_TexCoord;\n"
    "uniform mat4 _DrawModelViewProjection;\n"
    "void main() {\n"
    "  gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0);\n"
    "  v_Color = in_Color;\n"
    "  v_TexCoord = in_TexCoord0;\n"
    "}\n"
    "#endif\n";
// A program for such a shader whose fragments are the texture of the sampler named sampler times the
// vertex colour (the flare's elements, the sparks' dots).
std::string TextureTimesColorProgram(const char* sampler);
// The particle materials' shader: such a shader on _MainTex times the vertex colour (the soft dot
// tinted by each particle's colour), with that program on every back-end.
bool StoreParticleGlowShader(const char* name, int64_t localId, ObjectFileWriter& writer);

// The sample sky's program: positions through the draw matrix, kSampleSkyColor (engine_program.h).
constexpr const char* kSampleSkyProgram =
    "#version 330 core\n"
    "#ifdef VERTEX\n"
    "in vec3 in_Position;\n"
    "uniform mat4 _DrawModelViewProjection;\n"
    "void main() { gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0); }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "out vec4 color;\n"
    "void main() { color = vec4(0.85, 0.55, 0.25, 1.0); }\n"
    "#endif\n";

// The unlit textured shader: _MainTex as it is on world-space geometry (positions and the first UV
// set in), depth test less-equal with depth writes, no culling; GLSL, Vulkan and Direct3D 11 blocks.
bool StoreUnlitTextureShader(const char* name, int64_t localId, ObjectFileWriter& writer);

// The three cube-map pass shaders (cube_pass_programs.h): one pass each, depth always without writes,
// no culling, no blending, positions and the first UV set (the cube direction) in; GLSL and Vulkan. Store
// gives false for a name not among them.
bool IsCubePassShaderName(const char* name);
bool StoreCubePassShader(const char* name, int64_t localId, ObjectFileWriter& writer);
// The copy blits' shader: _MainTex drawn as it is over the target (positions and the first UV set
// in), depth always without writes, no culling, no blending; a GLSL block and the screen-texture
// Vulkan block.
bool StoreCopyBlitShader(const char* name, int64_t localId, ObjectFileWriter& writer);
// The built-in image effect that scripts' cameras blit through: one pass like the copy's, writing
// 1 - rgb of the source texel with alpha 1 (GLSL, Vulkan and Direct3D 11 and 9 blocks).
constexpr const char* kImageInvertShaderName = "Engine/ImageInvert";
bool StoreImageInvertShader(const char* name, int64_t localId, ObjectFileWriter& writer);

// The built-in terrain shaders (terrain_shader_programs.h): each table's first pass (four splat
// layers by the control texture, lit), add pass (the same, added) and base map (lit), the fallback
// (the base-map program) and the height-grey test shader; GLSL and Vulkan. They name no dependencies:
// dependencies resolve through the built-in resource registry, which the sample data leaves empty,
// and the material set finds a table's add-pass and base-map shaders by their names. Store gives
// false for a name not among them.
bool IsTerrainShaderName(const char* name);
bool StoreTerrainShader(const char* name, int64_t localId, ObjectFileWriter& writer);

// The built-in tree shaders (tree_shader_programs.h): the billboard batch shader of the tree
// renderer (the 32-byte batch vertex: position, colour and two UV pairs in; the atlas texture
// _TreeAtlas, white by default) and the billboard pass shader that mesh-tree materials name as their
// billboard dependency (positions and the first UV set in, _MainTex); both depth-tested less-equal
// with depth writes and without culling; GLSL, Vulkan, Direct3D 11 and 9. Store gives false for a
// name not among them.
bool IsTreeShaderName(const char* name);
bool StoreTreeShader(const char* name, int64_t localId, ObjectFileWriter& writer);
// The built-in ground-cover shaders (detail_shader_programs.h): the billboard, mesh and grass kinds
// and their fallback, each one main-light pass depth-tested less-equal with depth writes and without
// culling, on the cover block vertex (billboards read the tangent channel too) with the kind atlas
// _DetailTexture, white by default; GLSL, Vulkan and Direct3D 11. Store gives false for a name not
// among them.
bool IsDetailShaderName(const char* name);
bool StoreDetailShader(const char* name, int64_t localId, ObjectFileWriter& writer);
// A shader of one pass on programText (positions, normals and the first UV set in) with the _MainTex
// property, depth-tested less-equal with depth writes, back faces culled, that names
// dependencyShader under dependencyKey (a GLSL block, the Vulkan block makeVulkan makes and the
// Direct3D 11 and 9 blocks of direct3D), and a shadow casters' pass on the same program: the
// sample's tree boxes, whose billboards the dependency draws. The dependency is looked up by name among the built-in resources
// (the shader lists no dependency objects). With switchProperty the shader declares a float property
// of that name, 0 (off) by default, which a material may store switched on.
bool StoreDependentMeshShader(const char* name, const char* programText, int64_t localId, ObjectFileWriter& writer,
                              const char* dependencyKey, const char* dependencyShader,
                              const char* switchProperty, bool (*makeVulkan)(std::vector<uint8_t>&),
                              EngineProgram direct3D);

// The GI debug view's built-in shaders (gi_debug_shader_programs.h): the texture preview (_MainTex,
// positions and the first UV set in), the wire colour (positions) and the chart overlay (positions
// and the second UV set); each depth-always without writes or culling, GLSL and Vulkan (the wire
// also Direct3D 11 and 9). Store gives
// false for a name not among them.
bool IsGiDebugShaderName(const char* name);
bool StoreGiDebugShader(const char* name, int64_t localId, ObjectFileWriter& writer);
