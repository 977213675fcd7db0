// The serialised form of the tag and layer registry (version 2): the user tags as an array of
// strings, all 32 layer names as an array of strings, then the sort layers as records of a name and
// a unique id. Every reader starts from the defaults and enters what it read through the registry's
// own checks, so clashing names from a file are logged and the first one wins; version 1 data kept
// the layers as 32 separate fields.
#include <cstdio>

#include "objects/tags/tag_and_layer_registry.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"

namespace {

constexpr const char* kTagsFieldName = "tags";
constexpr const char* kLayersFieldName = "layers";
constexpr const char* kSortLayersFieldName = "sortLayers";
constexpr const char* kBuiltinLayerFieldPattern = "builtinLayer%d";  // version 1, layers 0..7
constexpr const char* kUserLayerFieldPattern = "userLayer%d";        // version 1, layers 8..31
constexpr FieldMetaFlags kUniqueIdMetaFlags = 4;

// A sort layer as stored.
struct StoredSortLayer {
  CoreString name;
  int32_t uniqueId = 0;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    // The name goes before the id, and this order is the stored layout of a record, shared by
    // writing and reading.
    archive.Transfer(name, "name");
    // A name can have any length, so the archive is aligned again before the id. The second call
    // does the same at the end of the record, ahead of the next one in the array.
    archive.Align();
    archive.Transfer(uniqueId, "uniqueID", kUniqueIdMetaFlags);
    archive.Align();
  }
};
const char* const StoredSortLayer::kTransferTypeName = "SortingLayerEntry";

// Passes the length along with the pointer, so the copy does not have to find the end of the text.
// A failed resize ends the copy without a report.
void CopyNames(const DynamicArray<FlexString>& names, DynamicArray<CoreString>& out) {
  if (!ResizeArrayElements(out, names.size, out.tag)) return;
  for (size_t i = 0; i < names.size; ++i) out[i].Assign(names[i].CStr(), names[i].Size());
}

void CopyNames(const DynamicArray<CoreString>& names, DynamicArray<FlexString>& out) {
  if (!ResizeArrayElements(out, names.size, out.tag)) return;
  for (size_t i = 0; i < names.size; ++i) out[i].Assign(names[i].CStr(), names[i].Size());
}

// Takes all kLayerCount slots, unnamed ones included, so that the position in the array stays the
// layer's index.
void CopyLayerNames(const FlexString (&names)[kLayerCount], DynamicArray<CoreString>& out, MemoryTag label) {
  if (!ResizeArrayElements(out, kLayerCount, label)) return;
  for (int32_t i = 0; i < kLayerCount; ++i) out[i].Assign(names[i].CStr(), names[i].Size());
}

void CopySortLayers(const DynamicArray<SortLayer>& layers, DynamicArray<StoredSortLayer>& out, MemoryTag label) {
  if (!ResizeArrayElements(out, layers.size, label)) return;
  for (size_t i = 0; i < layers.size; ++i) {
    out[i].name.Assign(layers[i].name.CStr(), layers[i].name.Size());
    out[i].uniqueId = layers[i].uniqueId;
  }
}

// Only the named reader can tell that a field is missing from the data. The other kinds answer
// true, and the caller then applies what it read.
template <class Archive>
bool FieldWasRead(Archive& archive) {
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    return archive.WasLastFieldFound();
  } else {
    return true;
  }
}

}  // namespace

// Writing and describing go through temporary arrays built from the registry. Reading resets the
// registry, fills temporaries and passes them to the ApplyStored methods, so the members are not
// filled directly by the archive.
template <class Archive>
void TagAndLayerRegistry::Transfer(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  const MemoryTag label = ArrayLabelOf(archive);
  if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    return;  // no object references
  } else if constexpr (kKind == ArchiveKind::kBinaryWriter || kKind == ArchiveKind::kLayoutTreeBuilder) {
    TemporaryArray<FlexString> userTags(label);
    CollectUserTagNames(userTags.array, (archive.flags & kArchiveFromFile) != 0);
    TemporaryArray<CoreString> tags(label);
    CopyNames(userTags.array, tags.array);
    TransferArrayField(tags.array, kTagsFieldName, archive);

    TemporaryArray<CoreString> layers(label);
    CopyLayerNames(layerNames_, layers.array, label);
    TransferArrayField(layers.array, kLayersFieldName, archive);

    TemporaryArray<StoredSortLayer> sortLayers(label);
    CopySortLayers(sortLayers_, sortLayers.array, label);
    TransferArrayField(sortLayers.array, kSortLayersFieldName, archive);
  } else {
    // Has to come before any field is read: layers and sort layers seed their temporaries from the
    // members, and a tag or layer field that is absent leaves these defaults in place.
    ResetToDefaults();

    TemporaryArray<CoreString> tags(label);
    TransferArrayField(tags.array, kTagsFieldName, archive);
    if (FieldWasRead(archive)) {
      TemporaryArray<FlexString> names(label);
      CopyNames(tags.array, names.array);
      ApplyStoredTags(names.array);
    }

    // Only the named reader is asked for the stored version. For other readers this stays false
    // and they take the layers as one array.
    bool separateLayerFields = false;
    if constexpr (kKind == ArchiveKind::kNamedFieldReader) separateLayerFields = archive.IsStoredVersion(1);
    if (separateLayerFields) {
      if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
        // The number in the name is the layer's own index, not rebased for user layers: layer 3 is
        // read from builtinLayer3 and layer 8 from userLayer8.
        for (int32_t i = 0; i < kLayerCount; ++i) {
          char fieldName[64];
          std::snprintf(fieldName, sizeof fieldName, i < kFirstUserLayer ? kBuiltinLayerFieldPattern : kUserLayerFieldPattern,
                        i);
          CoreString name(layerNames_[i].CStr(), layerNames_[i].Size());
          archive.Transfer(name, fieldName);
          // Built-in names are read but not applied, so those layers keep their defaults. A user
          // layer is set only if its field was found.
          if (archive.WasLastFieldFound() && i >= kFirstUserLayer) SetLayerName(i, name.CStr());
        }
      }
    } else {
      TemporaryArray<CoreString> layers(label);
      // Starts from the default names set by the reset. The result is applied only if the field
      // was read.
      CopyLayerNames(layerNames_, layers.array, label);
      TransferArrayField(layers.array, kLayersFieldName, archive);
      if (FieldWasRead(archive)) {
        TemporaryArray<FlexString> names(label);
        CopyNames(layers.array, names.array);
        ApplyStoredLayers(names.array);
      }
    }

    TemporaryArray<StoredSortLayer> stored(label);
    // Seeded with the default sort layers. Unlike the tags and layers, there is no check that the
    // field was read: whatever the array holds after the transfer is applied.
    CopySortLayers(sortLayers_, stored.array, label);
    TransferArrayField(stored.array, kSortLayersFieldName, archive);
    // A plain array rather than a TemporaryArray, so its elements are destroyed by hand below, on
    // the success and the failure path alike. The tag is set first because the resize is given it.
    DynamicArray<SortLayer> records;
    records.tag = kMemoryTagString;
    if (ResizeArrayElements(records, stored.array.size, records.tag)) {
      for (size_t i = 0; i < stored.array.size; ++i) {
        records[i].name.Assign(stored.array[i].name.CStr(), stored.array[i].name.Size());
        records[i].uniqueId = stored.array[i].uniqueId;
      }
      ApplyStoredSortLayers(records);
    } else {
      // ApplyStoredSortLayers is not reached here, so the sort layers from the reset remain.
      ENGINE_REPORT(kReportMemoryError, "Could not make room for %zu sort layers", stored.array.size);
    }
    DestroyArrayElements(records);
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(TagAndLayerRegistry, "TagAndLayerRegistry")

ENGINE_INSTANTIATE_TRANSFERS(TagAndLayerRegistry);
