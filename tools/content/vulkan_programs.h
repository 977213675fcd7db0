// The Vulkan programs of the engine's shaders: GLSL 450 stages of tools/content/vulkan_shaders/,
// compiled to SPIR-V at build time, compact-encoded into the Vulkan stage blob and carried as the
// code of the engine's program blob, whose records give each constant buffer and texture its
// binding word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/pipeline/shaders/gpu_program_blob.h"

// The stage blob of the given stages (vertex, fragment, ...; empty: absent), each compact-encoded.
// False when a stage is no SPIR-V the encoder takes.
bool MakeVulkanStageBlob(const std::vector<std::vector<uint32_t>>& stages, std::vector<uint8_t>& out);
// The SPIR-V of one compiled stage of vulkan_shaders/ (e.g. "sample_lit.vert"); false when it cannot
// be read.
bool ReadVulkanStage(const char* name, std::vector<uint32_t>& words);

// The engine's program blob of a Vulkan program: type kProgramTypeVulkan, the stage blob as code,
// the vertex channels, the constant buffers (the first of contents.buffers is the loose one) and
// the bindings as given. False when a stage cannot be had. damagedFragment: the fragment stage's
// compact code is made undecodable (the broken program of the bad-content scenes).
bool MakeVulkanProgramBlob(const char* vertexStage, const char* fragmentStage, GpuProgramBlobContents contents,
                           std::vector<uint8_t>& out, bool damagedFragment = false);

// The Vulkan programs of the sample lit shader (the per-draw matrices, then the main and ambient
// light in set 0, the texture in set 1), the engine's default shader (matrix and colour) and its
// immediate-drawing shader (matrix and vertex colours). Vertex inputs sit at their channel numbers.
bool MakeSampleLitVulkanBlob(std::vector<uint8_t>& out);
// The sample lit program with its fragment stage's compact code damaged.
bool MakeBrokenSampleLitVulkanBlob(std::vector<uint8_t>& out);
bool MakeEngineDefaultVulkanBlob(std::vector<uint8_t>& out);
bool MakeVertexColorVulkanBlob(std::vector<uint8_t>& out);
// The screen-space programs (the draw matrix in set 0, the texture in set 1; positions, colours and
// the first UV set in): the screen texture times the vertex colour, and the built-in font's, whose
// colour takes the atlas's alpha.
bool MakeScreenTextureVulkanBlob(std::vector<uint8_t>& out);
bool MakeFontVulkanBlob(std::vector<uint8_t>& out);
// The GUI's programs: as the two above, with the clip matrix beside the draw's matrices in set 0 and
// the GUI clip texture after the texture in set 1, which cuts the fragment's alpha.
bool MakeGuiTextureVulkanBlob(std::vector<uint8_t>& out);
bool MakeGuiTextVulkanBlob(std::vector<uint8_t>& out);
// The unlit textured program (the draw matrix in set 0, the texture in set 1; positions and the
// first UV set in): the texture as it is.
bool MakeUnlitTextureVulkanBlob(std::vector<uint8_t>& out);
// The terrain's splat and base-map programs (the per-draw matrices in set 0 at binding 0, the main
// light, the ambient harmonics, the view position and the layers' values at binding 1, the
// textures in set 1: the control texture, the four layers, their four normal maps; or the base
// map and the grey surface map). Vertex inputs: position, normal, the first UV set.
bool MakeTerrainSplatVulkanBlob(std::vector<uint8_t>& out);
bool MakeTerrainBaseMapVulkanBlob(std::vector<uint8_t>& out);
// The base-map shaders' GI input pass: the draw matrix in set 0 at binding 0, the base map's
// scale-offset and the pass request at binding 1 (both stages), the base map in set 1; position
// and the first UV set in.
bool MakeTerrainGiInputVulkanBlob(std::vector<uint8_t>& out);
// The screen-space program's stages with the texture bound under the property sampler (the
// flare's and the particles' texture times the vertex colour), and the sample halo's (the vertex
// colour falling off from the quad's centre, no texture).
bool MakeTextureTimesColorVulkanBlob(const char* sampler, std::vector<uint8_t>& out);
bool MakeSampleHaloVulkanBlob(std::vector<uint8_t>& out);
// The sample impostor's program: the card corners stood up from the instance, the picked view's
// colour (the draw matrix in set 0 binding 0, the impostor values in binding 1, both vertex-read).
bool MakeSampleImpostorVulkanBlob(std::vector<uint8_t>& out);
// The sample sky's program: positions through the draw matrix, one colour.
bool MakeSampleSkyVulkanBlob(std::vector<uint8_t>& out);
// The sample lit shader's passes of the deferred paths and its extra-light pass, in the order
// G-buffer, pre-pass base, pre-pass final, extra light (the draw matrices in set 0, their light
// values beside them, their textures in set 1).
bool MakeSampleLitPathVulkanBlobs(std::vector<std::vector<uint8_t>>& out);
// The programs of the path shaders: the deferred light and final passes, the pre-pass lighting
// (the buffer multiplied, and the HDR one added to), the reflections' probe and composite passes,
// the light-volume stencil mark and the depth-normals copy. Each light pass reads the light's
// values in set 0 and the depth, falloff and spot textures before its own in set 1.
bool MakeDeferredLightVulkanBlob(std::vector<uint8_t>& out);
bool MakeDeferredFinalVulkanBlob(std::vector<uint8_t>& out);
bool MakePrePassLightVulkanBlob(std::vector<uint8_t>& out);
bool MakePrePassLightHdrVulkanBlob(std::vector<uint8_t>& out);
bool MakeReflectionsProbeVulkanBlob(std::vector<uint8_t>& out);
bool MakeReflectionsCompositeVulkanBlob(std::vector<uint8_t>& out);
bool MakeStencilMarkVulkanBlob(std::vector<uint8_t>& out);
bool MakeDepthNormalsVulkanBlob(std::vector<uint8_t>& out);
// The terrain's height-grey pass: the terrain vertex stage, the height range at binding 1.
bool MakeTerrainHeightGreyVulkanBlob(std::vector<uint8_t>& out);
// The tree shaders' programs: the billboard batch (the atlas camera's right axis at binding 1,
// vertex-read, the atlas in set 1; position, colour and the first two UV sets in) and the billboard
// pass (the unlit textured vertex stage, the tint at binding 1, _MainTex in set 1).
bool MakeTreeBillboardBatchVulkanBlob(std::vector<uint8_t>& out);
bool MakeTreeBillboardPassVulkanBlob(std::vector<uint8_t>& out);
// The sample trees' box program (the lit vertex stage, _MainTex in set 1) and card program (the
// sample impostor's vertex stage with a leaf-green fragment).
bool MakeSampleTreeBoxVulkanBlob(std::vector<uint8_t>& out);
bool MakeSampleTreeCardVulkanBlob(std::vector<uint8_t>& out);
// The ground-cover programs of kind 0 (billboard), 1 (mesh) and 2 (grass), and the fallback's (any
// other kind): the per-draw matrices at binding 0, the light and the renderer's values at binding 1
// (both stages), the kind atlas in set 1; position, normal, colour and the first two UV sets in,
// the billboards' corner in the tangent channel.
bool MakeDetailVulkanBlob(int32_t kind, std::vector<uint8_t>& out);
// The built-in image effect's program: one minus the source texel, opaque (the unlit textured
// vertex stage, _MainTex in set 1).
bool MakeImageInvertVulkanBlob(std::vector<uint8_t>& out);
// The cube-map pass programs (kind 0 the down-sampler, 1 the copy, 2 the blend): the face quad and
// its direction in, the pass's values at binding 1, the cube maps in set 1.
bool MakeCubePassVulkanBlob(int32_t kind, std::vector<uint8_t>& out);
// The GI debug view's preview (the texture decoded, ranged and taken to gamma space) and chart
// overlay (the second UV set placed by the overlay's scale-offset, in _Color) programs.
bool MakeGiPreviewVulkanBlob(std::vector<uint8_t>& out);
bool MakeGiChartOverlayVulkanBlob(std::vector<uint8_t>& out);
// The sample lit shader's programs under GI: the main-light program with the realtime lightmap's
// light (its scale-offset at binding 2, vertex-read; _MainTex and _DynamicLightmap in set 1) and the
// GI input pass (the placement, the emission colour and the pass request at binding 1, both stages).
bool MakeSampleLitGiVulkanBlob(std::vector<uint8_t>& out);
// The same for the GI scene's cube B, whose GI light is its cube map (kSampleLitGiCubeProgram).
bool MakeSampleLitGiCubeVulkanBlob(std::vector<uint8_t>& out);
bool MakeSampleLitGiInputVulkanBlob(std::vector<uint8_t>& out);
