// The two registries the named-field reader consults: old field names per type, and converters
// between stored and running scalar types, with the standard scalar conversions.
#include <cstring>
#include <type_traits>

#include "foundation/reporting/report.h"
#include "objects/core/type_registry.h"
#include "serialization/layouts/named_field_reader.h"

namespace {

int CompareNames(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
  return std::strcmp(a, b);
}

int ComparePairs(const char* a1, const char* a2, const char* b1, const char* b2) {
  int first = CompareNames(a1, b1);
  return first != 0 ? first : CompareNames(a2, b2);
}

// The first entry of a table sorted by a pair of names that is not below (first, second).
template <class Entry>
size_t LowerBoundByNames(const DynamicArray<Entry>& entries, const char* Entry::*firstName,
                         const char* Entry::*secondName, const char* first, const char* second) {
  size_t low = 0;
  size_t high = entries.size;
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    const Entry& entry = entries[middle];
    if (ComparePairs(entry.*firstName, entry.*secondName, first, second) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

}  // namespace

// ---- Renames ------------------------------------------------------------------------------------

FieldRenameRegistry::FieldRenameRegistry(bool copyNames) : copyNames_(copyNames) {
  entries_.tag = kMemoryTagFieldRenames;
}

FieldRenameRegistry::~FieldRenameRegistry() {
  Clear();
  entries_.FreeStorage();
}

const char* FieldRenameRegistry::Keep(const char* text) {
  if (!copyNames_ || text == nullptr) return text;
  size_t length = std::strlen(text);
  char* copy = static_cast<char*>(ENGINE_ALLOCATE(length + 1, kMemoryTagFieldRenames));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length + 1);
  return copy;
}

void FieldRenameRegistry::Release(const char* text) {
  if (copyNames_ && text != nullptr) ENGINE_FREE(const_cast<char*>(text), kMemoryTagFieldRenames);
}

void FieldRenameRegistry::Clear() {
  for (Entry& entry : entries_) {
    for (const char* oldName : entry.oldNames) Release(oldName);
    entry.oldNames.FreeStorage();
    Release(entry.typeName);
    Release(entry.fieldName);
  }
  entries_.size = 0;
}

size_t FieldRenameRegistry::LowerBound(const char* typeName, const char* fieldName) const {
  return LowerBoundByNames(entries_, &Entry::typeName, &Entry::fieldName, typeName, fieldName);
}

void FieldRenameRegistry::Register(const char* typeName, const char* oldFieldName, const char* newFieldName) {
  if (typeName == nullptr || oldFieldName == nullptr || newFieldName == nullptr) return;
  size_t at = LowerBound(typeName, newFieldName);
  if (at == entries_.size || ComparePairs(entries_[at].typeName, entries_[at].fieldName, typeName, newFieldName) != 0) {
    Entry entry{Keep(typeName), Keep(newFieldName), {nullptr, kMemoryTagFieldRenames, 0, 0}};
    if (entry.typeName == nullptr || entry.fieldName == nullptr || entries_.Insert(at, entry) == nullptr) {
      Release(entry.typeName);
      Release(entry.fieldName);
      return;
    }
  }
  DynamicArray<const char*>& oldNames = entries_[at].oldNames;
  size_t position = 0;
  while (position < oldNames.size && std::strcmp(oldNames[position], oldFieldName) < 0) ++position;
  if (position < oldNames.size && std::strcmp(oldNames[position], oldFieldName) == 0) return;  // known already
  const char* kept = Keep(oldFieldName);
  if (kept == nullptr) return;
  if (oldNames.Insert(position, kept) == nullptr) Release(kept);
}

const DynamicArray<const char*>* FieldRenameRegistry::Find(const char* typeName, const char* fieldName) const {
  if (typeName == nullptr || fieldName == nullptr || entries_.size == 0) return nullptr;
  size_t at = LowerBound(typeName, fieldName);
  if (at == entries_.size) return nullptr;
  const Entry& entry = entries_[at];
  if (ComparePairs(entry.typeName, entry.fieldName, typeName, fieldName) != 0 || entry.oldNames.size == 0) {
    return nullptr;
  }
  return &entry.oldNames;
}

FieldRenameRegistry& GetFieldRenameRegistry() {
  static FieldRenameRegistry registry(false);
  return registry;
}

void RegisterFieldRename(const char* typeName, const char* oldFieldName, const char* newFieldName) {
  GetFieldRenameRegistry().Register(typeName, oldFieldName, newFieldName);
}

void RegisterFieldRenameForSubclasses(const char* className, const char* oldFieldName, const char* newFieldName) {
  // An unknown class registers nothing; abstract classes are never read, so they get no entry.
  TypeInfo* type = GetTypeRegistry() != nullptr ? FindTypeByName(className, kTypeNameExact) : nullptr;
  if (type == nullptr) return;
  DynamicArray<TypeInfo*> types;
  types.tag = kMemoryTagFieldRenames;
  TypeInfo::FindAllDerivedTypes(type, types, 1);
  for (TypeInfo* derived : types) RegisterFieldRename(derived->className, oldFieldName, newFieldName);
  types.FreeStorage();
}

// ---- Converters ---------------------------------------------------------------------------------

namespace {

struct ConverterEntry {
  const char* storedTypeName;
  const char* expectedTypeName;
  NamedFieldConverter converter;
};

DynamicArray<ConverterEntry>& Converters() {
  static DynamicArray<ConverterEntry> converters{nullptr, kMemoryTagFieldRenames, 0, 0};
  return converters;
}

size_t ConverterLowerBound(const char* storedTypeName, const char* expectedTypeName) {
  return LowerBoundByNames(Converters(), &ConverterEntry::storedTypeName, &ConverterEntry::expectedTypeName,
                           storedTypeName, expectedTypeName);
}

// Stored integers (bool as its byte) widen by their own signedness and narrow to their low bytes;
// to bool anything non-zero is 1.
template <class Stored, class Expected>
bool ConvertInteger(void* destination, NamedFieldReader& reader) {
  Stored stored{};
  reader.ReadFieldValue(&stored, sizeof stored);
  Expected converted;
  if constexpr (std::is_same_v<Expected, bool>) {
    converted = stored != 0;
  } else {
    converted = static_cast<Expected>(stored);
  }
  std::memcpy(destination, &converted, sizeof converted);
  return true;
}

template <class Stored, class Expected>
bool ConvertFloating(void* destination, NamedFieldReader& reader) {
  Stored stored{};
  reader.ReadFieldValue(&stored, sizeof stored);
  Expected converted = static_cast<Expected>(stored);
  std::memcpy(destination, &converted, sizeof converted);
  return true;
}

template <class Stored, class... Expected>
void RegisterIntegerRow(const char* storedName, const char* const* expectedNames) {
  NamedFieldConverter converters[] = {&ConvertInteger<Stored, Expected>...};
  for (size_t i = 0; i < sizeof...(Expected); ++i) RegisterTypeConverter(storedName, expectedNames[i], converters[i]);
}

}  // namespace

void RegisterTypeConverter(const char* storedTypeName, const char* expectedTypeName, NamedFieldConverter converter) {
  if (storedTypeName == nullptr || expectedTypeName == nullptr) return;
  DynamicArray<ConverterEntry>& converters = Converters();
  size_t at = ConverterLowerBound(storedTypeName, expectedTypeName);
  if (at < converters.size &&
      ComparePairs(converters[at].storedTypeName, converters[at].expectedTypeName, storedTypeName, expectedTypeName) ==
          0) {
    converters[at].converter = converter;
    return;
  }
  converters.Insert(at, ConverterEntry{storedTypeName, expectedTypeName, converter});
}

NamedFieldConverter FindTypeConverter(const char* storedTypeName, const char* expectedTypeName) {
  const DynamicArray<ConverterEntry>& converters = Converters();
  size_t at = ConverterLowerBound(storedTypeName, expectedTypeName);
  if (at == converters.size) return nullptr;
  const ConverterEntry& entry = converters[at];
  return ComparePairs(entry.storedTypeName, entry.expectedTypeName, storedTypeName, expectedTypeName) == 0
             ? entry.converter
             : nullptr;
}

void RegisterStandardTypeConverters() {
  RegisterTypeConverter(kTypeNameFloat, kTypeNameDouble, &ConvertFloating<float, double>);
  RegisterTypeConverter(kTypeNameDouble, kTypeNameFloat, &ConvertFloating<double, float>);
  RegisterTypeConverter(kTypeNameInt32, kTypeNameFloat, &ConvertFloating<int32_t, float>);

  // Every stored integer type (a stored int64 has no converter) to every integer type and bool.
  const char* const expected[] = {kTypeNameUInt64, kTypeNameInt64, kTypeNameInt32, kTypeNameUInt32, kTypeNameUInt16,
                                  kTypeNameInt16,  kTypeNameUInt8, kTypeNameInt8,  kTypeNameBool};
#define ENGINE_INTEGER_ROW(Stored, storedName)                                                                  \
  RegisterIntegerRow<Stored, uint64_t, int64_t, int32_t, uint32_t, uint16_t, int16_t, uint8_t, int8_t, bool>( \
      storedName, expected)
  ENGINE_INTEGER_ROW(uint64_t, kTypeNameUInt64);
  ENGINE_INTEGER_ROW(int32_t, kTypeNameInt32);
  ENGINE_INTEGER_ROW(uint32_t, kTypeNameUInt32);
  ENGINE_INTEGER_ROW(uint16_t, kTypeNameUInt16);
  ENGINE_INTEGER_ROW(int16_t, kTypeNameInt16);
  ENGINE_INTEGER_ROW(uint8_t, kTypeNameUInt8);
  ENGINE_INTEGER_ROW(int8_t, kTypeNameInt8);
  ENGINE_INTEGER_ROW(uint8_t, kTypeNameBool);  // a stored bool is its byte, unsigned
#undef ENGINE_INTEGER_ROW
}

// Empties the converter table (the object-file registry does when it goes) and frees its storage.
void ClearTypeConverters() {
  DynamicArray<ConverterEntry>& converters = Converters();
  converters.size = 0;
  converters.FreeStorage();
  converters.capacity = 0;  // FreeStorage leaves it; the next registration grows from nothing
}
