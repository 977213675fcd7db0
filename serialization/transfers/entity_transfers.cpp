// The transfers of Entity (stored version 5): the component slots (not in in-memory copies), the
// layer, the name (aligned after), the tag and the active switch. Version 4 and older stored each
// slot as a pair of a class id and the component; version 3 and older stored no meaningful active
// switch for Entities of files, which read as active.
#include "foundation/reporting/report.h"
#include "objects/entities/entity.h"
#include "serialization/transfers/entity_transfers.h"

namespace {

uint32_t ClassIndexOf(const Component* component) {
  return component != nullptr ? component->GetClassTreeIndex() : 0;
}

// The slots from read component ids; nothing changes when the slot array cannot take them.
template <class Archive>
void StoreSlots(DynamicArray<ComponentSlot>& slots, const DynamicArray<GlobalObjectId>& ids, Archive& archive) {
  if (!ResizeComponentSlots(slots, ids.size, ArrayLabelOf(archive))) return;
  const bool deferred = ResolvesDeferred(archive);
  for (size_t i = 0; i < ids.size; ++i) {
    Component* component = ResolveStoredPointer<Component>(ids[i], deferred);
    slots[i] = {ClassIndexOf(component), component};
  }
}

void ReadLegacySlots(DynamicArray<ComponentSlot>& slots, NamedFieldReader& reader) {
  DynamicArray<StoredComponentPair> pairs;
  pairs.tag = ArrayLabelOf(reader);
  TransferArrayField(pairs, kEntityComponentsFieldName, reader, kFieldOwnedReference);
  if (reader.WasLastFieldFound()) {
    DynamicArray<GlobalObjectId> ids;
    ids.tag = ArrayLabelOf(reader);
    bool ok = ids.ReserveElements(pairs.size > 0 ? pairs.size : 1);
    for (size_t i = 0; ok && i < pairs.size; ++i) {
      // A pair without a component gives no slot.
      if (ResolveStoredPointer<Component>(pairs[i].component, ResolvesDeferred(reader)) != nullptr) {
        ids.PushBack(pairs[i].component);
      }
    }
    if (ok) {
      StoreSlots(slots, ids, reader);
    } else {
      ENGINE_REPORT(kReportMemoryError, "Could not make room for %zu stored components", pairs.size);
    }
    ids.FreeStorage();
  }
  DestroyArrayElements(pairs);
}

}  // namespace

template <class Archive>
void Entity::Transfer(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  if ((archive.flags & kArchiveMemoryCopy) == 0) {
    bool legacy = false;
    if constexpr (kKind == ArchiveKind::kNamedFieldReader) legacy = archive.IsStoredVersionAtMost(4);
    if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
      if (legacy) ReadLegacySlots(components_, archive);
    }
    if (!legacy) {
      DynamicArray<GlobalObjectId> ids;
      ids.tag = ArrayLabelOf(archive);
      constexpr bool kReads = IsReadingArchiveKind(kKind);
      bool ready = true;
      if constexpr (!kReads || kKind == ArchiveKind::kNamedFieldReader) {
        ready = ids.ReserveElements(components_.size > 0 ? components_.size : 1);
        for (size_t i = 0; ready && i < components_.size; ++i) ids.PushBack(GetGlobalObjectIdOf(components_[i].component));
      }
      if (ready) {
        TransferReferenceArrayField(ids, kEntityComponentsFieldName, archive, kFieldOwnedReference);
        if constexpr (kReads) {
          bool found = true;
          if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
            found = archive.WasLastFieldFound();
          } else {
            // A count the data cannot hold failed the reader: the slots stay as they were.
            found = !archive.reader.HasFailed();
          }
          if (found) StoreSlots(components_, ids, archive);
        } else if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
          if (archive.writeBack) {
            for (size_t i = 0; i < components_.size; ++i) {
              Component* component = ResolveStoredPointer<Component>(ids[i], false);
              components_[i] = {ClassIndexOf(component), component};
            }
          }
        }
      } else {
        ENGINE_REPORT(kReportMemoryError, "Could not make room for the %zu components of '%s'", components_.size,
                      GetName());
      }
      ids.FreeStorage();
    }
  }
  archive.Transfer(layer_, kEntityLayerFieldName);
  archive.Transfer(name_, kEntityNameFieldName);
  archive.Transfer(tag_, kEntityTagFieldName);
  archive.Transfer(activeSelf_, kEntityActiveFieldName);
  if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    if (archive.IsStoredVersionAtMost(3) && HasFileIdentity()) activeSelf_ = 1;
  }
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(Entity)
ENGINE_INSTANTIATE_TRANSFERS(Entity);
