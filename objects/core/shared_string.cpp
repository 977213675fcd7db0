/*
 * Turns names into pointers into one static pool of common texts or, failing that, into counted
 * heap copies. AssignText asks the intern table first and allocates only when no pool text
 * matches; sharing and releasing then tell the two kinds apart by address alone. The pool bounds,
 * the empty literal and the table pointer are file-wide state without a lock. Pool and table may
 * arrive in either order, and whichever comes second gets the texts filed.
 */
#include "objects/core/shared_string.h"

#include <cstring>
#include <new>

#include "foundation/reporting/report.h"

namespace {

// Holders that were reset before a pool with an empty text existed keep pointing here, so it stays a
// literal for the whole run.
constexpr char kFallbackEmptyText[1] = "";

const char* gPoolBegin = nullptr;
const char* gPoolEnd = nullptr;
const char* gEmptyLiteral = kFallbackEmptyText;
SharedStringInternTable* gInternTable = nullptr;

// Frees the table at exit; constructed together with the table.
struct InternTableExitGuard {
  ~InternTableExitGuard() { DestroySharedStringInternTable(); }
};

// Doubles the capacity when the bucket is full (1, 2, 4, 8); false means that memory ran out and
// the entry was not filed.
bool PushEntry(DynamicArray<SharedStringInternTable::Entry>& bucket, const SharedStringInternTable::Entry& entry) {
  if (bucket.size == bucket.Capacity() && !bucket.ReserveElements(bucket.Capacity() == 0 ? 1 : bucket.Capacity() * 2)) {
    return false;
  }
  return bucket.PushBack(entry) != nullptr;
}

// Shrinks an owned bucket's storage to exactly its size.
void TrimBucket(DynamicArray<SharedStringInternTable::Entry>& bucket) {
  if (!bucket.OwnsBuffer() || bucket.size == bucket.Capacity()) return;
  if (bucket.size == 0) {
    bucket.FreeStorage();
    bucket.capacity = 0;
    return;
  }
  // After doubling, five entries may sit in room for eight; this cuts the block to five.
  void* trimmed = ReallocateTagged(bucket.data, bucket.size * sizeof(SharedStringInternTable::Entry), 4,
                                   kMemoryTagSharedString, 0, __FILE__, __LINE__);
  if (trimmed == nullptr) return;  // the old block stays valid
  bucket.data = static_cast<SharedStringInternTable::Entry*>(trimmed);
  bucket.capacity = bucket.size;
}

}  // namespace

// Each byte shifts the sum up by four bits; what reaches the top four bits is folded into bits 4
// to 7 and cleared, so the result stays below 0x10000000. For "ab" it is 0x61, then 0x610 + 0x62 =
// 0x672 = 1650, which files under bucket 1650 % 20 = 10.
uint32_t HashTextElf(const char* text) {
  uint32_t h = 0;
  for (const char* c = text; *c != 0; ++c) {
    h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*c)));
    const uint32_t g = h & 0xF0000000u;
    h = h ^ g ^ (g >> 24);
  }
  return h;
}

bool SharedString::IsLiteral() const { return text_ != nullptr && IsCommonNameText(text_); }

int32_t SharedString::GetReferenceCount() const {
  if (text_ == nullptr || IsCommonNameText(text_)) return 0;
  return HeaderOf(text_)->referenceCount.load(std::memory_order_acquire);
}

MemoryTag SharedString::GetHeapMemoryTag() const {
  if (text_ == nullptr || IsCommonNameText(text_)) return -1;
  return HeaderOf(text_)->memoryTag;
}

const char* SharedString::AssignText(const char* text, MemoryTag memoryTag) {
  // A null text is the empty name (SetName(nullptr) reaches here).
  if (text == nullptr) {
    Reset();
    return text_;
  }
  // The new text is made before the old one is released: text may lie inside the held copy.
  const char* held = nullptr;
  // Without a table, as after a failed allocation, held stays null and the text is copied like any
  // other.
  if (SharedStringInternTable* table = GetSharedStringInternTable()) held = table->FindCommonName(text);
  if (held == nullptr) {
    const size_t length = std::strlen(text);
    // One block holds header, characters and final zero: "Cube" takes 8 + 4 + 1 = 13 bytes.
    // HeaderOf relies on the characters starting right behind the header.
    char* block = static_cast<char*>(AllocateTagged(length + sizeof(Header) + 1, 16, memoryTag, 0, __FILE__, __LINE__));
    if (block == nullptr) {
      // Without memory the holder gives up its old text too and ends up null, not at the empty
      // literal.
      Release();
      return nullptr;
    }
    new (block) Header{{1}, memoryTag};
    char* characters = block + sizeof(Header);
    std::memcpy(characters, text, length + 1);
    held = characters;
  }
  Release();
  text_ = held;
  return text_;
}

const char* SharedString::Assign(const SharedString& other) {
  // Taking the new share first keeps self-assignment from freeing the text.
  const char* held = other.text_;
  // Relaxed order is enough, because other's own share keeps the count above zero meanwhile.
  if (held != nullptr && !IsCommonNameText(held)) HeaderOf(held)->referenceCount.fetch_add(1, std::memory_order_relaxed);
  Release();
  text_ = held;
  return text_;
}

void SharedString::Release() {
  const char* text = text_;
  text_ = nullptr;
  if (text == nullptr || IsCommonNameText(text)) return;
  Header* header = HeaderOf(text);
  // fetch_sub returns the count before the subtraction, so 1 means that this was the last holder.
  // Acquire-release order puts the other holders' use of the block before the free.
  if (header->referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    // Read before the header is destroyed, since FreeTagged still needs it.
    const MemoryTag tag = header->memoryTag;
    header->~Header();
    FreeTagged(header, tag);
  }
}

void SharedString::Reset() {
  Release();
  text_ = GetEmptyLiteral();
}

SharedStringInternTable::SharedStringInternTable() {
  for (DynamicArray<Entry>& bucket : buckets_) bucket.tag = kMemoryTagSharedString;
}

SharedStringInternTable::~SharedStringInternTable() { FreeBuckets(); }

void SharedStringInternTable::FreeBuckets() {
  for (DynamicArray<Entry>& bucket : buckets_) {
    bucket.FreeStorage();
    bucket.size = 0;
    bucket.capacity = 0;
  }
}

void SharedStringInternTable::Construct(const char* begin, const char* end) {
  // A table built before the pool was installed is built again here, so its earlier entries go
  // first.
  FreeBuckets();
  poolBegin_ = begin;
  poolEnd_ = end;
  for (const char* cursor = begin; cursor != nullptr && cursor < end;) {
    const size_t length = std::strlen(cursor);
    const uint32_t hash = HashTextElf(cursor);
    if (!PushEntry(buckets_[hash % kSharedStringBucketCount], {hash, cursor})) {
      ENGINE_ERROR("The shared-string intern table ran out of memory; common names will be copied");
    }
    cursor += length + 1;
  }
  for (DynamicArray<Entry>& bucket : buckets_) TrimBucket(bucket);
}

const char* SharedStringInternTable::FindCommonName(const char* text) const {
  if (text == nullptr || (text >= poolBegin_ && text < poolEnd_)) return text;
  const uint32_t hash = HashTextElf(text);
  const DynamicArray<Entry>& bucket = buckets_[hash % kSharedStringBucketCount];
  for (const Entry& entry : bucket) {
    if (entry.hash == hash && std::strcmp(entry.text, text) == 0) return entry.text;
  }
  return nullptr;
}

bool InstallCommonNamePool(const char* begin, const char* end) {
  if (gPoolBegin != nullptr) {
    if (gPoolBegin == begin && gPoolEnd == end) return true;
    ENGINE_ERROR("A second common-name pool was installed; the first one stays");
    return false;
  }
  gPoolBegin = begin;
  gPoolEnd = end;
  for (const char* cursor = begin; cursor < end; cursor += std::strlen(cursor) + 1) {
    // A zero byte where a text should start is an empty text; the first one becomes the literal
    // that Reset hands out.
    if (*cursor == 0) {
      gEmptyLiteral = cursor;
      break;
    }
  }
  if (gInternTable != nullptr) gInternTable->Construct(gPoolBegin, gPoolEnd);
  return true;
}

bool IsCommonNameText(const char* text) {
  // Before a pool is installed both bounds are null, so only the fallback text passes.
  return (text >= gPoolBegin && text < gPoolEnd) || text == kFallbackEmptyText;
}

const char* GetEmptyLiteral() { return gEmptyLiteral; }

void CreateSharedStringInternTable() {
  if (gInternTable != nullptr) return;
  SharedStringInternTable* table = NewTagged<SharedStringInternTable>(kMemoryTagSharedString);
  if (table == nullptr) return;
  table->Construct(gPoolBegin, gPoolEnd);
  gInternTable = table;
  static InternTableExitGuard exitGuard;
}

void DestroySharedStringInternTable() {
  DeleteTagged(gInternTable, kMemoryTagSharedString);
  gInternTable = nullptr;
}

SharedStringInternTable* GetSharedStringInternTable() {
  // Also serves static initialisers that run before the one at the end of this file.
  if (gInternTable == nullptr) CreateSharedStringInternTable();
  return gInternTable;
}

namespace {
// The table exists before main, so assignments in static initialisers after this one find it.
const bool gInternTableCreatedAtStart = (CreateSharedStringInternTable(), true);
}  // namespace
