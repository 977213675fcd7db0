// A reference-counted vector of platform strings that the platform may hold: the vector face, its
// read-only view and its iterable face (and an iterator over it). Each stored handle is a duplicate
// the vector owns; null is the empty string. Handles are compared, not texts.
#pragma once

#include "foundation/containers/dynamic_array.h"
#include "scripting/speech/platform_access.h"

class StringVector final : public StringVectorFace, public StringVectorView, public StringIterable {
 public:
  // Count 1; null when the memory cannot be had.
  static StringVector* Create(MemoryTag tag = kMemoryTagSpeech);

  PlatformResult QueryInterface(const InterfaceId& id, void** out) override;
  uint32_t AddRef() override { return count_.Add(); }
  uint32_t Release() override;
  PlatformResult GetIids(uint32_t* count, InterfaceId** ids) override;
  PlatformResult GetRuntimeClassName(PlatformString* name) override;
  PlatformResult GetTrustLevel(int32_t* level) override;

  PlatformResult GetAt(uint32_t index, PlatformString* item) override;
  PlatformResult get_Size(uint32_t* size) override;
  PlatformResult GetView(StringVectorView** view) override;
  PlatformResult IndexOf(PlatformString value, uint32_t* index, bool* found) override;
  PlatformResult SetAt(uint32_t index, PlatformString item) override;
  PlatformResult InsertAt(uint32_t index, PlatformString item) override;
  PlatformResult RemoveAt(uint32_t index) override;
  PlatformResult Append(PlatformString item) override;
  PlatformResult RemoveAtEnd() override;
  PlatformResult Clear() override;
  PlatformResult GetMany(uint32_t start, uint32_t capacity, PlatformString* items, uint32_t* actual) override;
  PlatformResult ReplaceAll(uint32_t count, PlatformString* items) override;
  PlatformResult First(StringIterator** iterator) override;

  // False when the storage cannot grow.
  bool Reserve(uint32_t count);
  PlatformUnknown* Identity() { return static_cast<StringVectorFace*>(this); }
  StringIterable* AsIterable() { return this; }
  MemoryTag Tag() const { return count_.Tag(); }
  uint32_t Size() const { return static_cast<uint32_t>(items_.size); }

 private:
  explicit StringVector(MemoryTag tag);
  ~StringVector();
  void Store(PlatformString* slot, PlatformString value);
  void Remove(PlatformString* slot);
  bool Grow(size_t needed);

  SpeechObjectCount count_;
  DynamicArray<PlatformString> items_;
};
