// The reference-remapping archive: visits only the object references of a transfer, passing each to
// a functor with the meta flags accumulated from its enclosing fields, and optionally stores the
// functor's answer back. Dependency gathering uses it without write-back; id translation with.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "serialization/archives/transfer.h"

class RemapperFunctor {
 public:
  // The reference's new value; currentFlags are the remapper's accumulated meta flags.
  virtual GlobalObjectId Remap(GlobalObjectId reference, uint32_t currentFlags) = 0;

 protected:
  ~RemapperFunctor() = default;
};

class ReferenceRemapper {
 public:
  static constexpr ArchiveKind kKind = ArchiveKind::kReferenceRemapper;

  ReferenceRemapper();
  ~ReferenceRemapper();
  ReferenceRemapper(const ReferenceRemapper&) = delete;
  ReferenceRemapper& operator=(const ReferenceRemapper&) = delete;

  // Flag stack {0}; the creator sets the functor afterwards.
  void Init(ArchiveFlags archiveFlags, bool writeBackResults);
  // Pushes metaFlags OR the top entry and makes it current.
  void PushFlags(uint32_t metaFlags);
  // Removes the top and makes the new top current; the initial entry is never removed.
  void PopFlags();

  // Plain data and strings are not visited; records are walked for the references they hold.
  template <class T>
  [[gnu::always_inline]] void Transfer(T& value, const char* fieldName, FieldMetaFlags metaFlags = 0) {
    (void)fieldName;
    if constexpr (!TransferScalar<T> && !TransferString<T>) {
      if (metaFlags != 0) PushFlags(metaFlags);
      value.Transfer(*this);
      if (metaFlags != 0) PopFlags();
    } else {
      (void)value;
      (void)metaFlags;
    }
  }
  void TransferReference(GlobalObjectId& reference, const char* fieldName, FieldMetaFlags metaFlags = 0,
                         const char* typeName = nullptr) {
    (void)fieldName;
    (void)typeName;
    RemapReferenceWithFlags(reference, metaFlags);
  }
  // Passes one reference to the functor under the field's meta flags; stores the result on write-back.
  void RemapReferenceWithFlags(GlobalObjectId& reference, uint32_t metaFlags) {
    if (metaFlags != 0) PushFlags(metaFlags);
    RemapReference(reference);
    if (metaFlags != 0) PopFlags();
  }
  void RemapReference(GlobalObjectId& reference) {
    GlobalObjectId result = functor->Remap(reference, currentFlags);
    if (writeBack) reference = result;
  }
  void Align() {}

  ArchiveFlags flags;
  uint32_t reserved[2];
  RemapperFunctor* functor;  // not owned
  DynamicArray<uint32_t> flagStack;
  uint32_t currentFlags;
  uint8_t writeBack;

 private:
  // The first entries live here, so most remappers never allocate.
  static constexpr uint32_t kInlineFlagEntries = 4;
  uint32_t inlineFlags_[kInlineFlagEntries];
};
