/*
 * Manages an impostor's card as shared, reference-counted data that is copied before it is
 * changed. The setters, the reset and the reading side of Transfer first call MakeDataUnique, so
 * whoever took the card through AcquireData keeps seeing the old values. Size changes are
 * announced to the users, which sit in a circular list headed by users_; array changes are not
 * announced. Both the clean-up and the destructor detach the users, the second finding the list
 * already empty if the first has run.
 */
#include "render/pipeline/impostors/impostor_asset.h"

#include <cstring>
#include <new>

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "render/pipeline/detail/detail_level_constants.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_array_elements.h"
#include "serialization/transfers/vector2_transfers.h"

TypeInfo ImpostorAsset::typeInfo;

namespace {

// A count of 0 or less empties the array, and the copy is then skipped so that values may be null.
// The values must not overlap the array, as memcpy does not allow it.
template <class T>
bool AssignArray(DynamicArray<T>& array, const T* values, int32_t count) {
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  if (!ResizeArrayElements(array, n, array.tag)) {
    ENGINE_REPORT(kReportMemoryError, "No room for %zu values of an impostor's card", n);
    return false;
  }
  if (n != 0) std::memcpy(array.data, values, n * sizeof(T));
  return true;
}

}  // namespace

ImpostorAsset::ImpostorAsset(MemoryTag memoryTag, int32_t creationMode)
    : AssetObject(memoryTag, creationMode), data_(ImpostorData::Create(memoryTag)), material_(0) {
  // The head points at itself, which is the empty list; linking and unlinking therefore never meet
  // a null neighbour.
  users_.previous = users_.next = &users_;
}

ImpostorAsset::~ImpostorAsset() {
  DetachUsers();
  // The card is null here when Create tears down an asset whose card could not be made.
  if (data_ != nullptr) data_->Release();
}

Object* ImpostorAsset::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(ImpostorAsset), memoryTag, 16, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  auto* asset = new (memory) ImpostorAsset(memoryTag, creationMode);
  // The other methods use data_ without a null check, so an asset without a card must not leave
  // this function. It was built with placement new, hence the explicit destructor call before the
  // memory is freed.
  if (asset->data_ == nullptr) {
    asset->~ImpostorAsset();
    FreeTagged(memory, memoryTag);
    return nullptr;
  }
  return asset;
}

void ImpostorAsset::CleanupBeforeDestroy() {
  DetachUsers();
  AssetObject::CleanupBeforeDestroy();
}

bool ImpostorAsset::MakeDataUnique() {
  // A count of 1 means this asset is the sole holder and may write in place.
  if (data_->GetReferenceCount() == 1) return true;
  ImpostorData* copy = data_->CreateCopy();
  if (copy == nullptr) return false;
  // Released only after the copy exists, so a failed copy leaves the asset with its old card.
  data_->Release();
  data_ = copy;
  return true;
}

void ImpostorAsset::ResetToDefaults() {
  AssetObject::ResetToDefaults();
  if (!MakeDataUnique()) return;
  data_->width = data_->height = data_->bottom = 0.0f;
  data_->FreeArrays();
}

void ImpostorAsset::SetWidth(float width) {
  // The comparison comes first, so setting the same width neither copies a shared card nor wakes
  // the users.
  if (data_->width == width || !MakeDataUnique()) return;
  data_->width = width;
  NotifyUsersChanged();
}

void ImpostorAsset::SetHeight(float height) {
  if (data_->height == height || !MakeDataUnique()) return;
  data_->height = height;
  NotifyUsersChanged();
}

void ImpostorAsset::SetBottom(float bottom) {
  if (data_->bottom == bottom || !MakeDataUnique()) return;
  data_->bottom = bottom;
  NotifyUsersChanged();
}

bool ImpostorAsset::SetViewRectangles(const Float4* rectangles, int32_t count) {
  // The array is touched only if the card is unshared first. Should the resize then fail, the
  // asset may already hold its own copy with the same contents.
  return MakeDataUnique() && AssignArray(data_->viewRectangles, rectangles, count);
}

bool ImpostorAsset::SetVertices(const Float2* vertices, int32_t count) {
  return MakeDataUnique() && AssignArray(data_->vertices, vertices, count);
}

bool ImpostorAsset::SetIndices(const uint16_t* indices, int32_t count) {
  return MakeDataUnique() && AssignArray(data_->indices, indices, count);
}

// The caller must release the reference. Taking it raises a count of 1 to 2, so the next change to
// the asset copies the card.
ImpostorData* ImpostorAsset::AcquireData() const {
  data_->AddReference();
  return data_;
}

void ImpostorAsset::LinkUser(ImpostorUserLink& link) {
  // Leaving the old list first lets a node move between assets or be linked twice without breaking
  // a ring. The caller fills in link.user, and must unlink the node before its memory goes.
  UnlinkUser(link);
  link.previous = &users_;
  link.next = users_.next;
  // The old first node must learn of the new one before users_.next is overwritten. In an empty
  // list that node is the head itself.
  users_.next->previous = &link;
  users_.next = &link;
}

void ImpostorAsset::UnlinkUser(ImpostorUserLink& link) {
  if (!link.IsLinked()) return;
  link.previous->next = link.next;
  link.next->previous = link.previous;
  // A null previous is what IsLinked tests, so a second call returns at once.
  link.previous = link.next = nullptr;
}

void ImpostorAsset::NotifyUsersChanged() {
  // The next pointer is read after the callback, so a user must stay linked to this asset while it
  // handles the change.
  for (ImpostorUserLink* link = users_.next; link != &users_; link = link->next) link->user->OnImpostorAssetChanged();
}

void ImpostorAsset::DetachUsers() {
  // Takes the first user afresh each round and unlinks it before the call, so a user may unlink
  // itself or others while being told. It must not link itself back here, or the loop would meet
  // it again.
  while (users_.next != &users_) {
    ImpostorUserLink* link = users_.next;
    UnlinkUser(*link);
    link->user->OnImpostorAssetGone();
  }
}

template <class Archive>
void ImpostorAsset::Transfer(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  AssetObject::Transfer(archive);
  if constexpr (IsReadingArchiveKind(kKind)) {
    if (!MakeDataUnique()) return;
  }
  // Bound only after MakeDataUnique, which may have replaced data_. Writing archives skip that
  // step and read the shared card directly.
  ImpostorData& data = *data_;
  archive.Transfer(data.width, "width");
  archive.Transfer(data.bottom, "bottom");
  archive.Transfer(data.height, "height");
  TransferArrayField<Float4, Float4ArrayElement>(data.viewRectangles, "views", archive);
  if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    // Older data flagged some views instead of storing their state in the rectangle's size.
    if (archive.IsStoredVersionAtMost(1)) {
      TemporaryArray<uint8_t> flags(kMemoryTagDefault);
      TransferArrayField(flags.array, "viewFlags", archive);
      // The two stored arrays may differ in length, so only the pairs present in both are
      // converted. A flagged view has its z and w scaled; its x and y stay.
      const size_t n = flags.array.size < data.viewRectangles.size ? flags.array.size : data.viewRectangles.size;
      for (size_t i = 0; i < n; ++i) {
        if (flags.array[i] == 0) continue;
        data.viewRectangles[i].z *= kImpostorFlaggedViewScale;
        data.viewRectangles[i].w *= kImpostorFlaggedViewScale;
      }
    }
  }
  TransferArrayField<Float2, Float2Element>(data.vertices, "vertices", archive);
  // Aligned to 4 after the 16-bit indices.
  TransferArrayField(data.indices, "indices", archive);
  archive.TransferReference(material_, "material", 0, "Ref<Material>");
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(ImpostorAsset)
ENGINE_INSTANTIATE_TRANSFERS(ImpostorAsset);

bool DefineImpostorAssetClass() {
  return DefineCoreClass(kClassIdImpostorAsset, {&ImpostorAsset::typeInfo, &ImpostorAsset::Create,
                                                 static_cast<int32_t>(sizeof(ImpostorAsset)), nullptr, nullptr,
                                                 nullptr});
}

void UndefineImpostorAssetClass() { UndefineCoreClass(kClassIdImpostorAsset); }
