// GPU program creation from a pass's stored sub-programs: which sub-programs a device keeps, the
// compiled data taken from the shader's blob table (parsed first when it is in the engine's own
// layout), the parameter lists with the device's limits, the built-in constant-buffer size checks
// and the vertex channel bindings; and the record builders that fill a sub-program record. A stage's
// programs become one ShaderProgram holding one ShaderVariant per kept sub-program.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "serialization/shader/shader_program_variant.h"

class GpuProgramParameters;
class Shader;
class ShaderProgram;
class ShaderVariant;
struct UsedPropertySet;

// Families 0 to 2 belong to one kind of device each; from this family on a sub-program runs on any
// device that supports its program type.
constexpr int32_t kFirstSharedProgramFamily = 3;
// The platform codes of the stored program blocks and the family each renderer kind wants.
constexpr uint32_t kProgramPlatformGLSL = 9;
constexpr uint32_t kProgramPlatformDirect3D11 = 4;
constexpr uint32_t kProgramPlatformDirect3D11Level9 = 8;
constexpr uint32_t kProgramPlatformVulkan = 18;
constexpr uint32_t kProgramPlatformDirect3D9 = 1;
// The channel table a program's vertex bindings index, and the bindings' target range that fills it.
constexpr int32_t kProgramChannelCount = 8;
constexpr int32_t kFirstChannelTableTarget = 12;
constexpr int32_t kLastChannelTableTarget = 27;
// The three built-in constant buffers with their fixed sizes, the built-in name that is not checked
// and the prefix whose buffers count as built-in too.
constexpr const char* kBuiltinConstantBufferNames[3] = {"EngineMatrices", "EngineTime", "EngineLighting"};
constexpr int32_t kBuiltinConstantBufferSizes[3] = {1088, 16, 16};
constexpr const char* kBuiltinConstantBufferExtraName = "EngineGlobals";
constexpr const char* kBuiltinConstantBufferPrefix = "EngineBuiltinCB";  // 15 characters

// Where channel-binding errors of a parser go: counted, the last message kept. Null reports them.
struct ChannelBindingErrors {
  int32_t count = 0;
  CoreString lastMessage;
};

// The set of the stage's programs: one ShaderProgram (one creation reference) with a variant per
// sub-program the device keeps, in order; programValue is kept in the program.
ShaderProgram* CreateProgramSet(const DynamicArray<ShaderProgramVariant>& subPrograms, int32_t stage,
                                int32_t programValue, UsedPropertySet* statePropertySet, Shader* shader);
// The variant of one sub-program, or null when the device drops it (a foreign family, an unsupported
// type, a damaged blob entry or channel binding, too many textures or buffers). With a stage given
// (1 vertex, 2 fragment), a blob whose program type runs only in another stage is dropped too: a
// sub-program without a type of its own takes its blob's, which may belong to the other slot.
ShaderVariant* CreateGpuProgram(const ShaderProgramVariant& subProgram, UsedPropertySet* statePropertySet,
                                Shader* shader, int32_t stage = 0);
// The same with the blob table given: u32 entry count, then (u32 offset, u32 size) per entry, offsets
// from the table's start.
ShaderVariant* CreateGpuProgramFromTable(const ShaderProgramVariant& subProgram, UsedPropertySet* statePropertySet,
                                         Shader* shader, const uint8_t* table, size_t tableSize, int32_t stage = 0);
// Adds the vector parameters and the matrix parameters (four rows) to the loose list
// (constantBufferIndex -1) or to that constant buffer; the ids go into usedIds.
void BindValueParameters(const DynamicArray<ShaderParameterRecordA>& vectorParameters, GpuProgramParameters& parameters,
                         const DynamicArray<ShaderParameterRecordB>& matrixParameters, int32_t constantBufferIndex,
                         DynamicArray<int32_t>* usedIds);
// True when the device can run the type; a type refused with a reason warns with the shader's name.
bool CheckProgramTypeSupport(int32_t programType, Shader* shader);
// 0 the type is supported, 2 refused with a reason (an unknown type), 1 refused.
int32_t QueryProgramTypeSupport(int32_t programType);
// True for a built-in constant buffer of its fixed size; a wrong size warns.
bool CheckBuiltinConstantBuffer(int32_t nameId, Shader* shader, int32_t size);
// The data and size of blob entry blobIndex of the shader's program blob. False when the shader has
// no table or the index is past its count; *damaged is set when the entry lies outside the table.
bool GetShaderBlob(const Shader* shader, uint32_t blobIndex, const uint8_t** data, uint32_t* size, bool* damaged);
bool GetBlobTableEntry(const uint8_t* table, size_t tableSize, uint32_t blobIndex, const uint8_t** data,
                       uint32_t* size, bool* damaged);
// The index of the family the current back-end wants in the list; 0 after an error when it is absent.
uint32_t FindProgramFamilyIndex(const uint32_t* supportedFamilies, size_t count);

bool ValidateChannelBinding(int32_t source, int32_t target, ChannelBindingErrors* errorTarget);
void AddChannelBinding(ShaderProgramVariant& subProgram, int32_t source, int32_t target, bool validate,
                       ChannelBindingErrors* errorTarget);

// Record builders: each appends one record with name index -1. Value parameters go to the last
// constant buffer once one was begun.
void AddVectorParameter(ShaderProgramVariant& subProgram, const char* name, int32_t index, int32_t arraySize,
                        int32_t type, int32_t dimension);
void AddMatrixParameter(ShaderProgramVariant& subProgram, const char* name, int32_t index, int32_t arraySize,
                        int32_t type, int32_t dimension);
void AddTextureParameter(ShaderProgramVariant& subProgram, const char* name, int32_t index, int32_t samplerIndex,
                         int32_t dimension);
void AddBufferParameter(ShaderProgramVariant& subProgram, const char* name, int32_t index, int32_t arraySize);
void AddOtherBinding(ShaderProgramVariant& subProgram, const char* name, int32_t index);
void AddConstantBufferBinding(ShaderProgramVariant& subProgram, const char* name, int32_t bindIndex);
void BeginConstantBuffer(ShaderProgramVariant& subProgram, const char* name, int32_t size);

// Inserts the id into the pass's sorted property set unless it is a built-in id or present.
void InsertPassProperty(UsedPropertySet* set, int32_t nameId);
