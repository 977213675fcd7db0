// Shader (class 48): carries one shader from the content files to the renderer. Its stored form
// holds the description and one LZ4 block of compiled programs per target platform; a read keeps
// only the running platform's block, decompressed, until the build hands description and programs
// to the render module, which makes the CompiledShader the shader then keeps. Builds run on the main
// thread (they change the render module's globals without locks).
#pragma once

#include <cstdint>
#include <vector>

#include "objects/core/asset_object.h"
#include "objects/core/load_activation_queue.h"
#include "objects/interfaces/shader_build_interface.h"
#include "serialization/shader/shader_description.h"

// kClassIdShader (48) comes with the load activation rules.
constexpr MemoryTag kMemoryTagShaderDescription = 20;
// The fixed tag value whose pass a shader keeps at hand.
constexpr int32_t kShaderTaggedPassValue = 8;

// The stored program blocks (fields 3 to 7 of a stored shader): per block its platform code, offset
// in blob, stored size and size after decompression, then all blocks together. A read keeps them
// only until the running platform's block is decompressed.
struct ShaderProgramBlocks {
  RecordArray<uint32_t> platforms{kMemoryTagThreadTemp};
  RecordArray<uint32_t> offsets{kMemoryTagThreadTemp};
  RecordArray<uint32_t> compressedSizes{kMemoryTagThreadTemp};
  RecordArray<uint32_t> decompressedSizes{kMemoryTagThreadTemp};
  RecordArray<uint8_t> blob{kMemoryTagThreadTemp};

  template <class Archive>
  void Transfer(Archive& archive) {
    TransferArrayField(platforms, kPlatformsFieldName, archive);
    TransferArrayField(offsets, kBlobOffsetsFieldName, archive);
    TransferArrayField(compressedSizes, kBlobCompressedSizesFieldName, archive);
    TransferArrayField(decompressedSizes, kBlobDecompressedSizesFieldName, archive);
    if constexpr (Archive::kKind == ArchiveKind::kBinaryReader ||
                  Archive::kKind == ArchiveKind::kSwappedBinaryReader) {
      // Bytes are never swapped: read them straight into storage that is not cleared first.
      uint32_t count = archive.ReadCount(1);
      DestroyArrayElements(blob);
      if (count != 0 && !blob.ReserveElements(count)) {
        ENGINE_REPORT(kReportMemoryError, "Could not make room for %u stored program bytes", count);
        archive.reader.Skip(count);
      } else if (count != 0) {
        archive.ReadBytes(blob.data, count);
        blob.size = count;
      }
      archive.Align();
    } else {
      TransferArrayField(blob, kCompressedBlobFieldName, archive);
    }
  }
};

class Shader : public AssetObject {
 public:
  Shader(MemoryTag memoryTag, int32_t creationMode);
  ~Shader() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void CleanupBeforeDestroy() override;
  // A read shader is built when it is set up, on the main thread: the build makes its passes' device
  // states, which need the thread's render device (the loading thread has none).
  void CompleteSetup(int32_t) override { EnsureBuilt(); }

  // Builds when marked for a rebuild or without a compiled state; otherwise nothing.
  void EnsureBuilt();
  void Rebuild();
  void SetDisplayName(const char* text) { displayName = text != nullptr ? text : ""; }
  void MarkForRebuild() { needsRebuild = 1; }

  CompiledShader* compiledState = nullptr;
  void* taggedPass = nullptr;
  int32_t taggedPassIndex = 0;
  CoreString displayName;
  RecordArray<uint8_t> programBlob{kMemoryTagShaderPrograms};
  RecordArray<GlobalObjectId> dependencies{kMemoryTagDefault};
  uint8_t keepDependencies = 0;
  uint8_t needsRebuild = 0;
  uint8_t detachedDefaultData = 0;  // gave up the default shader's shared compiled state
  ShaderDescription* description = nullptr;  // owned until the build

  static TypeInfo typeInfo;

 private:
  void AttachCompiledState();
  void ReleaseOwnedState();
  void SelectProgramBlock(const ShaderProgramBlocks& blocks);
};

// Supplies the class to the object model; call before the core classes register.
bool DefineShaderClass();
