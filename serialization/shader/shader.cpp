/*
 * Takes a shader from its stored fields to a compiled state and looks after the ownership of both.
 * A new shader starts on the render module's shared default state. Transfer fills the description
 * and programBlob and merely marks the shader; EnsureBuilt, called from CompleteSetup, later runs
 * Rebuild and attaches the result. Rebuild uses up the description and the programs and falls back
 * to the default state when nothing usable comes out. Because compiledState may therefore be the
 * shared default, it has to be compared with that before a release.
 */
#include "serialization/shader/shader.h"

#include <new>

#include "foundation/compression/compression_codec.h"
#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "objects/core/core_classes.h"
#include "serialization/archives/archives.h"

TypeInfo Shader::typeInfo;

namespace {

// References to shaders, recorded with their own type name.
struct ShaderReferenceElement : ReferenceElement {
  static const char* TypeName() { return kTypeNameShaderReference; }
};

// Built by placement new, so the destructor is called by hand before the memory goes back. The
// pointer is taken by reference and set to null, which lets both Rebuild and CleanupBeforeDestroy
// call this.
void DestroyDescription(ShaderDescription*& description) {
  if (description == nullptr) return;
  description->~ShaderDescription();
  FreeTagged(description, kMemoryTagShaderDescription);
  description = nullptr;
}

}  // namespace

Shader::Shader(MemoryTag memoryTag, int32_t creationMode) : AssetObject(memoryTag, creationMode) {
  ShaderBuildInterface& render = GetShaderBuildInterface();
  // The default state may not exist yet when the first shader is made, so it is asked for again
  // after this call. It can still be null, which the attach below allows for.
  if (render.GetDefaultCompiledState() == nullptr) render.InitializeShaderLodLimit();
  compiledState = render.GetDefaultCompiledState();
  void* memory = AllocateAligned(sizeof(ShaderDescription), kMemoryTagShaderDescription, 16, __FILE__, __LINE__);
  // A null description is allowed: Rebuild and Transfer put an empty one in its place.
  description = memory != nullptr ? new (memory) ShaderDescription() : nullptr;
  if (creationMode != 1 && compiledState != nullptr) AttachCompiledState();
}

// Neither the compiled state nor the description is released here; CleanupBeforeDestroy does that
// and has to run first.
Shader::~Shader() { GetShaderBuildInterface().ForgetDefaultShader(this); }

Object* Shader::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateTagged(sizeof(Shader), 16, memoryTag, 0, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) Shader(memoryTag, creationMode) : nullptr;
}

bool DefineShaderClass() {
  return DefineCoreClass(kClassIdShader, {&Shader::typeInfo, &Shader::Create, static_cast<int32_t>(sizeof(Shader)),
                                          nullptr, nullptr, nullptr});
}

// Needs a compiledState that is not null; both callers check. The index is set to 0 before the
// search and again when no pass is found, so a null taggedPass goes with index 0.
void Shader::AttachCompiledState() {
  ShaderBuildInterface& render = GetShaderBuildInterface();
  render.AttachCompiledShader(compiledState, this);
  taggedPassIndex = 0;
  taggedPass = render.FindPassByTagValue(compiledState, kShaderTaggedPassValue, &taggedPassIndex);
  if (taggedPass == nullptr) taggedPassIndex = 0;
}

// The default compiled state is shared: only an owned one is released.
void Shader::ReleaseOwnedState() {
  ShaderBuildInterface& render = GetShaderBuildInterface();
  if (compiledState != nullptr && compiledState != render.GetDefaultCompiledState()) {
    render.ForgetImmediateDrawingPass(GetObjectId());
    render.ReleaseCompiledShader(compiledState);
    // Null tells EnsureBuilt that there is nothing to use. When the shared default was in place,
    // the pointer is left as it was.
    compiledState = nullptr;
  }
}

void Shader::CleanupBeforeDestroy() {
  ShaderBuildInterface& render = GetShaderBuildInterface();
  // Called here as well because ReleaseOwnedState skips it for a shader that stands on the default
  // state.
  render.ForgetImmediateDrawingPass(GetObjectId());
  ReleaseOwnedState();
  DestroyDescription(description);
  render.RefreshMaterialsForShaders();
  // The base class comes last, after the steps above that still use the object's id.
  AssetObject::CleanupBeforeDestroy();
}

void Shader::EnsureBuilt() {
  if (needsRebuild == 0 && compiledState != nullptr) return;
  Rebuild();
  // Rebuild does not attach what it made, so that happens here. The state is still null if the
  // build failed and the render module has no default state either.
  if (compiledState != nullptr) {
    AttachCompiledState();
  } else {
    taggedPass = nullptr;
    taggedPassIndex = 0;
  }
}

void Shader::Rebuild() {
  ShaderBuildInterface& render = GetShaderBuildInterface();
  // Cleared before the build, so a shader that fails and gets the default state is not built again
  // on each EnsureBuilt.
  needsRebuild = 0;
  ReleaseOwnedState();
  // The name is copied now because the description is destroyed below. An empty stored name leaves
  // the earlier displayName in place.
  if (description != nullptr && !description->name.Empty()) displayName = description->name;
  ShaderDescription empty;  // a released description builds as an empty one
  // programBlob is not an argument; the build can reach it just through the last one, this. Both
  // it and the description must therefore last until the call returns.
  compiledState = render.BuildCompiledShader(description != nullptr ? *description : empty, dependencies,
                                             keepDependencies != 0, this);
  DestroyDescription(description);
  DestroyArrayElements(programBlob);
  // The old pass belonged to the state released above, so the pointer must not be kept. After a
  // direct call of Rebuild it stays null until a state is attached.
  taggedPass = nullptr;
  taggedPassIndex = 0;
  // A state counts as built only with at least one sub-shader; one with none is reported and
  // released below.
  if (compiledState != nullptr && render.GetSubShaderCount(compiledState) > 0) return;
  if (compiledState != nullptr) {
    LogFormatted("Shader build: no sub-shader of this shader can run here\n");
    LogFormatted("  shader %s\n", displayName.CStr());
    CoreString message = FormatString("The shader %.200s has no sub-shader that runs on this system", GetName());
    ReportMessage(message.CStr(), 0, __FILE__, __LINE__, kReportError, GetObjectId(), 0, 0);
    render.ReleaseCompiledShader(compiledState);
  } else {
    LogFormatted("Shader build: nothing could be built; the default shader stands in\n");
    LogFormatted("  shader %s\n", displayName.CStr());
  }
  // Both failures end here, on the shared state that ReleaseOwnedState leaves alone.
  compiledState = render.GetDefaultCompiledState();
}

// After the program-block arrays are read: decompress the running platform's block. The range is
// checked in 64 bits and the block must decode to exactly its stored size; otherwise programBlob
// stays empty and the error names the shader.
void Shader::SelectProgramBlock(const ShaderProgramBlocks& blocks) {
  const DynamicArray<uint32_t>& platforms = blocks.platforms;
  const DynamicArray<uint32_t>& offsets = blocks.offsets;
  const DynamicArray<uint32_t>& compressedSizes = blocks.compressedSizes;
  const DynamicArray<uint32_t>& decompressedSizes = blocks.decompressedSizes;
  const DynamicArray<uint8_t>& blob = blocks.blob;
  if (platforms.size == 0) return;
  Decompressor* decompressor = CreateDecompressor(kCompressionLz4HighCompression, kMemoryTagThreadTemp);
  uint32_t i = GetShaderBuildInterface().SelectProgramPlatform(platforms.data, platforms.size);
  // The index was chosen from platforms alone, and the other arrays may be shorter in damaged
  // data, so it is checked against each of them before use.
  if (decompressor != nullptr && i < offsets.size && i < compressedSizes.size && i < decompressedSizes.size) {
    uint64_t offset = offsets[i];
    uint64_t compressed = compressedSizes[i];
    uint64_t decompressed = decompressedSizes[i];
    // With 32-bit sums, offset 0xFFFFFFF0 and size 0x20 would wrap to 0x10 and pass. In 64 bits
    // the sum is 0x100000010 and the block is refused.
    if (decompressed > 0 && compressed > 0 && offset + compressed <= blob.size) {
      DestroyArrayElements(programBlob);
      bool decoded = false;
      if (programBlob.ReserveElements(decompressed)) {
        size_t sourceSize = compressed;
        size_t destinationSize = decompressed;
        // destinationSize goes in as the room available and is compared afterwards with the stored
        // size, so a block that decodes to fewer bytes counts as damaged. The array's size is set
        // only after that.
        decoded = decompressor->Decompress(blob.data + offset, &sourceSize, programBlob.data, &destinationSize) &&
                  destinationSize == decompressed;
        programBlob.size = decoded ? decompressed : 0;
      }
      if (!decoded) {
        DestroyArrayElements(programBlob);
        ENGINE_REPORT(kReportDataError, "The program block of shader %s is damaged and was dropped", GetName());
      }
    }
  }
  // No path returns between the decompressor's creation and this line, so it is released whether
  // or not a block was decoded.
  if (decompressor != nullptr) decompressor->Destroy(kMemoryTagThreadTemp);
}

// One body serves each archive kind. For the binary kinds the order of the calls is the stored
// order, so moving a line changes the format. The reference remapper skips everything but the base
// class and the dependencies, which hold object ids.
template <class Archive>
void Shader::Transfer(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  AssetObject::Transfer(archive);
  if constexpr (kKind != ArchiveKind::kReferenceRemapper) {
    ShaderDescription empty;  // a description released by the build transfers as an empty one
    archive.Transfer(description != nullptr ? *description : empty, kShaderDescriptionFieldName);
    ShaderProgramBlocks blocks;  // the writer's are empty: a written shader carries no programs
    blocks.Transfer(archive);
    if constexpr (kArchiveReads<Archive>) {
      SelectProgramBlock(blocks);
      // What was read replaces what the shader had (a new one starts as the default shader's
      // compiled state): it is built from the read description and programs after the read.
      needsRebuild = 1;
    }
  }
  // The build takes the dependencies, and they are read after the program blocks. This is one
  // reason why the code above just marks the shader instead of building it.
  TransferArrayField<GlobalObjectId, ShaderReferenceElement>(dependencies, kPackageDependenciesFieldName, archive);
  if constexpr (kKind != ArchiveKind::kReferenceRemapper) {
    uint8_t one = 1;  // the writer always stores 1
    // Both choices are uint8_t variables, so the expression refers to one of them directly and a
    // reader stores into keepDependencies itself.
    archive.Transfer(kKind == ArchiveKind::kBinaryWriter ? one : keepDependencies, kKeepDependenciesFieldName);
    archive.Align();
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(Shader, kTypeNameShader)
ENGINE_INSTANTIATE_TRANSFERS(Shader);
