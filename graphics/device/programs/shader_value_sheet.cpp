/*
 * Stores shader values by name id in three arrays: names and entries run in parallel, grouped by
 * category through the boundaries, while values holds the raw bytes in the order they were added.
 * An entry packs the value's byte offset, its array count and the colour flag into one word.
 * Setters look a name up and overwrite its bytes, or insert a new entry; colour values are
 * converted to linear on the way in and back on the way out. A sheet can be written to a flat
 * block and read back as a view that borrows the block's memory, which is copied before the first
 * change.
 */
#include "graphics/device/programs/shader_value_sheet.h"

#include <cstring>
#include <new>

#include "foundation/hashes/murmur_hash.h"
#include "foundation/math/gradient.h"
#include "foundation/reporting/report.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/pixel_formats/color_conversion.h"

namespace {

constexpr uint32_t kSheetHashSeed = 0x9747b28cu;

const char* NameText(int32_t name) { return ShaderPropertyName{name}.ToString(); }

// Names and entries grow geometrically; the values exactly.
bool ReserveGrowing(DynamicArray<int32_t>& array, size_t needed) {
  // A capacity of 8 asked for 9 becomes 16; an empty array asked for 1 gets just 1, since twice
  // nothing is too little.
  if (array.Capacity() >= needed) return true;
  const size_t doubled = array.Capacity() * 2;
  return array.ReserveElements(doubled > needed ? doubled : needed);
}
bool ReserveGrowing(DynamicArray<uint32_t>& array, size_t needed) {
  if (array.Capacity() >= needed) return true;
  const size_t doubled = array.Capacity() * 2;
  return array.ReserveElements(doubled > needed ? doubled : needed);
}

// Copies bytes instead of casting the pointer, so the address need not be aligned for T.
template <typename T>
T LoadValue(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
template <typename T>
void StoreValue(uint8_t* at, const T& value) {
  std::memcpy(at, &value, sizeof value);
}

// Makes array an owned copy of count elements of source, reserving exactly when short.
template <typename T, size_t kAlignment>
bool CopyElements(DynamicArray<T, kAlignment>& array, const T* source, size_t count) {
  if (!array.OwnsBuffer()) {
    // A borrowed view is never written: the copy gets a buffer of its own.
    array.data = nullptr;
    array.size = 0;
    array.capacity = 0;
  }
  if (array.Capacity() < count) {
    // The old elements are about to be replaced, so none count while the array grows; on failure
    // the array is left empty.
    array.size = 0;
    if (!array.ReserveElements(count)) return false;
  }
  if (count != 0) std::memcpy(array.data, source, count * sizeof(T));
  array.size = count;
  return true;
}

}  // namespace

// The fourth component is passed through unchanged, and outside linear colour space so is the
// whole colour.
ShaderVector ColorToLinear(const ShaderVector& color) {
  if (!IsLinearColorSpace()) return color;
  return {SrgbToLinear(color.x), SrgbToLinear(color.y), SrgbToLinear(color.z), color.w};
}

ShaderVector ColorToGamma(const ShaderVector& color) {
  if (!IsLinearColorSpace()) return color;
  return {LinearToSrgb(color.x), LinearToSrgb(color.y), LinearToSrgb(color.z), color.w};
}

// Overwrites the arrays without freeing them, so it is for a new sheet or one whose storage is
// already gone. The caller holds the first reference.
void ShaderValueSheet::Construct(MemoryTag tag) {
  referenceCount = 1;
  for (int32_t& boundary : boundaries) boundary = 0;
  names = {};
  entries = {};
  values = {};
  names.tag = entries.tag = values.tag = tag;
  fullHash = layoutHash = 0;
  memoryTag = tag;
  flags = 1;
}

// Leaves the boundaries alone; a sheet that lives on must have them reset or replaced, as Clear
// and ReadFlat do, or look-ups would index empty arrays.
void ShaderValueSheet::DestroyStorage() {
  names.FreeStorage();
  entries.FreeStorage();
  values.FreeStorage();
  names.size = entries.size = values.size = 0;
  names.capacity = entries.capacity = values.capacity = 0;
}

uint32_t ShaderValueSheet::ElementSize(int32_t category) {
  static constexpr uint32_t kSizes[kSheetCategoryCount] = {4, 16, 64, 32, 4};
  return kSizes[category];
}

// With boundaries {0, 2, 5, 5, 5, 5} category 0 owns indices 0 and 1 and category 1 owns 2 to 4.
// One name may occur in several categories. If appending has put it twice into one category, the
// older entry is found, because new ones go to the end of the range.
int32_t ShaderValueSheet::Find(int32_t category, int32_t name) const {
  for (int32_t i = boundaries[category]; i < boundaries[category + 1]; ++i) {
    if (names[i] == name) return i;
  }
  return -1;
}

bool ShaderValueSheet::HasProperty(int32_t name) const {
  for (int32_t i = 0; i < boundaries[5]; ++i) {
    if (names[i] == name) return true;
  }
  return false;
}

// Every change has to pass through here first, or it would write into the block a view was read
// from. Indices and value offsets stay the same afterwards, but pointers into the old buffers no
// longer refer to this sheet's values.
bool ShaderValueSheet::EnsureOwned() {
  if (names.OwnsBuffer() && entries.OwnsBuffer() && values.OwnsBuffer()) return true;
  DynamicArray<int32_t> ownNames = names;
  DynamicArray<uint32_t> ownEntries = entries;
  DynamicArray<uint8_t, 16> ownValues = values;
  // Drops the borrowed buffers from the struct copies, so that CopyElements allocates new ones and
  // a failure frees only those.
  ownNames.capacity = ownEntries.capacity = ownValues.capacity = 0;
  ownNames.data = nullptr;
  ownEntries.data = nullptr;
  ownValues.data = nullptr;
  ownNames.size = ownEntries.size = ownValues.size = 0;
  if (!CopyElements(ownNames, names.data, names.size) || !CopyElements(ownEntries, entries.data, entries.size) ||
      !CopyElements(ownValues, values.data, values.size)) {
    ownNames.FreeStorage();
    ownEntries.FreeStorage();
    ownValues.FreeStorage();
    ENGINE_REPORT(kReportMemoryError, "A shader value sheet of %d properties cannot be changed: out of memory",
                  boundaries[5]);
    return false;
  }
  names = ownNames;
  entries = ownEntries;
  values = ownValues;
  return true;
}

// Puts the entry at the end of its category's range and claims its bytes at the end of values.
// Inserting into category 0 with boundaries {0, 2, 5, 5, 5, 5} gives index 2 and boundaries {0, 3,
// 6, 6, 6, 6}. Later entries move up by one, so indices kept across an insertion go stale, while
// value offsets stay valid. The setters write the bytes themselves after this returns; {-1, -1}
// means nothing was added.
SheetInsertion ShaderValueSheet::InsertEntry(int32_t category, uint32_t byteSize, int32_t count, uint32_t entryFlags,
                                             int32_t name) {
  // A name without an id (an empty name, or one asked while no name registry runs) would share its
  // entry with every other such name, each value overwriting the last.
  if (name == kShaderPropertyNone) {
    ENGINE_ERROR("A shader property without a name id is not added to the sheet");
    return {-1, -1};
  }
  if (!EnsureOwned()) return {-1, -1};
  const size_t newValueSize = values.size + byteSize;
  if (newValueSize > kSheetValueByteLimit) {
    ENGINE_ERROR("Shader property '%s' is not added: its %u value bytes would take the sheet's %zu bytes past %zu",
                 NameText(name), byteSize, values.size, kSheetValueByteLimit);
    return {-1, -1};
  }
  // Everything that can fail comes first, so a refusal leaves the content as it was.
  const size_t needed = static_cast<size_t>(boundaries[5]) + 1;
  if (!ReserveGrowing(names, needed) || !ReserveGrowing(entries, needed) ||
      (values.Capacity() < newValueSize && !values.ReserveElements(newValueSize))) {
    ENGINE_REPORT(kReportMemoryError, "Shader property '%s' is not added: out of memory", NameText(name));
    return {-1, -1};
  }
  const int32_t index = boundaries[category + 1];
  for (int32_t k = category + 1; k <= 5; ++k) ++boundaries[k];
  const uint32_t offset = static_cast<uint32_t>(values.size);
  names.Insert(static_cast<size_t>(index), name);
  // A count of 0 marks a single value; arrays carry their element count.
  entries.Insert(static_cast<size_t>(index),
                 offset | ((static_cast<uint32_t>(count) & kSheetEntryCountMask) << kSheetEntryCountShift) | entryFlags);
  values.size = newValueSize;
  return {index, static_cast<int32_t>(offset)};
}

// The colour flag sticks: once an entry has it, later calls without kSheetSetColor convert as
// well. In linear colour space a colour value of 0.5 is stored as about 0.214. kSheetSetAppend
// skips the search and adds an entry even when the name is already there.
void ShaderValueSheet::SetFloat(int32_t name, float value, uint32_t setFlags) {
  if (!EnsureOwned()) return;
  int32_t index = (setFlags & kSheetSetAppend) != 0 ? -1 : Find(kSheetFloat, name);
  if (index < 0) {
    index = InsertEntry(kSheetFloat, 4, 0, (setFlags & kSheetSetColor) != 0 ? kSheetEntryColor : 0, name).index;
    if (index < 0) return;
  } else if ((setFlags & kSheetSetColor) != 0) {
    entries[index] |= kSheetEntryColor;
  }
  if ((entries[index] & kSheetEntryColor) != 0 && IsLinearColorSpace()) value = SrgbToLinear(value);
  StoreValue(ValueAt(index), value);
}

void ShaderValueSheet::SetVector(int32_t name, const ShaderVector& value, uint32_t setFlags) {
  if (!EnsureOwned()) return;
  int32_t index = (setFlags & kSheetSetAppend) != 0 ? -1 : Find(kSheetVector, name);
  if (index < 0) {
    index = InsertEntry(kSheetVector, 16, 0, (setFlags & kSheetSetColor) != 0 ? kSheetEntryColor : 0, name).index;
    if (index < 0) return;
  } else if ((setFlags & kSheetSetColor) != 0) {
    entries[index] |= kSheetEntryColor;
  }
  StoreValue(ValueAt(index), (entries[index] & kSheetEntryColor) != 0 ? ColorToLinear(value) : value);
}

void ShaderValueSheet::SetVectorComponent(int32_t name, int32_t component, float value, const ShaderVector& defaults,
                                          uint32_t setFlags) {
  if (!EnsureOwned()) return;
  int32_t index = (setFlags & kSheetSetAppend) != 0 ? -1 : Find(kSheetVector, name);
  if (index >= 0) {
    if ((setFlags & kSheetSetColor) != 0) entries[index] |= kSheetEntryColor;
  } else {
    index = InsertEntry(kSheetVector, 16, 0, (setFlags & kSheetSetColor) != 0 ? kSheetEntryColor : 0, name).index;
    if (index < 0) return;
    // The call sets one component only, so a new entry takes the other three from the defaults,
    // converted like any colour.
    StoreValue(ValueAt(index), (setFlags & kSheetSetColor) != 0 ? ColorToLinear(defaults) : defaults);
  }
  if ((entries[index] & kSheetEntryColor) != 0 && IsLinearColorSpace()) value = SrgbToLinear(value);
  // The mask wraps the component into the vector: 5 addresses component 1, at byte 4.
  StoreValue(ValueAt(index) + 4 * (component & 3), value);
}

// Returns the byte offset in values, not the entry index that SetArray returns. The offset
// survives later insertions, since new bytes go to the end. matrix must point to 16 floats.
int32_t ShaderValueSheet::SetMatrix(int32_t name, const float* matrix, uint32_t setFlags) {
  if (!EnsureOwned()) return -1;
  int32_t index = (setFlags & kSheetSetAppend) != 0 ? -1 : Find(kSheetMatrix, name);
  if (index < 0) index = InsertEntry(kSheetMatrix, 64, 0, 0, name).index;
  if (index < 0) return -1;
  std::memcpy(ValueAt(index), matrix, 64);
  return static_cast<int32_t>(ValueOffset(index));
}

int32_t ShaderValueSheet::SetBuffer(int32_t name, uint32_t handle, uint32_t setFlags) {
  if (!EnsureOwned()) return -1;
  int32_t index = (setFlags & kSheetSetAppend) != 0 ? -1 : Find(kSheetBuffer, name);
  if (index < 0) index = InsertEntry(kSheetBuffer, 4, 0, 0, name).index;
  if (index < 0) return -1;
  StoreValue(ValueAt(index), handle);
  return static_cast<int32_t>(ValueOffset(index));
}

// The first call fixes the array's length. If it was made with 8 elements, a later call with 12
// writes 8 and warns, and one with 3 overwrites the first three and leaves the other five and the
// stored count as they were. Null data writes zeros instead. elementSize must be that of the
// category.
int32_t ShaderValueSheet::SetArray(int32_t name, int32_t category, const void* data, uint32_t elementSize,
                                   int32_t count) {
  if (count <= 0 || !EnsureOwned()) return -1;
  int32_t index = Find(category, name);
  if (index < 0) {
    if (count > kSheetMaxArrayCount) {
      ENGINE_WARNING("Shader array property '%s' has %d elements; only %d are kept", NameText(name), count,
                     kSheetMaxArrayCount);
      count = kSheetMaxArrayCount;
    }
    index = InsertEntry(category, elementSize * static_cast<uint32_t>(count), count, 0, name).index;
    if (index < 0) return -1;
  } else {
    const int32_t stored = static_cast<int32_t>((entries[index] >> kSheetEntryCountShift) & kSheetEntryCountMask);
    if (stored < count) {
      ENGINE_WARNING("Shader array property '%s' is set with %d elements but holds %d; the rest are dropped",
                     NameText(name), count, stored);
      count = stored;
    }
  }
  const size_t bytes = static_cast<size_t>(elementSize) * static_cast<size_t>(count);
  if (data != nullptr) {
    std::memcpy(ValueAt(index), data, bytes);
  } else {
    std::memset(ValueAt(index), 0, bytes);
  }
  return index;
}

// Fixes an array's length ahead of its values, so a later SetArray is cut to this count. A name
// already present in the category is left untouched.
void ShaderValueSheet::AddArrayProperty(int32_t name, int32_t category, int32_t count) {
  if (count <= 0 || Find(category, name) >= 0) return;
  if (count > kSheetMaxArrayCount) {
    ENGINE_WARNING("Shader array property '%s' has %d elements; only %d are kept", NameText(name), count,
                   kSheetMaxArrayCount);
    count = kSheetMaxArrayCount;
  }
  const uint32_t elementSize = category == kSheetFloat ? 4 : category == kSheetVector ? 16 : 64;
  InsertEntry(category, elementSize * static_cast<uint32_t>(count), count, 0, name);
}

// Undoes the conversion made by SetFloat, so callers get back the colour value they set, up to
// rounding; GetValue hands out the stored bytes unconverted.
float ShaderValueSheet::GetFloatAt(int32_t index) const {
  const float value = LoadValue<float>(ValueAt(index));
  return (entries[index] & kSheetEntryColor) != 0 && IsLinearColorSpace() ? LinearToSrgb(value) : value;
}

ShaderVector ShaderValueSheet::GetVectorAt(int32_t index) const {
  const ShaderVector value = LoadValue<ShaderVector>(ValueAt(index));
  return (entries[index] & kSheetEntryColor) != 0 ? ColorToGamma(value) : value;
}

// Null means the entry is a single value, not that it is absent; index must be a valid one.
const uint8_t* ShaderValueSheet::GetValue(int32_t index, int32_t* count) const {
  const int32_t stored = static_cast<int32_t>((entries[index] >> kSheetEntryCountShift) & kSheetEntryCountMask);
  if (count != nullptr) *count = stored;
  return stored == 0 ? nullptr : ValueAt(index);
}

int32_t ShaderValueSheet::FindBufferOffset(int32_t name) const {
  const int32_t index = Find(kSheetBuffer, name);
  return index < 0 ? -1 : static_cast<int32_t>(ValueOffset(index));
}

bool ShaderValueSheet::Reserve(size_t count) { return names.ReserveElements(count) && entries.ReserveElements(count); }

bool ShaderValueSheet::ReserveValueBytes(size_t count) { return values.ReserveElements(count); }

// Buffers are kept only if the sheet owns all three; a borrowed view is let go in either case.
void ShaderValueSheet::Clear(bool keepBuffers) {
  for (int32_t& boundary : boundaries) boundary = 0;
  fullHash = layoutHash = 0;
  if (keepBuffers && names.OwnsBuffer() && entries.OwnsBuffer() && values.OwnsBuffer()) {
    names.size = entries.size = values.size = 0;
    return;
  }
  DestroyStorage();
}

// The sheet keeps its own reference count and memory tag; content, hashes and flags come from the
// source. The result owns its buffers even if the source is a view.
bool ShaderValueSheet::CopyFrom(const ShaderValueSheet& source) {
  if (&source == this) return true;
  const size_t count = static_cast<size_t>(source.boundaries[5]);
  // Room first, so that a failure leaves this sheet as it was.
  const bool roomy = (names.OwnsBuffer() ? names.ReserveElements(count) : true) &&
                     (entries.OwnsBuffer() ? entries.ReserveElements(count) : true) &&
                     (values.OwnsBuffer() ? values.ReserveElements(source.values.size) : true);
  if (!roomy) {
    ENGINE_REPORT(kReportMemoryError, "A shader value sheet of %zu properties cannot be copied: out of memory", count);
    return false;
  }
  // These struct copies still point at this sheet's buffers, so CopyElements fills owned ones in
  // place, with the room reserved above. A borrowed array gets a new buffer, which becomes part of
  // the sheet only when all three copies have succeeded.
  DynamicArray<int32_t> newNames = names;
  DynamicArray<uint32_t> newEntries = entries;
  DynamicArray<uint8_t, 16> newValues = values;
  if (!CopyElements(newNames, source.names.data, count) || !CopyElements(newEntries, source.entries.data, count) ||
      !CopyElements(newValues, source.values.data, source.values.size)) {
    // Only borrowed views can get here; what was allocated for them goes.
    if (newNames.data != names.data) newNames.FreeStorage();
    if (newEntries.data != entries.data) newEntries.FreeStorage();
    if (newValues.data != values.data) newValues.FreeStorage();
    ENGINE_REPORT(kReportMemoryError, "A shader value sheet of %zu properties cannot be copied: out of memory", count);
    return false;
  }
  names = newNames;
  entries = newEntries;
  values = newValues;
  std::memcpy(boundaries, source.boundaries, sizeof boundaries);
  fullHash = source.fullHash;
  layoutHash = source.layoutHash;
  flags = source.flags;
  return true;
}

ShaderValueSheet* ShaderValueSheet::ConstructCopy(MemoryTag tag, const ShaderValueSheet& source) {
  void* memory = AllocateTagged(sizeof(ShaderValueSheet), alignof(ShaderValueSheet), tag, 0, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  auto* sheet = new (memory) ShaderValueSheet;
  sheet->Construct(tag);
  if (!sheet->CopyFrom(source)) {
    sheet->DestroyStorage();
    FreeTagged(memory, tag);
    return nullptr;
  }
  return sheet;
}

// Blends the floats and vectors of from into this sheet; other values here are kept. A name
// missing in to counts as zero there, and one found only in to is ignored. For an array just the
// first element is read. t is not clamped.
void ShaderValueSheet::Lerp(const ShaderValueSheet& from, const ShaderValueSheet& to, float t) {
  const bool linear = IsLinearColorSpace();
  for (int32_t i = from.boundaries[0]; i < from.boundaries[1]; ++i) {
    const int32_t other = to.Find(kSheetFloat, from.names[i]);
    const double a = LoadValue<float>(from.ValueAt(i));
    const double b = other >= 0 ? LoadValue<float>(to.ValueAt(other)) : 0.0;
    float result = static_cast<float>(a * (static_cast<double>(kScaleReference) - t) + b * t);
    const bool color = (from.entries[i] & kSheetEntryColor) != 0;
    // The blend ran on stored, linear values, and SetFloat converts colours again. Going back
    // first makes a blended 0.214 pass through as 0.5 and be stored as 0.214.
    if (color && linear) result = LinearToSrgb(result);
    SetFloat(from.names[i], result, color ? kSheetSetColor : 0);
  }
  for (int32_t i = from.boundaries[1]; i < from.boundaries[2]; ++i) {
    const int32_t other = to.Find(kSheetVector, from.names[i]);
    const ShaderVector a = LoadValue<ShaderVector>(from.ValueAt(i));
    const ShaderVector b = other >= 0 ? LoadValue<ShaderVector>(to.ValueAt(other)) : ShaderVector{0, 0, 0, 0};
    const float keep = kScaleReference - t;
    ShaderVector result = {a.x * keep + b.x * t, a.y * keep + b.y * t, a.z * keep + b.z * t, a.w * keep + b.w * t};
    const bool color = (from.entries[i] & kSheetEntryColor) != 0;
    if (color && linear) result = {LinearToSrgb(result.x), LinearToSrgb(result.y), LinearToSrgb(result.z), result.w};
    SetVector(from.names[i], result, color ? kSheetSetColor : 0);
  }
}

// Each hash seeds the next: names, then entries, then values. Sheets that differ only in value
// bytes therefore share layoutHash but not, barring collisions, fullHash. Adding the same
// properties in another order changes the offsets and so both. The setters do not refresh the
// hashes, so call this after the last change.
uint32_t ShaderValueSheet::ComputeHash() {
  const uint32_t count = static_cast<uint32_t>(boundaries[5]);
  if (count == 0) {
    fullHash = layoutHash = 0;
    return 0;
  }
  const uint32_t h1 = MurmurHash2(names.data, 4 * count, kSheetHashSeed);
  layoutHash = MurmurHash2(entries.data, 4 * count, h1);
  fullHash = MurmurHash2(values.data, static_cast<uint32_t>(values.size), layoutHash);
  return fullHash;
}

// The 32 fixed bytes are 24 of boundaries and 8 of hashes. One float and one vector take 20 + 4 *
// (2 + 2) + 32 = 68 bytes.
size_t ShaderValueSheet::GetFlatSize() const { return values.size + 4 * (names.size + entries.size) + 32; }

// block must have room for GetFlatSize bytes. The hashes are written as they stand, so ComputeHash
// has to run before this if they are to match the content.
void ShaderValueSheet::WriteFlat(void* block) const {
  auto* out = static_cast<uint8_t*>(block);
  const size_t count = static_cast<size_t>(boundaries[5]);
  std::memcpy(out, boundaries, 24);
  out += 24;
  if (count != 0) {
    std::memcpy(out, names.data, 4 * count);
    std::memcpy(out + 4 * count, entries.data, 4 * count);
  }
  out += 8 * count;
  if (values.size != 0) std::memcpy(out, values.data, values.size);
  out += values.size;
  std::memcpy(out, &fullHash, 4);
  std::memcpy(out + 4, &layoutHash, 4);
}

// The sheet becomes a view of the block, which must stay alive and unchanged until the sheet is
// changed, cleared or destroyed. A refused block leaves the sheet as it was.
bool ShaderValueSheet::ReadFlat(const void* block, size_t byteSize) {
  const auto* in = static_cast<const uint8_t*>(block);
  int32_t read[6] = {};
  if (byteSize >= 32) std::memcpy(read, in, sizeof read);
  // The block crosses from the recording thread in one process; a block that does not agree with
  // itself is still refused rather than read past.
  bool consistent = byteSize >= 32 && read[0] == 0;
  for (int k = 1; k < 6 && consistent; ++k) consistent = read[k] >= read[k - 1];
  const size_t count = consistent ? static_cast<size_t>(read[5]) : 0;
  // The size test comes before the subtraction, which would otherwise wrap around. For 68 bytes
  // and 2 properties, 68 - 32 - 16 leaves 20 value bytes; the block does not store that number
  // itself.
  if (!consistent || 8 * count + 32 > byteSize || byteSize - 32 - 8 * count >= kSheetValueByteLimit) {
    ENGINE_ERROR("A flat shader value sheet of %zu bytes is damaged", byteSize);
    return false;
  }
  DestroyStorage();
  std::memcpy(boundaries, read, sizeof read);
  // The block gives no alignment promise; the engine's flat blocks are 4-aligned after their start.
  names.BorrowBuffer(reinterpret_cast<int32_t*>(const_cast<uint8_t*>(in + 24)), count);
  entries.BorrowBuffer(reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(in + 24 + 4 * count)), count);
  values.BorrowBuffer(const_cast<uint8_t*>(in + 24 + 8 * count), byteSize - 32 - 8 * count);
  // The hashes are found from the end of the block, in the order WriteFlat puts them.
  std::memcpy(&fullHash, in + byteSize - 8, 4);
  std::memcpy(&layoutHash, in + byteSize - 4, 4);
  return true;
}
