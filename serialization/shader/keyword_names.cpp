/*
 * Gives each keyword name a small number, so that a set of keywords fits in 256 bits, and turns
 * such sets back into text. Create publishes the one global table and fills it through
 * InternName256, the same path that later look-ups take. Intern searches under a read lock and
 * takes the write lock just to add a name. Since entries stay until Destroy, numbers and name
 * pointers hold for the table's whole life. FromText runs each word through InternName256, while
 * ToText goes back through GetName, sorts the names and joins them.
 */
#include "serialization/shader/keyword_names.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <new>

#include "foundation/reporting/report.h"
#include "foundation/reporting/report_once.h"
#include "foundation/text/string_utilities.h"
#include "foundation/threads/tagged_word.h"

namespace {

// Their order fixes their numbers 0 to 27.
constexpr const char* kBuiltinKeywords[kBuiltinKeywordCount] = {
    "LIGHT_DIRECTIONAL", "LIGHT_POINT",         "LIGHT_SPOT",           "LIGHT_POINT_COOKIE",
    "LIGHT_DIRECTIONAL_COOKIE", "SHADOW_NONE",  "SHADOW_DEPTH",         "SHADOW_SCREEN",
    "SHADOW_CUBE",       "SHADOW_SOFT",         "LIGHTMAP_NONE",        "LIGHTMAP_BAKED",
    "LIGHTMAP_DIRECTIONAL", "LIGHTMAP_REALTIME", "VERTEX_LIGHTS",       "FOG_NONE",
    "FOG_LINEAR",        "FOG_EXP",             "FOG_EXP2",             "INSTANCING",
    "PROCEDURAL_INSTANCING", "STEREO_SINGLE_PASS", "STEREO_MULTIVIEW",  "HDR_OUTPUT",
    "COLOR_SPACE_LINEAR", "ALPHA_TEST",         "ALPHA_PREMULTIPLY",    "SOFT_PARTICLES",
};

std::atomic<KeywordNameTable*> gTable{nullptr};

// ReportMessageOnce keeps its set for one thread at a time; keyword look-ups come from any thread.
std::mutex gReportMutex;

// The copy includes the terminating zero and belongs to the caller, who stores it in the table or
// frees it. Null when memory runs out.
char* CopyName(const char* name) {
  size_t length = std::strlen(name);
  char* copy = static_cast<char*>(AllocateAligned(length + 1, kMemoryTagKeywordNames, 16, __FILE__, __LINE__));
  if (copy != nullptr) std::memcpy(copy, name, length + 1);
  return copy;
}

}  // namespace

// Keys are compared by their text, not their address, so a name in a caller's temporary buffer
// finds the table's own copy.
bool KeywordNameTable::NameLess::operator()(const char* a, const char* b) const { return CompareStrings(a, b) < 0; }

bool KeywordNameTable::Create() {
  if (gTable.load() != nullptr) return false;
  void* memory = AllocateAligned(sizeof(KeywordNameTable), kMemoryTagKeywordNames, 16, __FILE__, __LINE__);
  if (memory == nullptr) return false;
  // The pointer must be stored before the loop below, because InternName256 finds the table
  // through Get and would otherwise report an error and return 255 for each built-in name.
  gTable.store(new (memory) KeywordNameTable());
  for (const char* name : kBuiltinKeywords) InternName256(name);
  return true;
}

void KeywordNameTable::Destroy() {
  // The exchange makes a second call find null and return. The table is then freed without taking
  // its lock, so look-ups on other threads must have ended.
  KeywordNameTable* table = gTable.exchange(nullptr);
  if (table == nullptr) return;
  // The map holds bare pointers and does not free its keys, so the text of each name is released
  // here. Clearing the map afterwards compares no keys and so does not read the freed text.
  for (auto& entry : table->numbers_) FreeTagged(const_cast<char*>(entry.first), kMemoryTagKeywordNames);
  table->numbers_.clear();
  table->~KeywordNameTable();
  FreeTagged(table, kMemoryTagKeywordNames);
}

// The acquire load pairs with the store in Create: a thread that sees the pointer also sees the
// constructed table.
KeywordNameTable* KeywordNameTable::Get() { return gTable.load(std::memory_order_acquire); }

int32_t KeywordNameTable::Count() {
  lock_.LockRead();
  int32_t count = static_cast<int32_t>(numbers_.size());
  lock_.UnlockRead();
  return count;
}

// Made under the read lock: builds text only, never interns.
void KeywordNameTable::ReportFull(const char* name) {
  CoreString message = FormatString("More than %d shader keywords are in use; \"%s\" was not added. In use:",
                                    kMaxKeywordCount, name);
  // This walks numbers_, so the caller must hold the lock. Names come out in the map's key order,
  // not by number.
  for (const auto& entry : numbers_) {
    message.PushBack(' ');
    message.Append(entry.first);
  }
  std::lock_guard<std::mutex> guard(gReportMutex);
  ReportMessageOnce(message.CStr(), 0x100, 0, __FILE__, __LINE__);
}

int32_t KeywordNameTable::Intern(const char* name) {
  // A known name, the common case once keywords are registered, needs just the read lock, so such
  // look-ups do not block each other.
  lock_.LockRead();
  auto found = numbers_.find(name);
  if (found != numbers_.end()) {
    int32_t number = found->second;
    lock_.UnlockRead();
    return number;
  }
  if (numbers_.size() >= static_cast<size_t>(kMaxKeywordCount)) {
    ReportFull(name);
    lock_.UnlockRead();
    return kMaxKeywordCount - 1;
  }
  lock_.UnlockRead();

  // The copy is made with no lock held, so an allocation does not hold up other threads. The price
  // is that it may turn out not to be needed and is freed again below.
  char* copy = CopyName(name);
  if (copy == nullptr) return kMaxKeywordCount - 1;  // reported by the allocator
  lock_.LockWrite();
  // Another thread may have registered it, or filled the table, since the read lock was released.
  found = numbers_.find(name);
  if (found != numbers_.end()) {
    int32_t number = found->second;
    lock_.UnlockWrite();
    FreeTagged(copy, kMemoryTagKeywordNames);
    return number;
  }
  if (numbers_.size() >= static_cast<size_t>(kMaxKeywordCount)) {
    lock_.UnlockWrite();
    FreeTagged(copy, kMemoryTagKeywordNames);
    // ReportFull reads the map, so the read lock is taken again after the write lock is given up.
    // The table is still full then, since no entry is removed before Destroy.
    lock_.LockRead();
    ReportFull(name);
    lock_.UnlockRead();
    return kMaxKeywordCount - 1;
  }
  // The current size is the next free number because entries are not removed: with the 28 built-in
  // names present, the first new name gets 28. From here on the map's key is the copy, which
  // Destroy frees.
  int32_t number = static_cast<int32_t>(numbers_.size());
  numbers_.emplace(copy, number);
  lock_.UnlockWrite();
  return number;
}

const char* KeywordNameTable::GetName(int32_t number) {
  KeywordNameTable* table = Get();
  if (table == nullptr) return "";
  const char* result = "";
  table->lock_.LockRead();
  // The map is ordered by name, so finding a number means walking the entries, at most 256 of
  // them.
  for (const auto& entry : table->numbers_) {
    if (entry.second == number) {
      result = entry.first;
      break;
    }
  }
  table->lock_.UnlockRead();
  return result;
}

int32_t InternName256(const char* name) {
  KeywordNameTable* table = KeywordNameTable::Get();
  if (table == nullptr) {
    ENGINE_REPORT(kReportError, "The shader keyword %s was looked up before the keyword table exists", name);
    return kMaxKeywordCount - 1;
  }
  // A null name is looked up as an empty string, because the comparison and strlen need real text.
  return table->Intern(name != nullptr ? name : "");
}

void ShaderKeywordSet::FromText(const CoreString& text, ShaderKeywordSet& set) {
  set.ClearAll();
  size_t length = text.Size();
  char stackBuffer[2000];
  char* buffer = stackBuffer;
  // One name can be as long as the whole text, so the buffer needs length + 1 bytes. Text of up to
  // 1998 characters uses the stack; from 1999 on the buffer is allocated. If that fails, the set
  // stays empty.
  if (length + 1 >= sizeof stackBuffer) {
    buffer = static_cast<char*>(AllocateAligned(length + 1, kMemoryTagThreadTemp, 1, __FILE__, __LINE__));
    if (buffer == nullptr) return;
  }
  size_t position = 0;
  while (true) {
    // For "A  B" the first pass takes "A" and moves to 2. There the next space is at 2 itself, so
    // nothing is added. The third pass starts at 3, finds no space, takes "B" and ends.
    size_t space = text.Find(' ', position);
    size_t end = space == CoreString::kNotFound ? length : space;
    if (end > position) {
      std::memcpy(buffer, text.CStr() + position, end - position);
      buffer[end - position] = '\0';
      // A name not seen before is registered by this call, so reading text can use up numbers in
      // the table.
      set.Set(InternName256(buffer));
    }
    if (space == CoreString::kNotFound) break;
    position = space + 1;
  }
  if (buffer != stackBuffer) FreeTagged(buffer, kMemoryTagThreadTemp);
}

int32_t ShaderKeywordSet::CountBits(const ShaderKeywordSet& set) {
  int32_t count = 0;
  for (uint32_t word : set.words) count += std::popcount(word);
  return count;
}

void ShaderKeywordSet::ToSortedNames(const ShaderKeywordSet& set, std::vector<CoreString>& names) {
  names.clear();
  names.reserve(static_cast<size_t>(CountBits(set)));
  for (int32_t number = 0; number < kMaxKeywordCount; ++number) {
    if (set.Has(number)) names.emplace_back(KeywordNameTable::GetName(number));
  }
  // Numbers depend on the order in which names were registered. Sorting by text makes equal sets
  // give equal text whatever that order was.
  std::sort(names.begin(), names.end(), CoreStringLess{});
}

void ShaderKeywordSet::ToText(const ShaderKeywordSet& set, CoreString& text) {
  std::vector<CoreString> names;
  ToSortedNames(set, names);
  JoinWithSpaces(names, text);
}

void JoinWithSpaces(const std::vector<CoreString>& names, CoreString& text) {
  text.Resize(0);
  size_t total = 0;
  // Counts one space per name, one more than is needed: "A" and "BC" reserve 5 characters for the
  // 4 of "A BC".
  for (const CoreString& name : names) total += name.Size() + 1;
  text.Reserve(total);
  for (const CoreString& name : names) {
    if (!text.Empty()) text.PushBack(' ');
    text.Append(name);
  }
}

void SortAndJoinNames(const std::vector<CoreString>& names, CoreString& text) {
  std::vector<CoreString> sorted = names;
  std::sort(sorted.begin(), sorted.end(), CoreStringLess{});
  JoinWithSpaces(sorted, text);
}
