/*
 * Turns stored shader program records into ShaderVariant objects for the current renderer, and
 * supplies the functions that fill such records. CreateProgramSet asks for one variant per record;
 * when a record names an entry of the shader's program table, that blob is parsed into a temporary
 * record and creation runs again on it, and if the blob is not in the engine's layout the stored
 * record serves instead. BuildVariant checks the data, binds the parameters and merges the
 * property ids they use into the state's set. A program that fails a check becomes null and is
 * left out of its set, while the others are still tried.
 */
#include "render/pipeline/shaders/gpu_program_creation.h"

#include <climits>
#include <cstring>

#include "foundation/reporting/report.h"
#include "foundation/reporting/report_once.h"
#include "foundation/text/string_utilities.h"
#include "graphics/device/device_selection.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/programs/builtin_matrix_bindings.h"
#include "render/pipeline/shaders/gpu_program_blob.h"
#include "graphics/device/programs/gpu_program_parameters.h"
#include "render/pipeline/shaders/shader_loader_services.h"
#include "render/pipeline/shaders/shader_program.h"
#include "graphics/device/programs/shader_property_name.h"
#include "serialization/shader/shader.h"

namespace {
constexpr MemoryTag kMemoryTagTemporary = 1;
// Renderer kinds whose programs need nothing past their creation, and whose built-in buffers the
// engine does not stream.
constexpr int32_t kRendererProgramsOnly = 15;
constexpr int32_t kRendererBuiltinBuffersNative = 13;
// A record with this index is built from its own contents, without a table lookup.
constexpr uint32_t kNoBlobIndex = 0xFFFFFFFFu;

// Gives 0 when there is no device, and callers compare that like any other kind.
int32_t CurrentRendererKind() {
  const RenderDevice* device = GetCurrentOrMainRenderDevice();
  return device != nullptr ? device->GetRendererKind() : 0;
}

// The pointer is used without a test, so the capabilities must exist before a program is created.
const GraphicsCapabilities& Capabilities() { return *GetGraphicsCapabilities(); }

// With a target the message is counted and replaces the last one kept, and nothing is logged;
// without a target it goes to the error log.
void Report(ChannelBindingErrors* target, const CoreString& message) {
  if (target == nullptr) {
    ENGINE_ERROR("%s", message.CStr());
    return;
  }
  ++target->count;
  target->lastMessage = message;
}

// Doubling growth (first 1), as the stored record's lists grow.
template <typename Array>
bool GrowForOne(Array& array) {
  if (array.Capacity() > array.size) return true;
  return array.ReserveElements(array.Capacity() == 0 ? 1 : array.Capacity() * 2);
}

// The returned pointer holds only until the next append to the same list, which may move the
// records. Null means that memory ran out; this is already reported, so callers just skip filling
// in the record.
template <typename Record>
Record* AppendRecord(RecordArray<Record>& list, const char* name) {
  if (!GrowForOne(list)) {
    ENGINE_REPORT(kReportMemoryError, "A program parameter record cannot be added: out of memory");
    return nullptr;
  }
  // The reserved room holds no object yet, so the record is constructed in place before its name
  // is assigned.
  Record* record = new (list.data + list.size) Record();
  ++list.size;
  record->name = name != nullptr ? name : "";
  record->nameIndex = -1;
  return record;
}

void ReportProgramOnce(Shader* shader, const CoreString& message) {
  ReportMessageOnce(message.CStr(), kReportWarning, ShaderObjectIdForMessages(shader), __FILE__, __LINE__);
}

// Added in 64 bits: offset 0xFFFFFFFC with size 8 makes 0x100000004 and is refused, where a 32-bit
// sum would wrap to 4 and pass.
bool InRange(uint32_t offset, uint32_t size, size_t tableSize) {
  return static_cast<uint64_t>(offset) + size <= tableSize;
}

// A null set means that the caller does not gather used ids.
void MergeUsed(UsedPropertySet* set, const DynamicArray<int32_t>& ids) {
  if (set != nullptr && ids.size > 0) MergeSortedPropertyIds(set, ids.data, ids.size);
}

bool NamesEqual(const CoreString& a, const CoreString& b) {
  // The sizes are compared first, so memcmp does not read past the shorter name.
  return a.Size() == b.Size() && std::memcmp(a.CStr(), b.CStr(), a.Size()) == 0;
}

// A buffer with a built-in name and its exact size is marked as not streamed on two renderer kinds
// and gets 0 on the rest. A built-in name with another size is warned about and then goes on to
// the name tests like an ordinary buffer. Those give 1 for the extra name or the built-in prefix,
// and 0 otherwise.
int32_t ConstantBufferMode(const ShaderParameterBlock& block, int32_t nameId, Shader* shader, int32_t size) {
  if (CheckBuiltinConstantBuffer(nameId, shader, size)) {
    const int32_t kind = CurrentRendererKind();
    return kind == kRendererDirect3D11 || kind == kRendererBuiltinBuffersNative ? kConstantBufferNotStreamed : 0;
  }
  if (nameId == ShaderPropertyName::IdFromString(kBuiltinConstantBufferExtraName)) return 1;
  const size_t prefixLength = std::strlen(kBuiltinConstantBufferPrefix);
  return block.name.Size() >= prefixLength && std::memcmp(block.name.CStr(), kBuiltinConstantBufferPrefix, prefixLength) == 0
             ? 1
             : 0;
}

// Steps 4 to 13 of a program: the variant and its parameter lists; null when a limit is passed.
ShaderVariant* BuildVariant(const ShaderProgramVariant& record, UsedPropertySet* statePropertySet, Shader* shader) {
  // Every source indexes the channel table: one outside it drops the program before anything is used.
  for (const ShaderBytePair& binding : record.bytePairs.pairs) {
    // A source of -1 passes here because the loop that fills the channel table skips it.
    if (binding.byteA != -1 && (binding.byteA < 0 || binding.byteA >= kProgramChannelCount)) {
      ReportProgramOnce(shader, FormatString("Shader '%s' has a program whose vertex channel binding names source %d; "
                                             "the program is dropped",
                                             ShaderNameForMessages(shader), binding.byteA));
      return nullptr;
    }
  }
  // A constant buffer takes its size rounded up to 16 bytes: a negative stored size, or one too large
  // to round within 32 bits, is damaged data.
  for (const ShaderParameterBlock& block : record.parameterBlocks) {
    if (block.byteSize < 0 || block.byteSize > INT32_MAX - 15) {
      ReportProgramOnce(shader, FormatString("Shader '%s' has a program whose constant buffer '%s' is %d bytes; "
                                             "the program is dropped",
                                             ShaderNameForMessages(shader), block.name.CStr(), block.byteSize));
      return nullptr;
    }
  }
  auto* variant = new (std::nothrow) ShaderVariant(ShaderNameForMessages(shader), record.kindB, record.programBytes.data,
                                                   record.programBytes.size, statePropertySet, record.keywords);
  if (variant == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "A shader program cannot be made: out of memory");
    return nullptr;
  }
  // For this renderer kind the variant is returned as constructed: no channel table is filled, no
  // parameter is added, and neither Finalize nor the merge of used ids takes place.
  if (CurrentRendererKind() == kRendererProgramsOnly) return variant;
  for (const ShaderBytePair& binding : record.bytePairs.pairs) {
    if (binding.byteA == -1 || binding.byteB < kFirstChannelTableTarget || binding.byteB > kLastChannelTableTarget) continue;
    // The table is indexed by source and holds the target counted from the first table target. The
    // source was checked against the channel count above, so it stays within the table.
    variant->bindings[binding.byteA] = binding.byteB - kFirstChannelTableTarget;
  }
  // A mask the variant already has is kept. Otherwise the record's gathered source bits are used,
  // and a record with none gets bit 0, so the mask does not stay empty.
  if (variant->inputChannelMask == 0) {
    variant->inputChannelMask = record.bytePairs.pairsExtra != 0 ? record.bytePairs.pairsExtra : 1u;
  }
  GpuProgramParameters& parameters = variant->parameters;
  DynamicArray<int32_t> used;
  used.tag = kMemoryTagTemporary;
  // An index of -1 marks the loose parameters, which belong to no constant buffer.
  BindValueParameters(record.parameterListA, parameters, record.parameterListB, -1, &used);
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  for (const ShaderParameterBlock& block : record.parameterBlocks) {
    const int32_t nameId = ShaderPropertyName::IdFromString(block.name.CStr());
    // Rounds up to the next multiple of 16: 100 bytes become 112, and 112 stay 112. The size check
    // above keeps the sum from overflowing.
    const int32_t size = (block.byteSize + 15) & ~15;
    // Stays -1 when no binding carries the buffer's name; if several do, the first one counts.
    int32_t bindIndex = -1;
    for (const ShaderParameterRecordD& binding : record.parameterListF) {
      if (NamesEqual(binding.name, block.name)) {
        bindIndex = binding.slotIndex;
        break;
      }
    }
    // Takes the stored size, not the rounded one, because the built-in check compares exact byte
    // counts.
    const int32_t mode = ConstantBufferMode(block, nameId, shader, block.byteSize);
    const int32_t index = parameters.AddConstantBuffer(nameId, size, mode);
    if (index < 0) {
      ENGINE_REPORT(kReportMemoryError, "A constant buffer of a shader program cannot be added: out of memory");
      continue;
    }
    parameters.SetConstantBufferBindIndex(index, bindIndex);
    // The device is told the same rounded size that the parameters hold; without a device this
    // step is left out.
    if (device != nullptr) device->DeclareConstantBuffer(nameId, size, 0);
    BindValueParameters(block.blockListA, parameters, block.blockListB, index, &used);
  }
  const GraphicsCapabilities& caps = Capabilities();
  for (const ShaderParameterRecordC& texture : record.parameterListC) {
    parameters.AddTexture(ShaderPropertyName::IdFromString(texture.name.CStr()), texture.slotIndex, texture.secondIndex,
                          texture.subKindA, &used);
  }
  bool tooMany = false;
  // A count equal to the limit still passes; one more drops the program. The test comes after the
  // adds because it asks the parameters for their own count.
  if (parameters.GetTextureCount() > static_cast<size_t>(caps.maxTextureParameters)) {
    ReportProgramOnce(shader, FormatString("Shader '%s' has a program with %zu texture parameters; this device takes %d",
                                           ShaderNameForMessages(shader), parameters.GetTextureCount(),
                                           caps.maxTextureParameters));
    tooMany = true;
  }
  // Buffers are added and counted only if the textures passed, so a program over both limits is
  // reported for its textures alone.
  if (!tooMany) {
    for (const ShaderParameterRecordG& buffer : record.parameterListG) {
      parameters.AddBuffer(ShaderPropertyName::IdFromString(buffer.name.CStr()), buffer.slotIndex, buffer.thirdIndex,
                           0, &used);
    }
    if (parameters.GetBufferCount() > static_cast<size_t>(caps.maxBufferParameters)) {
      ReportProgramOnce(shader, FormatString("Shader '%s' has a program with %zu buffer parameters; this device takes %d",
                                             ShaderNameForMessages(shader), parameters.GetBufferCount(),
                                             caps.maxBufferParameters));
      tooMany = true;
    }
  }
  if (tooMany) {
    // The gathered ids are freed without the merge below, so the parameters of a dropped program
    // are not added to the state's set here.
    used.FreeStorage();
    ShaderVariant::Destroy(variant, nullptr);
    return nullptr;
  }
  for (const ShaderParameterRecordD& binding : record.parameterListD) {
    parameters.AddBinding(ShaderPropertyName::IdFromString(binding.name.CStr()), binding.slotIndex, -1, &used);
  }
  // Comes after the last add, so a new kind of parameter has to be added above this line.
  parameters.Finalize();
  MergeUsed(statePropertySet, used);
  used.FreeStorage();
  return variant;
}
}  // namespace

// The set is returned even if none of its programs could be made, so a non-null result does not
// prove that it holds a variant. Null means that the set itself could not be allocated.
ShaderProgram* CreateProgramSet(const DynamicArray<ShaderProgramVariant>& subPrograms, int32_t stage,
                                int32_t programValue, UsedPropertySet* statePropertySet, Shader* shader) {
  auto* set = new (std::nothrow) ShaderProgram(static_cast<int32_t>(subPrograms.size), stage);
  if (set == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "The programs of a shader pass stage cannot be kept: out of memory");
    return nullptr;
  }
  set->passValue = programValue;
  for (const ShaderProgramVariant& subProgram : subPrograms) {
    ShaderVariant* variant = CreateGpuProgram(subProgram, statePropertySet, shader, stage);
    // The first variant added marks the set loaded.
    if (variant != nullptr) set->AddVariant(variant);
  }
  return set;
}

ShaderVariant* CreateGpuProgram(const ShaderProgramVariant& subProgram, UsedPropertySet* statePropertySet,
                                Shader* shader, int32_t stage) {
  // An empty program block is passed on as null with size 0, which the table lookup answers as no
  // entry rather than as damage.
  const bool hasTable = shader != nullptr && shader->programBlob.size > 0;
  return CreateGpuProgramFromTable(subProgram, statePropertySet, shader, hasTable ? shader->programBlob.data : nullptr,
                                   hasTable ? shader->programBlob.size : 0, stage);
}

// Tries the table entry the record names, then the record itself. An entry outside the table drops
// the program; an absent entry, or one in another layout, lets the stored record take over.
// Rejections for family, stage or a type the device skips return null without a message.
ShaderVariant* CreateGpuProgramFromTable(const ShaderProgramVariant& subProgram, UsedPropertySet* statePropertySet,
                                         Shader* shader, const uint8_t* table, size_t tableSize, int32_t stage) {
  const GraphicsCapabilities& caps = Capabilities();
  // Families below the first shared one must equal the device's own family; from that value on,
  // the record passes on any device.
  if (subProgram.kindA < kFirstSharedProgramFamily && subProgram.kindA != caps.programFamily) return nullptr;
  if (subProgram.programIndex != kNoBlobIndex) {
    // A stored type of 0 is let through here because the blob brings its own type, which is
    // checked next. The check before BuildVariant makes no such exception.
    if (subProgram.kindB != 0 && !CheckProgramTypeSupport(subProgram.kindB, shader)) return nullptr;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    bool damaged = false;
    if (GetBlobTableEntry(table, tableSize, subProgram.programIndex, &data, &size, &damaged)) {
      // A type of 0 also means that the blob is too short or lacks the magic. The support test is
      // skipped then, and such a blob fails in the parse below, which leads back to the stored
      // record.
      const uint32_t type = GetGpuProgramBlobType(data, data + size);
      if (type != 0 && !CheckProgramTypeSupport(static_cast<int32_t>(type), shader)) return nullptr;
      const int32_t typeStage = GetGpuProgramTypeStage(static_cast<int32_t>(type));
      // A 0 on either side leaves the stage open, so only two known stages that differ reject the
      // program.
      if (stage != 0 && typeStage != 0 && typeStage != stage) return nullptr;
      ShaderProgramVariant* parsed = ParseGpuProgramBlob(data, data + size);
      if (parsed != nullptr) {
        // The parser sets kindB but neither kindA nor programIndex, so the family test and the
        // table lookup of this second call rest on the record's defaults. The parsed record must
        // outlive the call, since the variant is built from its code and names.
        ShaderVariant* variant = CreateGpuProgramFromTable(*parsed, statePropertySet, shader, table, tableSize, stage);
        DestroyParsedGpuProgram(parsed);
        return variant;
      }
      ReportFormatted(kReportWarning, __FILE__, __LINE__, ShaderObjectIdForMessages(shader),
                      "Shader '%s': program data %u is not in the engine's layout; the stored record is used",
                      ShaderNameForMessages(shader), subProgram.programIndex);
    } else if (damaged) {
      ReportProgramOnce(shader, FormatString("Shader '%s': program data %u lies outside the shader's program block; "
                                             "the program is dropped",
                                             ShaderNameForMessages(shader), subProgram.programIndex));
      return nullptr;
    } else if (CurrentRendererKind() != kRendererNull) {
      ReportFormatted(kReportWarning, __FILE__, __LINE__, ShaderObjectIdForMessages(shader),
                      "Shader '%s' has no program data %u", ShaderNameForMessages(shader), subProgram.programIndex);
    }
  }
  if (!CheckProgramTypeSupport(subProgram.kindB, shader)) return nullptr;
  return BuildVariant(subProgram, statePropertySet, shader);
}

// Serves the loose lists with a constantBufferIndex of -1, and the lists of each buffer with the
// index that AddConstantBuffer returned. The ids of added values gather in usedIds across these
// calls, so the caller can merge them once at the end.
void BindValueParameters(const DynamicArray<ShaderParameterRecordA>& vectorParameters, GpuProgramParameters& parameters,
                         const DynamicArray<ShaderParameterRecordB>& matrixParameters, int32_t constantBufferIndex,
                         DynamicArray<int32_t>* usedIds) {
  for (const ShaderParameterRecordA& vector : vectorParameters) {
    parameters.AddValue(ShaderPropertyName::IdFromString(vector.name.CStr()), vector.slotIndex, vector.countA,
                        vector.kind, vector.subKindA, constantBufferIndex, usedIds);
  }
  for (const ShaderParameterRecordB& matrix : matrixParameters) {
    // A built-in matrix is set by the device at its location, so it is no value of the lists.
    if (BuiltinMatrixBindings::TrySet(parameters.GetBuiltinMatrixBindings(), matrix.name.CStr(), matrix.slotIndex, 4,
                                      static_cast<uint16_t>(matrix.subKindB), static_cast<uint32_t>(matrix.countA),
                                      static_cast<uint8_t>(matrix.kind), constantBufferIndex)) {
      continue;
    }
    parameters.AddValueEx(ShaderPropertyName::IdFromString(matrix.name.CStr()), matrix.slotIndex, matrix.countA,
                          matrix.kind, 4, matrix.subKindB, constantBufferIndex, kValueParameterMatrix, usedIds);
  }
}

// Gives 0 for a type that can be used, 1 for a known type that is skipped and 2 for a number
// outside the type range. The range is tested first, so IsGpuProgramTypeSkipped is asked only
// about types within it.
int32_t QueryProgramTypeSupport(int32_t programType) {
  if (programType < 0 || programType >= kProgramTypeCount) return 2;
  return IsGpuProgramTypeSkipped(programType) ? 1 : 0;
}

bool CheckProgramTypeSupport(int32_t programType, Shader* shader) {
  const int32_t answer = QueryProgramTypeSupport(programType);
  if (answer == 0) return true;
  // A skipped type gives false without a message; only a number outside the type range is
  // reported.
  if (answer == 2) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, ShaderObjectIdForMessages(shader),
                    "Shader '%s' has a program of type %d, which no device runs", ShaderNameForMessages(shader),
                    programType);
  }
  return false;
}

bool CheckBuiltinConstantBuffer(int32_t nameId, Shader* shader, int32_t size) {
  // Names and sizes are two parallel tables of at least three entries, so entry i of one must
  // describe entry i of the other.
  for (int i = 0; i < 3; ++i) {
    if (nameId != ShaderPropertyName::IdFromString(kBuiltinConstantBufferNames[i])) continue;
    if (size == kBuiltinConstantBufferSizes[i]) return true;
    ReportFormatted(kReportWarning, __FILE__, __LINE__, ShaderObjectIdForMessages(shader),
                    "Shader '%s': built-in constant buffer %s should be %d bytes, not %d", ShaderNameForMessages(shader),
                    kBuiltinConstantBufferNames[i], kBuiltinConstantBufferSizes[i], size);
    // The name has matched, so the search ends; the caller gets the same false as for an unknown
    // name, but after a warning.
    return false;
  }
  return false;
}

bool GetShaderBlob(const Shader* shader, uint32_t blobIndex, const uint8_t** data, uint32_t* size, bool* damaged) {
  *damaged = false;
  if (shader == nullptr) return false;
  return GetBlobTableEntry(shader->programBlob.data, shader->programBlob.size, blobIndex, data, size, damaged);
}

// True comes with data and size set. False with damaged unset means that there is no table or that
// the index is not below its count; false with damaged set means that the entry, or the bytes it
// names, reach past the end. Data and size are written only on success, and data points into the
// table, so it lives no longer than that memory.
bool GetBlobTableEntry(const uint8_t* table, size_t tableSize, uint32_t blobIndex, const uint8_t** data,
                       uint32_t* size, bool* damaged) {
  *damaged = false;
  if (table == nullptr || tableSize < 4) return false;
  uint32_t count = 0;
  // Copied rather than read through a cast, since a byte pointer promises no alignment.
  std::memcpy(&count, table, 4);
  if (blobIndex >= count) return false;
  // The end of the entry, after the count word and 8 bytes per entry: index 2 ends at 4 + 3 * 8 =
  // 28, so its offset is read at 20 and its length at 24. The 64-bit sum keeps a large index from
  // wrapping.
  const uint64_t entryEnd = 4 + (static_cast<uint64_t>(blobIndex) + 1) * 8;
  if (entryEnd > tableSize) {
    *damaged = true;
    return false;
  }
  uint32_t offset = 0, length = 0;
  std::memcpy(&offset, table + entryEnd - 8, 4);
  std::memcpy(&length, table + entryEnd - 4, 4);
  if (!InRange(offset, length, tableSize)) {
    *damaged = true;
    return false;
  }
  *data = table + offset;
  *size = length;
  return true;
}

// Finds the position of the renderer's program family in the list. The result is 0 for a match in
// first place, for the null renderer and, after an error message, for no match, so 0 alone does
// not prove that a block fits.
uint32_t FindProgramFamilyIndex(const uint32_t* supportedFamilies, size_t count) {
  const int32_t kind = CurrentRendererKind();
  if (kind == kRendererNull) return 0;
  // A renderer kind without a branch below leaves this at 0, and the list is then searched for a
  // family of 0.
  uint32_t wanted = 0;
  if (kind == kRendererDirect3D11) {
    // Feature level indices below 3 take the level 9 programs; from 3 on the full ones are used.
    wanted = Capabilities().backend.direct3D11.featureLevelIndex < 3 ? kProgramPlatformDirect3D11Level9
                                                                     : kProgramPlatformDirect3D11;
  } else if (IsOpenGLRendererKind(kind)) {
    wanted = kProgramPlatformGLSL;
  } else if (kind == kRendererVulkan) {
    wanted = kProgramPlatformVulkan;
  } else if (kind == kRendererDirect3D9) {
    wanted = kProgramPlatformDirect3D9;
  } else if (kind == kRendererDirect3D12) {
    // Direct3D 12 reads the same shader-model containers as Direct3D 11 at its full level.
    wanted = kProgramPlatformDirect3D11;
  }
  for (size_t i = 0; i < count; ++i) {
    if (supportedFamilies[i] == wanted) return static_cast<uint32_t>(i);
  }
  ENGINE_ERROR("No stored program block is for this renderer (kind %d)", kind);
  return 0;
}

bool ValidateChannelBinding(int32_t source, int32_t target, ChannelBindingErrors* errorTarget) {
  // These targets pass with any source, since the source is not looked at until later.
  // BuildVariant checks the range of sources itself before it uses them as indices.
  if (target == -1 || (target >= kFirstChannelTableTarget && target <= kLastChannelTableTarget)) return true;
  bool valid = false;
  // Sources 1 and 2 are crossed: 1 goes only to input 2 and 2 only to input 1, so binding 1 to 1
  // is refused. Sources 3 to 7 may take any input from 3 to 11.
  if (source == 0) valid = target == 0;
  else if (source == 1) valid = target == 2;
  else if (source == 2) valid = target == 1;
  else if (source >= 3 && source <= 7) valid = target >= 3 && target <= 11;
  if (!valid) Report(errorTarget, FormatString("Vertex channel %d cannot be bound to input %d", source, target));
  return valid;
}

// A target keeps one source, the last one given: binding source 3 and then source 4 to target 5
// leaves the single pair (4, 5). The source mask is only added to, so it then holds the bits of
// both, 0x18.
void AddChannelBinding(ShaderProgramVariant& subProgram, int32_t source, int32_t target, bool validate,
                       ChannelBindingErrors* errorTarget) {
  if (validate && !ValidateChannelBinding(source, target, errorTarget)) return;
  RecordArray<ShaderBytePair>& pairs = subProgram.bytePairs.pairs;
  if (target != -1) {
    bool replaced = false;
    for (ShaderBytePair& pair : pairs) {
      if (pair.byteB == target) {
        pair.byteA = source;
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      if (!GrowForOne(pairs)) {
        ENGINE_REPORT(kReportMemoryError, "A vertex channel binding cannot be added: out of memory");
        return;
      }
      pairs.PushBack(ShaderBytePair{source, target});
    }
  }
  // Also reached with a target of -1, which stores no pair but still marks the source as used.
  // Source 5 sets 0x20; the & 31 keeps the shift below the width of the word, as a larger one
  // would be undefined.
  subProgram.bytePairs.pairsExtra |= 1u << (static_cast<uint32_t>(source) & 31u);
}

// Adds to the constant buffer begun last, or to the loose list while none has been begun, so loose
// parameters have to be added before the first BeginConstantBuffer.
void AddVectorParameter(ShaderProgramVariant& subProgram, const char* name, int32_t index, int32_t arraySize,
                        int32_t type, int32_t dimension) {
  auto& list = subProgram.parameterBlocks.size > 0 ? subProgram.parameterBlocks[subProgram.parameterBlocks.size - 1].blockListA
                                                   : subProgram.parameterListA;
  if (ShaderParameterRecordA* record = AppendRecord(list, name)) {
    record->slotIndex = index;
    record->countA = arraySize;
    // Type and dimension are kept in eight bits each, so values outside -128 to 127 would not
    // survive.
    record->kind = static_cast<int8_t>(type);
    record->subKindA = static_cast<int8_t>(dimension);
  }
}

// Picks its list as AddVectorParameter does, but the dimension goes to subKindB, the field
// BindValueParameters reads for matrices.
void AddMatrixParameter(ShaderProgramVariant& subProgram, const char* name, int32_t index, int32_t arraySize,
                        int32_t type, int32_t dimension) {
  auto& list = subProgram.parameterBlocks.size > 0 ? subProgram.parameterBlocks[subProgram.parameterBlocks.size - 1].blockListB
                                                   : subProgram.parameterListB;
  if (ShaderParameterRecordB* record = AppendRecord(list, name)) {
    record->slotIndex = index;
    record->countA = arraySize;
    record->kind = static_cast<int8_t>(type);
    record->subKindB = static_cast<int8_t>(dimension);
  }
}

// A samplerIndex of -1 is what the blob parser passes for a texture without a sampler. Textures
// stay in one list of the record, even after a constant buffer has been begun.
void AddTextureParameter(ShaderProgramVariant& subProgram, const char* name, int32_t index, int32_t samplerIndex,
                         int32_t dimension) {
  if (ShaderParameterRecordC* record = AppendRecord(subProgram.parameterListC, name)) {
    record->slotIndex = index;
    record->secondIndex = samplerIndex;
    record->subKindA = static_cast<int8_t>(dimension);
  }
}

void AddBufferParameter(ShaderProgramVariant& subProgram, const char* name, int32_t index, int32_t arraySize) {
  if (ShaderParameterRecordG* record = AppendRecord(subProgram.parameterListG, name)) {
    record->slotIndex = index;
    // BuildVariant hands this field to AddBuffer together with the slot; the blob parser passes 0
    // for it.
    record->thirdIndex = arraySize;
  }
}

// Fills the list that BuildVariant passes to AddBinding, which is not the list that gives constant
// buffers their bind index.
void AddOtherBinding(ShaderProgramVariant& subProgram, const char* name, int32_t index) {
  if (ShaderParameterRecordD* record = AppendRecord(subProgram.parameterListD, name)) record->slotIndex = index;
}

// Uses the same record type as AddOtherBinding but another list. BuildVariant searches it for the
// name of each buffer, so the name must equal the block's byte for byte.
void AddConstantBufferBinding(ShaderProgramVariant& subProgram, const char* name, int32_t bindIndex) {
  if (ShaderParameterRecordD* record = AppendRecord(subProgram.parameterListF, name)) record->slotIndex = bindIndex;
}

// From here on, vector and matrix parameters go to this buffer until the next one is begun. The
// size is stored as given; BuildVariant checks it and rounds it up.
void BeginConstantBuffer(ShaderProgramVariant& subProgram, const char* name, int32_t size) {
  if (ShaderParameterBlock* block = AppendRecord(subProgram.parameterBlocks, name)) block->byteSize = size;
}

void InsertPassProperty(UsedPropertySet* set, int32_t nameId) {
  if (set == nullptr || nameId == kShaderPropertyNone || IsBuiltinPropertyId(nameId)) return;
  // A single id is a sorted list by itself, so it can go to the merge as it is.
  MergeSortedPropertyIds(set, &nameId, 1);
}
