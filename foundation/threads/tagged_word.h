// A pointer paired with a tag, changed as one unit by a 16-byte compare-exchange (cmpxchg16b), the
// base of the lock-free stack and queue and of the job system's group states. Containers increment
// the tag on every change so that a pointer that left and came back between a thread's read and its
// exchange is recognised (the ABA problem).
//
// Layout: {pointer, tag} in two 8-byte words, aligned to 16; the tag is 32-bit, zero-extended in the
// high word. A 64-bit form with 32-bit offsets would tie every node to one pool; 16 bytes lets any
// node anywhere take part.
#pragma once

#include <cstdint>

// Reads a word that another thread may overwrite at the same moment, where the caller's following
// compare-exchange discards the value when that happened (a stale pop reading a node's link after the
// node left the container). Hidden from ThreadSanitizer: the race is intended and harmless.
#if defined(__SANITIZE_THREAD__)
[[gnu::noinline, gnu::no_sanitize_thread]] uintptr_t LoadRacyWord(const void* address);
#else
inline uintptr_t LoadRacyWord(const void* address) {
  return __atomic_load_n(static_cast<const uintptr_t*>(address), __ATOMIC_ACQUIRE);
}
#endif

class alignas(16) TaggedWord {
 public:
  struct Value {
    void* pointer;
    uint32_t tag;
  };

  constexpr TaggedWord() : words_{0, 0} {}
  TaggedWord(const TaggedWord&) = delete;
  TaggedWord& operator=(const TaggedWord&) = delete;

  // Stores {null, 0}. Not atomic as a pair: for words no other thread uses yet.
  void Clear() { Store(nullptr, 0); }
  // Plain store of both halves; not atomic as a pair.
  void Store(void* pointer, uint32_t tag) {
    __atomic_store_n(&words_[1], static_cast<uint64_t>(tag), __ATOMIC_RELAXED);
    __atomic_store_n(&words_[0], reinterpret_cast<uint64_t>(pointer), __ATOMIC_RELEASE);
  }

  void* GetPointer() const { return reinterpret_cast<void*>(__atomic_load_n(&words_[0], __ATOMIC_ACQUIRE)); }
  uint32_t GetTag() const { return static_cast<uint32_t>(__atomic_load_n(&words_[1], __ATOMIC_ACQUIRE)); }
  // Both halves from one atomic read.
  void* Load(uint32_t* tag) const {
    Value value = LoadAtomic();
    if (tag != nullptr) *tag = value.tag;
    return value.pointer;
  }
  Value LoadAtomic() const {
    Raw raw = __sync_val_compare_and_swap(AsRaw(), Raw{0}, Raw{0});
    return Unpack(raw);
  }
  // The two halves read one after the other (tag first), cheaper than LoadAtomic. The pair may never
  // have existed; a following CompareExchange then fails and reports the real value.
  Value LoadRelaxed() const {
    uint32_t tag = static_cast<uint32_t>(__atomic_load_n(&words_[1], __ATOMIC_ACQUIRE));
    void* pointer = reinterpret_cast<void*>(__atomic_load_n(&words_[0], __ATOMIC_ACQUIRE));
    return Value{pointer, tag};
  }

  // Replaces expected with desired when the word holds expected; otherwise expected receives the
  // word's value. Full barrier.
  bool CompareExchange(Value& expected, Value desired) {
    Raw old = Pack(expected);
    Raw seen = __sync_val_compare_and_swap(AsRaw(), old, Pack(desired));
    if (seen == old) return true;
    expected = Unpack(seen);
    return false;
  }

  // While the tag equals expectedTag: writes the current pointer into *linkField (the link of the
  // chain's last node) and exchanges {pointer, expectedTag} for {node, expectedTag}. True on success,
  // false as soon as the tag differs.
  bool PushIfTag(void* node, void** linkField, uint32_t expectedTag) {
    Value current = LoadRelaxed();
    while (current.tag == expectedTag) {
      __atomic_store_n(linkField, current.pointer, __ATOMIC_RELAXED);
      if (CompareExchange(current, Value{node, expectedTag})) return true;
    }
    return false;
  }
  // Atomically replaces the word with {null, newTag}; returns the previous pointer.
  void* Reset(uint32_t newTag) {
    Value current = LoadRelaxed();
    while (!CompareExchange(current, Value{nullptr, newTag})) {
    }
    return current.pointer;
  }
  // One exchange from {pointer, tag} to {null, tag + 1}: pointer on success, null on failure.
  void* TakeIfEqual(void* pointer, uint32_t tag) {
    Value expected{pointer, tag};
    return CompareExchange(expected, Value{nullptr, tag + 1}) ? pointer : nullptr;
  }

 private:
  using Raw = unsigned __int128;
  using AliasedRaw [[gnu::may_alias]] = unsigned __int128;

  AliasedRaw* AsRaw() const { return reinterpret_cast<AliasedRaw*>(const_cast<uint64_t*>(words_)); }
  static Raw Pack(Value value) {
    return static_cast<Raw>(reinterpret_cast<uint64_t>(value.pointer)) | (static_cast<Raw>(value.tag) << 64);
  }
  static Value Unpack(Raw raw) {
    return Value{reinterpret_cast<void*>(static_cast<uint64_t>(raw)), static_cast<uint32_t>(raw >> 64)};
  }

  uint64_t words_[2];  // pointer, tag
};
static_assert(sizeof(TaggedWord) == 16 && alignof(TaggedWord) == 16);
