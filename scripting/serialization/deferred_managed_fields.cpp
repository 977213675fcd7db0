/*
 * Copies a component's serialized fields into a heap block and later replays them through a reader
 * of the same kind into a managed instance. The binary readers give up what lies after their
 * current position, the named reader its whole data range and layout tree. Applying a block also
 * frees it, so each capture can be applied once; one that is never applied must go to
 * FreeDeferredManagedFields.
 */
#include "scripting/serialization/deferred_managed_fields.h"

#include <new>

#include "foundation/reporting/report.h"
#include "scripting/serialization/managed_transfer_programs.h"
#include "serialization/streams/memory_block_source.h"

constexpr MemoryTag kMemoryTagDeferredManagedFields = 50;

// What a later reader needs once the archive is gone: kind selects the reader class, flags are
// handed on unchanged, and rootIndex is the node of tree where the named reader stood. For the
// binary kinds rootIndex stays 0 and tree is not filled.
struct DeferredManagedFields {
  ArchiveKind kind;
  ArchiveFlags flags;
  DynamicArray<uint8_t> bytes;
  LayoutTree tree;  // the named reader's stored layout
  int32_t rootIndex;
};

namespace {

DeferredManagedFields* NewFields(ArchiveKind kind, ArchiveFlags flags, uint64_t size) {
  void* memory = ENGINE_ALLOCATE_ALIGNED(sizeof(DeferredManagedFields), alignof(DeferredManagedFields),
                                         kMemoryTagDeferredManagedFields);
  // The limit keeps the later casts of the size to uint32_t exact.
  if (memory == nullptr || size > UINT32_MAX) {
    if (memory != nullptr) ENGINE_FREE(memory, kMemoryTagDeferredManagedFields);
    ENGINE_REPORT(kReportMemoryError, "The script fields read on a loading thread could not be kept");
    return nullptr;
  }
  auto* fields = new (memory) DeferredManagedFields{kind, flags, {}, LayoutTree(kMemoryTagDeferredManagedFields), 0};
  fields->bytes.tag = kMemoryTagDeferredManagedFields;
  if (size != 0 && !fields->bytes.ReserveElements(static_cast<size_t>(size))) {
    FreeDeferredManagedFields(fields);
    ENGINE_REPORT(kReportMemoryError, "The script fields read on a loading thread could not be kept");
    return nullptr;
  }
  // The size is set by hand because callers write straight into the reserved storage; until they
  // do, the bytes have no content.
  fields->bytes.size = static_cast<size_t>(size);
  return fields;
}

// The rest of the binary reader's range: the fields follow the component's own, aligned to 4.
template <class Reader>
DeferredManagedFields* CaptureRest(Reader& archive) {
  BufferedBlockReader& reader = archive.reader;
  const uint32_t position = reader.GetPosition();
  // A used-up range gives 0 instead of wrapping round: with rangeEnd 100, position 40 keeps 60
  // bytes and position 100 none. An empty capture still returns a block, so null means failure
  // only.
  const uint64_t size = reader.rangeEnd > position ? reader.rangeEnd - position : 0;
  DeferredManagedFields* fields = NewFields(Reader::kKind, archive.flags, size);
  if (fields != nullptr && size != 0) archive.ReadBytes(fields->bytes.data, static_cast<uint32_t>(size));
  return fields;
}

// Offsets restart at 0 here, so they keep their alignment to 4 only if the capture began at a
// multiple of 4.
template <class Reader>
void ReadRest(DeferredManagedFields& fields, ManagedObject* instance, ManagedClass* scriptClass,
              ScriptClassRecord* record) {
  MemoryBlockSource source(fields.bytes);
  Reader reader;
  reader.Init(fields.flags, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(fields.bytes.size));
  TransferManagedObject(reader, instance, scriptClass, record);
  reader.reader.Detach();
}

}  // namespace

DeferredManagedFields* CaptureManagedFields(BinaryReader& archive) { return CaptureRest(archive); }
DeferredManagedFields* CaptureManagedFields(SwappedBinaryReader& archive) { return CaptureRest(archive); }

DeferredManagedFields* CaptureManagedFields(NamedFieldReader& archive) {
  DeferredManagedFields* fields = NewFields(ArchiveKind::kNamedFieldReader, archive.flags, archive.dataSize);
  if (fields == nullptr) return nullptr;
  // Taken from dataStart and not from the current position, so every offset within the data stays
  // the same in the copy.
  if (archive.dataSize != 0) archive.reader.ReadAt(archive.dataStart, fields->bytes.data, archive.dataSize);
  if (archive.root.tree != nullptr) fields->tree = *archive.root.tree;
  fields->rootIndex = archive.root.index;
  return fields;
}

void ApplyDeferredManagedFields(DeferredManagedFields* fields, ManagedObject* instance, ManagedClass* scriptClass,
                                ScriptClassRecord* record, const char* className) {
  if (fields == nullptr) return;
  if (instance != nullptr) {
    if (fields->kind == ArchiveKind::kBinaryReader) {
      ReadRest<BinaryReader>(*fields, instance, scriptClass, record);
    } else if (fields->kind == ArchiveKind::kSwappedBinaryReader) {
      ReadRest<SwappedBinaryReader>(*fields, instance, scriptClass, record);
    } else {
      MemoryBlockSource source(fields->bytes);
      NamedFieldReader reader;
      const uint32_t size = static_cast<uint32_t>(fields->bytes.size);
      // The iterator points into the block's own tree, so the block must outlive this reader; it
      // is freed only at the end.
      reader.Setup(LayoutTreeIterator{&fields->tree, fields->rootIndex}, 0, size, fields->flags, kMemoryTagDefault)
          .Attach(&source, 0, size);
      NamedFieldConverter converter = nullptr;
      // The transfer needs the reader inside the root field, as it was at capture. With a result
      // of 0 or less nothing is transferred and EndField is not called, but the block is still
      // freed.
      if (reader.BeginField(kRootFieldName, className, &converter, true) > 0) {
        TransferManagedObject(reader, instance, scriptClass, record);
        reader.EndField();
      }
      reader.reader.Detach();
    }
  }
  FreeDeferredManagedFields(fields);
}

// Also takes a block whose byte reservation failed in NewFields.
void FreeDeferredManagedFields(DeferredManagedFields* fields) {
  if (fields == nullptr) return;
  fields->bytes.FreeStorage();
  fields->~DeferredManagedFields();
  ENGINE_FREE(fields, kMemoryTagDeferredManagedFields);
}
