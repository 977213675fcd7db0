// SoundHandle: the counted reference through which sound assets and voices hold a cache entry. The
// count lives in a holder the entry owns one reference of; an entry the cache destroys detaches its
// holder, so handles to it become empty instead of dangling. Counts change atomically.
#pragma once

#include <cstdint>

#include "foundation/memory/labeled_ref_counted.h"

class SoundResourceEntry;
class VoiceProxy;

class SoundEntryHolder : public LabeledRefCounted {
 public:
  explicit SoundEntryHolder(SoundResourceEntry* owner) : LabeledRefCounted(26), entry(owner) {}
  SoundResourceEntry* entry;
};

class SoundHandle {
 public:
  SoundHandle() = default;
  explicit SoundHandle(SoundEntryHolder* holder);  // takes a new reference
  SoundHandle(const SoundHandle& other);
  SoundHandle& operator=(const SoundHandle& other);
  ~SoundHandle() { ReleaseReference(); }

  SoundResourceEntry* GetEntry() const { return holder_ != nullptr ? holder_->entry : nullptr; }
  SoundEntryHolder* GetHolder() const { return holder_; }
  bool IsEmpty() const { return GetEntry() == nullptr; }
  // Drops this reference; the entry is told (it may queue itself for release).
  void ReleaseReference();
  void Reset() { ReleaseReference(); }
  // Points this handle at another holder (the new instance of a sound).
  void Assign(const SoundHandle& source) { *this = source; }
  // A voice of the handle's entry: empty without an entry or when it failed; else the cache's.
  VoiceProxy* CreateVoice(uint32_t delayHigh, uint32_t delayLow);

 private:
  SoundEntryHolder* holder_ = nullptr;
};
