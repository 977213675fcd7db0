// SharedString: the immutable, reference-counted text that objects hold for names. A holder is one
// pointer to zero-terminated characters, so reading costs nothing. Texts of the common-name pool
// (the static block of common type and field names that layout trees use as well) are used in place
// and never counted; any other text is a heap copy behind a small header {count, memory tag}.
// Assigning a text the pool holds yields the pool's copy, so common names never allocate.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/memory_manager.h"

constexpr MemoryTag kMemoryTagSharedString = 66;
constexpr uint32_t kSharedStringBucketCount = 20;

// The ELF hash over the bytes of text, each taken as a signed 8-bit value.
uint32_t HashTextElf(const char* text);

class SharedString {
 public:
  SharedString() = default;
  ~SharedString() { Release(); }
  SharedString(const SharedString& other) { Assign(other); }
  SharedString& operator=(const SharedString& other) {
    Assign(other);
    return *this;
  }

  // Holds text: the pool's copy when the pool has an equal text, else a new heap copy under
  // memoryTag. text may point into the text this holder has now. Returns the held text.
  const char* AssignText(const char* text, MemoryTag memoryTag);
  // Shares other's text (also when other is this holder). Returns the held text.
  const char* Assign(const SharedString& other);
  // Drops this holder's share of a heap copy (freeing it with the last one); the holder becomes null.
  void Release();
  // Release, then hold the empty literal.
  void Reset();

  const char* CStr() const { return text_; }
  bool IsNull() const { return text_ == nullptr; }
  // A literal is a pool text (never counted, never freed).
  // entry point for tests' checks: whether a shared name points at the common texts; game has no reader.
  bool IsLiteral() const;
  // The count of a heap copy; 0 for a literal or a null holder.
  int32_t GetReferenceCount() const;
  // The tag a heap copy was allocated under; -1 for a literal or a null holder.
  // entry point for tests' checks: the memory tag of a shared name's copy; game has no reader.
  MemoryTag GetHeapMemoryTag() const;

 private:
  struct Header {
    std::atomic<int32_t> referenceCount;
    int32_t memoryTag;
  };
  static Header* HeaderOf(const char* text) {
    return reinterpret_cast<Header*>(const_cast<char*>(text) - sizeof(Header));
  }

  const char* text_ = nullptr;
};
static_assert(sizeof(SharedString) == sizeof(void*), "a holder is one pointer");

// The process-wide index of the common-name pool: every pool text filed under HashTextElf % 20.
class SharedStringInternTable {
 public:
  struct Entry {
    uint32_t hash;
    const char* text;
  };

  SharedStringInternTable();
  ~SharedStringInternTable();
  SharedStringInternTable(const SharedStringInternTable&) = delete;
  SharedStringInternTable& operator=(const SharedStringInternTable&) = delete;

  // Files every text of the pool [begin, end) in pool order.
  void Construct(const char* begin, const char* end);
  // The pool's copy of text; text itself when it is null or already lies in the pool; null when the
  // pool has no equal text.
  const char* FindCommonName(const char* text) const;
  const DynamicArray<Entry>& GetBucket(uint32_t index) const { return buckets_[index]; }

 private:
  void FreeBuckets();

  DynamicArray<Entry> buckets_[kSharedStringBucketCount];
  const char* poolBegin_ = nullptr;
  const char* poolEnd_ = nullptr;
};

// The common-name pool is defined by the serialisation layer above this one, which installs it once,
// before main, through InstallCommonNamePool; installing another pool later is refused, since
// holders may point into the first. The table is built on first use and rebuilt when the pool is
// installed; both happen before any engine thread exists.
bool InstallCommonNamePool(const char* begin, const char* end);
// Whether text lies inside the installed pool, or is the empty literal.
bool IsCommonNameText(const char* text);
// The empty text of the pool (a static empty text while the pool has none).
const char* GetEmptyLiteral();
void CreateSharedStringInternTable();
void DestroySharedStringInternTable();
SharedStringInternTable* GetSharedStringInternTable();
