/*
 * Holds UTF-16 text that is either allocated here or borrowed from a managed string, with owns
 * deciding whether Destroy frees it. Managed strings are reached through one replaceable object,
 * gManagedStrings, which is never null.
 */
#include "foundation/text/wide_buffer.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "foundation/text/utf8_conversion.h"

namespace {
WideBufferManagedStrings gNoRuntime;
WideBufferManagedStrings* gManagedStrings = &gNoRuntime;

char16_t* AllocateUnits(size_t count, MemoryTag label) {
  void* memory = AllocateTagged(count * sizeof(char16_t), 16, label, 0, __FILE__, __LINE__);
  if (memory == nullptr) ENGINE_ERROR("A text of %zu UTF-16 units could not be held: out of memory", count);
  return static_cast<char16_t*>(memory);
}
}  // namespace

bool WideBufferManagedStrings::GetCharacters(ManagedObject*, const char16_t**, uint32_t*) { return false; }
ManagedObject* WideBufferManagedStrings::CreateFromUtf16(const char16_t*, uint32_t) { return nullptr; }

void SetWideBufferManagedStrings(WideBufferManagedStrings* strings) {
  gManagedStrings = strings != nullptr ? strings : &gNoRuntime;
}
WideBufferManagedStrings& GetWideBufferManagedStrings() { return *gManagedStrings; }

bool WideBuffer::ConstructFromUtf8(const char* text, MemoryTag memoryLabel) {
  units = nullptr;
  length = 0;
  owns = false;
  label = memoryLabel;
  size_t bytes = text != nullptr ? std::strlen(text) : 0;
  if (bytes == 0) return true;
  // No sequence gives more units than it has bytes.
  char16_t* memory = AllocateUnits(bytes, label);
  if (memory == nullptr) return false;
  units = memory;
  length = static_cast<uint32_t>(ConvertUtf8ToUtf16Units(text, bytes, memory));
  owns = true;
  return true;
}

void WideBuffer::Destroy() {
  if (owns && units != nullptr) FreeTagged(units, label);
  units = nullptr;
  length = 0;
  owns = false;
}

// The fields are cleared first because Assign ends up in Destroy, which reads owns and units.
bool WideBuffer::CopyConstruct(const WideBuffer& other, MemoryTag memoryLabel) {
  units = nullptr;
  length = 0;
  owns = false;
  label = memoryLabel;
  return Assign(other);
}

bool WideBuffer::Assign(const WideBuffer& other) {
  if (&other == this) return true;
  char16_t* copy = nullptr;
  if (other.length != 0) {
    // Made before the own units go, so that a failure keeps them (and other may share them).
    copy = AllocateUnits(other.length, label);
    if (copy == nullptr) return false;
    std::memcpy(copy, other.units, other.length * sizeof(char16_t));
  }
  // The label stays this buffer's own: it was used for the copy and is needed again when the copy
  // is freed.
  Destroy();
  units = copy;
  length = other.length;
  owns = copy != nullptr;
  return true;
}

void WideBuffer::BorrowManagedString(ManagedObject* string) {
  Destroy();
  const char16_t* characters = nullptr;
  uint32_t count = 0;
  if (string == nullptr || !gManagedStrings->GetCharacters(string, &characters, &count) || count == 0) return;
  // owns stays false after Destroy, so these characters are never freed here; the cast only fits
  // the field's type.
  units = const_cast<char16_t*>(characters);
  length = count;
}

ManagedObject* WideBuffer::ToManagedString() const {
  if (length == 0) return nullptr;
  // The units carry no terminator but CreateFromUtf16 expects one, hence a temporary copy.
  // Widening to size_t before adding 1 keeps the largest 32-bit length from wrapping to 0.
  char16_t* terminated = AllocateUnits(size_t{length} + 1, kMemoryTagThreadTemp);
  if (terminated == nullptr) return nullptr;
  std::memcpy(terminated, units, length * sizeof(char16_t));
  terminated[length] = 0;
  ManagedObject* string = gManagedStrings->CreateFromUtf16(terminated, length);
  FreeTagged(terminated, kMemoryTagThreadTemp);
  return string;
}
