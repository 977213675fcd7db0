// The device-independent half of GPU programs: the program factory that creates the back-end's
// program object for a program type, the test that tells the shader loader which types the current
// device can use, the submission of a stream's texture binding list, and the small text helpers of
// the OpenGL program code. The value stream itself is written from a shader value sheet by the
// render pipeline's program parameters; the back-ends and the recording device reach it through the
// two hooks below.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "graphics/device/device_types.h"
#include "graphics/device/programs/command_patch.h"

// Program types.
constexpr int32_t kProgramTypeNone = 1;
constexpr int32_t kProgramTypeFirstOpenGL = 2;
constexpr int32_t kProgramTypeLastOpenGL = 8;
constexpr int32_t kProgramTypeVulkan = 25;
constexpr int32_t kProgramTypeCount = 26;

// The back-end program object of a type (each back-end fills the slot of its renderer kind).
using GpuProgramFactory = GpuProgramBindings* (*)(int32_t type, const DynamicArray<uint8_t, 4>& source, int32_t extra);
void SetGpuProgramFactory(int32_t rendererKind, GpuProgramFactory factory);

// The program object for a type on the back-end device, or null: a type the back-end does not serve,
// a back-end without a factory, types 1, 23 and 24, and (with a warning) any unknown type.
GpuProgramBindings* CreateGpuProgramForType(int32_t type, const DynamicArray<uint8_t, 4>& source, int32_t extra);
bool IsGpuProgramTypeSkipped(int32_t type);
// The one stage (1 vertex, 2 fragment) a program of the type runs in; 0 for a type that serves every
// stage of a pass (a combined program) or a stage not told apart here.
int32_t GetGpuProgramTypeStage(int32_t type);

// Binds a binding list (a count word, then count TextureBinding entries) for the stage; returns the
// address after it.
const uint8_t* SubmitProgramBindingList(const void* list, RenderDevice& device, int32_t stage);

// The suffix array uniforms carry in the names the OpenGL program code reads.
constexpr const char* kArrayUniformSuffix = "[0]";
bool IsArrayUniformName(const char* name, int32_t length, int32_t arraySize, bool* hasSuffix);
// Keywords of ExtractShaderBlocks are this prefix followed by the given text.
constexpr const char* kShaderBlockKeywordPrefix = "#block_";
// Appends every "<prefix><keyword> (...)" block of source (up to its balanced closing parenthesis)
// to out, one a line, and the source without them to rest. An unbalanced block runs to the end.
void ExtractShaderBlocks(CoreString& out, const char* keyword, const char* source, CoreString& rest);

// Cuts the section of one stage out of a combined program text: the lines between "#ifdef <marker>"
// and the "#endif" that closes it go to section, the text without the whole block to rest. Without
// the marker the section is empty and rest is the text. An unclosed section runs to the end.
void ExtractProgramSection(CoreString& section, const char* marker, const char* text, CoreString& rest);

// The value stream of a program for the current values: the render pipeline's program parameters
// write it. Absent until they are installed: nothing is written and false is answered.
using WriteValueStreamHook = bool (*)(const GpuProgramParameters* parameters, const ShaderValueSheet* values,
                                      DynamicArray<uint8_t>& out);
// The recording device's variant: the counts from the parameters, zero fill, built-in textures from
// the device; *unresolved tells whether some texture was not found. While a command list is recorded
// patches receives, for every value taken from a sheet, where in out it lies (offsets from the start
// of what this call appends).
using RecordValueBlocksHook = bool (*)(const GpuProgramParameters* parameters, const ShaderValueSheet* values,
                                       RenderDevice* device, DynamicArray<uint8_t>& out, bool* unresolved,
                                       CommandPatchTables* patches);
void SetProgramValueStreamHooks(WriteValueStreamHook write, RecordValueBlocksHook record);
bool WriteProgramValueStream(const GpuProgramParameters* parameters, const ShaderValueSheet* values,
                             DynamicArray<uint8_t>& out);
bool RecordProgramValueBlocks(const GpuProgramParameters* parameters, const ShaderValueSheet* values,
                              RenderDevice* device, DynamicArray<uint8_t>& out, bool* unresolved,
                              CommandPatchTables* patches = nullptr);

// RenderDevice::DestroyShaderVariant's body: the render pipeline releases the variant's program on
// the device and frees it. Absent until the pipeline installs it: the variant is reported and kept.
using DestroyShaderVariantHook = void (*)(RenderDevice* device, ShaderVariant* variant);
void SetDestroyShaderVariantHook(DestroyShaderVariantHook hook);
DestroyShaderVariantHook GetDestroyShaderVariantHook();
// What the render worker does with a replayed SetShaderVariants record on the back-end: the render
// pipeline resolves the variants' programs and values and hands them over with ApplyGpuPrograms.
// Absent until the pipeline installs it: the back-end's own SetShaderVariants is called.
using ApplyShaderVariantsHook = void (*)(RenderDevice* device, ShaderVariant* const* variants,
                                         const ShaderValueSheet* perDrawValues, const ShaderValueSheet* globalValues);
void SetApplyShaderVariantsHook(ApplyShaderVariantsHook hook);
ApplyShaderVariantsHook GetApplyShaderVariantsHook();
