// The serialised form of the content manifest (version 2): the scene paths, plug-in names and named
// entries as string arrays; the fourteen switches (2 and 3 stored after 11); the data version and
// the text, each aligned; the class hashes as (class id, hash) records; the script type hashes; the
// allowed renderer kinds. Readers check the data version as soon as it is read, resolve class ids
// (an unknown id gets its placeholder class) and sort the class hashes.
#include "objects/manifest/content_manifest.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/byte_block_transfers.h"

namespace {

// Switch numbers in stored order.
constexpr int32_t kStoredSwitchOrder[kManifestSwitchCount] = {1, 4, 5, 6, 7, 8, 9, 10, 11, 2, 3, 12, 13, 14};
constexpr const char* kSwitchFieldNames[kManifestSwitchCount] = {
    "switch1", "switch2", "switch3", "switch4", "switch5", "switch6", "switch7",
    "switch8", "switch9", "switch10", "switch11", "switch12", "switch13", "switch14"};

struct StoredClassHash {
  int32_t classId = -1;
  Hash128 hash;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(classId, "classID");
    TransferHash128Field(hash, "hash", archive);
  }
};
const char* const StoredClassHash::kTransferTypeName = "ClassHashEntry";

struct StoredScriptTypeHash {
  Hash128 key;
  Hash128 value;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferHash128Field(key, "key", archive);
    TransferHash128Field(value, "value", archive);
  }
};
const char* const StoredScriptTypeHash::kTransferTypeName = "ScriptTypeHashEntry";

}  // namespace

template <class Archive>
void ContentManifest::Transfer(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    return;  // no object references
  } else {
    TransferArrayField(scenePaths_, "scenes", archive);
    TransferArrayField(preloadedPluginNames_, "preloadedPlugins", archive);
    TransferArrayField(namedEntries_, "namedEntries", archive);
    for (int32_t number : kStoredSwitchOrder) {
      bool value = switches_[number - 1] != 0;
      archive.Transfer(value, kSwitchFieldNames[number - 1]);
      switches_[number - 1] = value ? 1 : 0;
    }
    archive.Align();
    if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
      if (archive.IsStoredVersion(1)) switches_[0] = 1;
    }
    archive.Transfer(dataVersion_, "dataVersion");
    archive.Align();
    archive.Transfer(text_, "text");
    archive.Align();
    // Data that could not be read is refused by the load that reads it; only a version that was
    // really stored ends the program.
    if constexpr (IsReadingArchiveKind(kKind)) {
      if (!archive.reader.HasFailed()) CheckContentDataVersion(dataVersion_.CStr());
    }

    const MemoryTag label = ArrayLabelOf(archive);
    DynamicArray<StoredClassHash> classHashes;
    classHashes.tag = label;
    if constexpr (!IsReadingArchiveKind(kKind)) {
      if (ResizeArrayElements(classHashes, classHashes_.size, label)) {
        for (size_t i = 0; i < classHashes_.size; ++i) {
          classHashes[i].classId = classHashes_[i].type != nullptr ? classHashes_[i].type->classId : -1;
          classHashes[i].hash = classHashes_[i].hash;
        }
      }
    }
    TransferArrayField(classHashes, "classHashes", archive);
    if constexpr (IsReadingArchiveKind(kKind)) {
      if (ResizeArrayElements(classHashes_, classHashes.size, classHashes_.tag)) {
        TypeRegistry* registry = GetTypeRegistry();
        for (size_t i = 0; i < classHashes.size; ++i) {
          const ClassId id = classHashes[i].classId;
          TypeInfo* type = nullptr;
          if (id != -1 && registry != nullptr) {
            type = registry->FindTypeById(id);
            if (type == nullptr) type = registry->GetOrCreatePlaceholderType(id);
          }
          classHashes_[i] = ClassHashRecord{type, classHashes[i].hash};
        }
        SortClassHashes();
      } else {
        ENGINE_REPORT(kReportMemoryError, "Could not make room for %zu class hashes", classHashes.size);
      }
    }
    classHashes.FreeStorage();

    DynamicArray<StoredScriptTypeHash> scriptHashes;
    scriptHashes.tag = label;
    if constexpr (!IsReadingArchiveKind(kKind)) {
      if (ResizeArrayElements(scriptHashes, scriptTypeHashes_.size, label)) {
        for (size_t i = 0; i < scriptTypeHashes_.size; ++i) {
          scriptHashes[i].key = scriptTypeHashes_[i].key;
          scriptHashes[i].value = scriptTypeHashes_[i].value;
        }
      }
    }
    TransferArrayField(scriptHashes, "scriptTypeHashes", archive);
    if constexpr (IsReadingArchiveKind(kKind)) {
      if (ResizeArrayElements(scriptTypeHashes_, scriptHashes.size, scriptTypeHashes_.tag)) {
        for (size_t i = 0; i < scriptHashes.size; ++i) {
          scriptTypeHashes_[i] = ScriptTypeHashRecord{scriptHashes[i].key, scriptHashes[i].value};
        }
      } else {
        ENGINE_REPORT(kReportMemoryError, "Could not make room for %zu script type hashes", scriptHashes.size);
      }
    }
    scriptHashes.FreeStorage();

    TransferArrayField(allowedRendererKinds_, "allowedRendererKinds", archive);
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(ContentManifest, "ContentManifest")

ENGINE_INSTANTIATE_TRANSFERS(ContentManifest);
