/*
 * Implements a reference-counted array of platform string handles and the iterator that walks it.
 * Strings stored in the vector or handed out by GetAt and GetMany pass through Duplicate, so the
 * vector and its callers each own the handle they hold. Adding makes room through Grow before a
 * slot is written, and taking away goes through Remove before the slot is shifted over or dropped.
 * An iterator from First reads the live vector, not a copy, so it sees later changes.
 */
#include "scripting/speech/string_vector.h"

#include <cstring>
#include <new>

namespace {

// The iterator of a vector: it holds a reference to the vector and its position.
class StringVectorIterator final : public StringIterator {
 public:
  // The reference taken here keeps the vector alive as long as the iterator, even after the caller
  // has released its own; the destructor gives it back.
  explicit StringVectorIterator(StringVector* vector) : count_(vector->Tag()), vector_(vector) { vector_->AddRef(); }
  ~StringVectorIterator() { vector_->Release(); }

  PlatformResult QueryInterface(const InterfaceId& id, void** out) override {
    return AnswerQuery(id, out, this, static_cast<PlatformInspectable*>(this), {{&StringIterator::kId, this}});
  }
  uint32_t AddRef() override { return count_.Add(); }
  uint32_t Release() override { return count_.DropAndDelete(this); }
  PlatformResult GetIids(uint32_t* count, InterfaceId** ids) override {
    return AnswerIids(count, ids, {&StringIterator::kId});
  }
  PlatformResult GetRuntimeClassName(PlatformString* name) override {
    *name = nullptr;
    return kPlatformNotImplemented;
  }
  PlatformResult GetTrustLevel(int32_t* level) override {
    *level = kPlatformBaseTrust;
    return kPlatformOk;
  }
  PlatformResult get_Current(PlatformString* current) override {
    if (position_ >= vector_->Size()) return kPlatformBounds;
    return vector_->GetAt(position_, current);
  }
  PlatformResult get_HasCurrent(bool* hasCurrent) override {
    *hasCurrent = position_ < vector_->Size();
    return kPlatformOk;
  }
  // The position stops at the size: with two strings, a call at position 1 moves to 2 and answers
  // false, and further calls leave it at 2. Reaching the end is still kPlatformOk.
  PlatformResult MoveNext(bool* hasCurrent) override {
    if (position_ < vector_->Size()) {
      ++position_;
      *hasCurrent = position_ < vector_->Size();
    } else {
      *hasCurrent = false;
    }
    return kPlatformOk;
  }
  // From the position on, and the position moves past what was copied.
  PlatformResult GetMany(uint32_t capacity, PlatformString* items, uint32_t* actual) override {
    const PlatformResult result = vector_->GetMany(position_, capacity, items, actual);
    // After a failure the position stays put, for instance when the vector has shrunk below it and
    // GetMany answers kPlatformBounds.
    if (PlatformSucceeded(result)) position_ += *actual;
    return result;
  }

 private:
  SpeechObjectCount count_;
  StringVector* vector_;
  uint32_t position_ = 0;
};

// Null needs no platform call, since it already is the empty string. A non-null result belongs to
// the receiver, who must delete it.
PlatformString Duplicate(PlatformString value) {
  if (value == nullptr) return nullptr;
  PlatformString copy = nullptr;
  if (PlatformFailed(WinRtDuplicateString(value, &copy))) return nullptr;
  return copy;
}

}  // namespace

StringVector::StringVector(MemoryTag tag) : count_(tag), items_{nullptr, tag, 0, 0} {}

StringVector::~StringVector() { Clear(); }

// Allocation and construction are separate steps here, so Release has to undo them separately too.
StringVector* StringVector::Create(MemoryTag tag) {
  void* memory = ENGINE_ALLOCATE_ALIGNED(sizeof(StringVector), 16, tag);
  return memory != nullptr ? new (memory) StringVector(tag) : nullptr;
}

uint32_t StringVector::Release() {
  const uint32_t left = count_.Drop();
  if (left == 0) {
    // The tag is copied out first because count_ dies with the object, while ENGINE_FREE still
    // needs the tag afterwards.
    const MemoryTag tag = count_.Tag();
    this->~StringVector();
    ENGINE_FREE(this, tag);
  }
  return left;
}

PlatformResult StringVector::QueryInterface(const InterfaceId& id, void** out) {
  // The inspectable base is reached by way of StringVectorFace, the same base Identity picks, so
  // asking any of the three faces for the identity gives one and the same pointer.
  return AnswerQuery(id, out, Identity(), static_cast<PlatformInspectable*>(static_cast<StringVectorFace*>(this)),
                     {{&StringVectorFace::kId, static_cast<StringVectorFace*>(this)},
                      {&StringVectorView::kId, static_cast<StringVectorView*>(this)},
                      {&StringIterable::kId, static_cast<StringIterable*>(this)}});
}

PlatformResult StringVector::GetIids(uint32_t* count, InterfaceId** ids) {
  return AnswerIids(count, ids, {&StringVectorFace::kId, &StringVectorView::kId, &StringIterable::kId});
}
PlatformResult StringVector::GetRuntimeClassName(PlatformString* name) {
  *name = nullptr;
  return kPlatformNotImplemented;
}
PlatformResult StringVector::GetTrustLevel(int32_t* level) {
  *level = kPlatformBaseTrust;
  return kPlatformOk;
}

// Overwrites the slot without deleting what was there, so the slot must not own a handle any more.
void StringVector::Store(PlatformString* slot, PlatformString value) { *slot = Duplicate(value); }

void StringVector::Remove(PlatformString* slot) {
  if (*slot != nullptr) WinRtDeleteString(*slot);
  *slot = nullptr;
}

bool StringVector::Grow(size_t needed) {
  if (needed <= items_.Capacity()) return true;
  // Doubling keeps repeated appends cheap, and a larger request wins: from capacity 4, a need of 5
  // gives 8 and a need of 10 gives 10.
  size_t capacity = items_.Capacity() > 0 ? items_.Capacity() * 2 : 1;
  if (capacity < needed) capacity = needed;
  return items_.ReserveElements(capacity);
}

bool StringVector::Reserve(uint32_t count) { return Grow(count); }

PlatformResult StringVector::GetAt(uint32_t index, PlatformString* item) {
  if (index >= items_.size) return kPlatformBounds;
  *item = Duplicate(items_.data[index]);
  return kPlatformOk;
}

PlatformResult StringVector::get_Size(uint32_t* size) {
  *size = static_cast<uint32_t>(items_.size);
  return kPlatformOk;
}

// The view is the vector itself with one more reference, not a snapshot, so later changes show
// through it.
PlatformResult StringVector::GetView(StringVectorView** view) {
  AddRef();
  *view = this;
  return kPlatformOk;
}

// The first match wins. A miss is also kPlatformOk with index 0, so only found tells it from a
// match at the front.
PlatformResult StringVector::IndexOf(PlatformString value, uint32_t* index, bool* found) {
  *index = 0;
  *found = false;
  for (size_t i = 0; i < items_.size; ++i) {
    if (items_.data[i] == value) {
      *index = static_cast<uint32_t>(i);
      *found = true;
      break;
    }
  }
  return kPlatformOk;
}

PlatformResult StringVector::SetAt(uint32_t index, PlatformString item) {
  if (index >= items_.size) return kPlatformBounds;
  Remove(&items_.data[index]);
  Store(&items_.data[index], item);
  return kPlatformOk;
}

PlatformResult StringVector::InsertAt(uint32_t index, PlatformString item) {
  if (index > items_.size) return kPlatformBounds;
  if (!Grow(items_.size + 1)) return kPlatformOutOfMemory;
  // An index equal to the size is allowed and moves nothing. The handles move without being
  // duplicated, so the slot at index is left with a stale copy that now belongs to the next slot;
  // Store may overwrite it, but deleting it would free a string still in use.
  std::memmove(items_.data + index + 1, items_.data + index, sizeof(PlatformString) * (items_.size - index));
  ++items_.size;
  Store(&items_.data[index], item);
  return kPlatformOk;
}

PlatformResult StringVector::RemoveAt(uint32_t index) {
  if (index >= items_.size) return kPlatformFail;
  Remove(&items_.data[index]);
  // The handle had to be deleted before this, as the shift overwrites it. With four strings and
  // index 1, two handles move down.
  std::memmove(items_.data + index, items_.data + index + 1, sizeof(PlatformString) * (items_.size - index - 1));
  --items_.size;
  return kPlatformOk;
}

PlatformResult StringVector::Append(PlatformString item) {
  if (!Grow(items_.size + 1)) return kPlatformOutOfMemory;
  Store(&items_.data[items_.size], item);
  ++items_.size;
  return kPlatformOk;
}

PlatformResult StringVector::RemoveAtEnd() {
  if (items_.size == 0) return kPlatformFail;
  Remove(&items_.data[items_.size - 1]);
  --items_.size;
  return kPlatformOk;
}

PlatformResult StringVector::Clear() {
  // The handles are deleted one by one while the storage still exists.
  for (size_t i = 0; i < items_.size; ++i) Remove(&items_.data[i]);
  items_.size = 0;
  items_.FreeStorage();
  return kPlatformOk;
}

PlatformResult StringVector::GetMany(uint32_t start, uint32_t capacity, PlatformString* items, uint32_t* actual) {
  *actual = 0;
  for (uint32_t i = 0; i < capacity; ++i) items[i] = nullptr;
  if (start > items_.size) return kPlatformBounds;
  // A start equal to the size is valid and copies nothing. With five strings, start 3 and capacity
  // 4, two are copied and the last two items stay null.
  const size_t available = items_.size - start;
  const uint32_t copied = static_cast<uint32_t>(available < capacity ? available : capacity);
  for (uint32_t i = 0; i < copied; ++i) items[i] = Duplicate(items_.data[start + i]);
  *actual = copied;
  return kPlatformOk;
}

PlatformResult StringVector::ReplaceAll(uint32_t count, PlatformString* items) {
  Clear();
  // Reserving everything up front means the appends below find their room already there. When it
  // fails, the old strings are already gone and the vector stays empty.
  if (!Reserve(count)) return kPlatformOutOfMemory;
  for (uint32_t i = 0; i < count; ++i) Append(items[i]);
  return kPlatformOk;
}

PlatformResult StringVector::First(StringIterator** iterator) {
  *iterator = NewTagged<StringVectorIterator>(count_.Tag(), this);
  return *iterator != nullptr ? kPlatformOk : kPlatformOutOfMemory;
}
