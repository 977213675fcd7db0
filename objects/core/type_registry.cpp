/*
 * Collects class records, numbers them so that a subclass test becomes one range comparison, and
 * answers look-ups by id, name and tree index. Classes are registered first; Finalize then runs
 * once, builds a temporary tree, gives each subtree a run of consecutive numbers and fills the
 * range tables and the run-time type table. Until then range tests answer false. Registered
 * records live in storage the registrant supplies, while placeholders belong to the registry and
 * have their own lock. The free functions at the end forward to one global registry.
 */
#include "objects/core/type_registry.h"

#include <cstring>

#include "foundation/reporting/report.h"

namespace {

constexpr uint32_t kFnvOffsetBasis = 0x811C9DC5u;
constexpr uint32_t kFnvPrime = 0x01000193u;
constexpr const char* kPlaceholderClassName = "(unknown class)";

TypeRegistry* gTypeRegistry = nullptr;
RuntimeTypeTable gRuntimeTypeTable{};

// Bytewise unsigned order; a shorter name that is a prefix of the other sorts first.
int CompareClassNames(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : ""); }

// ASCII letters A-Z folded, as the case-insensitive name look-up wants.
bool EqualIgnoringCase(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a);
    unsigned char cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + ('a' - 'A'));
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + ('a' - 'A'));
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

template <typename Map, typename Key>
void InsertOrReplace(Map& map, const Key& key, TypeInfo* value) {
  // Insert leaves an existing entry alone and says so through second, so the value is overwritten
  // by hand and the last registration of a key wins. A result at end() means the insertion failed
  // and there is no entry to write to.
  auto result = map.Insert(key, value);
  if (!result.second && result.first != map.end()) result.first->value = value;
}

// The temporary class tree of Finalize: node indices, -1 for none.
struct ClassTreeNode {
  // The links are indices, not pointers, because the array may move when it grows.
  TypeInfo* type;
  int32_t firstChild;
  int32_t nextSibling;
};
using ClassTree = DynamicArray<ClassTreeNode>;

bool PushTreeNode(ClassTree& tree, const ClassTreeNode& node) {
  // Capacity doubles when full, starting at one node.
  if (tree.size == tree.Capacity() && !tree.ReserveElements(tree.Capacity() == 0 ? 1 : tree.Capacity() * 2)) {
    return false;
  }
  return tree.PushBack(node) != nullptr;
}

// Adds the class (its parent first when the parent is not in the tree yet) and links it into its
// parent's child list, which stays in ascending name order. While the tree is built, firstTreeIndex
// holds the class's node number.
int32_t AddClassToTree(ClassTree& tree, TypeInfo* type) {
  TypeInfo* parent = type->parent;
  if (parent != nullptr && parent->firstTreeIndex == kUnnumberedClassTreeIndex) {
    if (AddClassToTree(tree, parent) < 0) return -1;
  }
  const int32_t node = static_cast<int32_t>(tree.size);
  if (!PushTreeNode(tree, {type, -1, -1})) return -1;
  type->firstTreeIndex = node;
  if (parent == nullptr) return node;
  // This pointer into the array is taken only after the push, which may move the storage; nothing
  // is added while it is in use.
  int32_t* link = &tree[static_cast<size_t>(parent->firstTreeIndex)].firstChild;
  // Walks the link slots, so putting a class first or between two others is the same write. With
  // Camera and Light in the list, Behaviour stops at the parent's firstChild and Lamp at Camera's
  // nextSibling.
  while (*link != -1 && CompareClassNames(tree[static_cast<size_t>(*link)].type->className, type->className) < 0) {
    link = &tree[static_cast<size_t>(*link)].nextSibling;
  }
  tree[static_cast<size_t>(node)].nextSibling = *link;
  *link = node;
  return node;
}

// Pre-order numbering: the node gets firstIndex, each child the next free index after the previous
// child's subtree. Returns the subtree's class count.
int32_t NumberSubtree(ClassTree& tree, int32_t node, int32_t firstIndex) {
  TypeInfo* type = tree[static_cast<size_t>(node)].type;
  type->firstTreeIndex = firstIndex;
  // The count includes the node itself. For a root at 0 with children A (which has one child, A1)
  // and B, A gets 1, A1 gets 2 and B gets 0 + 3 = 3; the counts are 2 for A and 4 for the root.
  int32_t count = 1;
  for (int32_t child = tree[static_cast<size_t>(node)].firstChild; child != -1;
       child = tree[static_cast<size_t>(child)].nextSibling) {
    count += NumberSubtree(tree, child, firstIndex + count);
  }
  type->subtreeCount = count;
  return count;
}

// If memory runs out the table keeps its old length, which is why its users check the size before
// each access.
void ResizeRanges(DynamicArray<ClassRange>& ranges, size_t count) {
  if (!ranges.ReserveElements(count)) return;
  while (ranges.size < count) ranges.PushBack({kUnnumberedClassTreeIndex, 0});
}

}  // namespace

// FNV-1a over the four bytes of the id, highest first: id 0x102 is fed as 0, 0, 1, 2.
uint32_t ClassIdHash::operator()(ClassId classId) const {
  const uint32_t value = static_cast<uint32_t>(classId);
  uint32_t hash = kFnvOffsetBasis;
  for (int shift = 24; shift >= 0; shift -= 8) {
    hash ^= (value >> shift) & 0xffu;
    hash *= kFnvPrime;
  }
  return hash;
}

uint32_t ClassNameHash::operator()(const char* name) const {
  uint32_t hash = kFnvOffsetBasis;
  if (name == nullptr) return hash;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c != 0; ++c) {
    hash ^= *c;
    hash *= kFnvPrime;
  }
  return hash;
}

bool ClassNameEqual::operator()(const char* a, const char* b) const {
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(a, b) == 0;
}

RuntimeTypeTable& GetRuntimeTypeTable() { return gRuntimeTypeTable; }

TypeInfo* GetTypeOfTreeIndex(uint32_t treeIndex) {
  // Callers cast signed indices to unsigned, so a negative one turns huge and is refused here as
  // well.
  if (treeIndex >= static_cast<uint32_t>(gRuntimeTypeTable.count)) return nullptr;
  return gRuntimeTypeTable.types[treeIndex];
}

// A class and its subclasses hold consecutive tree numbers, so this walks one run of the table,
// starting with the class itself: firstTreeIndex 3 and subtreeCount 4 visit 3, 4, 5 and 6. Results
// are appended to what out already holds, and abstract classes are left out only when onlyConcrete
// is exactly 1.
void TypeInfo::FindAllDerivedTypes(const TypeInfo* typeInfo, DynamicArray<TypeInfo*>& out, int32_t onlyConcrete) {
  if (typeInfo == nullptr || typeInfo->subtreeCount <= 0) return;
  out.ReserveElements(out.size + static_cast<size_t>(typeInfo->subtreeCount));
  const int32_t first = typeInfo->firstTreeIndex;
  for (int32_t index = first; index < first + typeInfo->subtreeCount; ++index) {
    TypeInfo* type = GetTypeOfTreeIndex(static_cast<uint32_t>(index));
    if (type == nullptr) continue;
    if (onlyConcrete == 1 && type->isAbstract) continue;
    out.PushBack(type);
  }
}

TypeRegistry::TypeRegistry(RuntimeTypeTable* runtimeTypeTable)
    : runtimeTypeTable_(runtimeTypeTable),
      typesByName_(0, kMemoryTagTypeRegistryTables),
      typesById_(0, kMemoryTagTypeRegistryTables),
      placeholderTypes_(0, kMemoryTagTypeRegistryTables) {
  classRanges_.tag = kMemoryTagObjectModel;
  valueTypeRanges_.tag = kMemoryTagObjectModel;
  classCallbacks_.tag = kMemoryTagTypeRegistryTables;
  typesByName_.SetEmptyKey({nullptr, nullptr});
  typesById_.SetEmptyKey({-1, nullptr});
  placeholderTypes_.SetEmptyKey({-1, nullptr});
}

TypeRegistry::~TypeRegistry() {
  // With a count of 0, GetTypeOfTreeIndex answers null for every index, so no record of the old
  // registry is handed out.
  runtimeTypeTable_->count = 0;
  classRanges_.FreeStorage();
  valueTypeRanges_.FreeStorage();
  classCallbacks_.FreeStorage();
  // Placeholders go with the registry: no type may be used once the object system is shut down.
  for (auto& entry : placeholderTypes_) FreeTagged(entry.value, kMemoryTagObjectModel);
}

void TypeRegistry::CheckDuplicateClassId(ClassId classId, const char* className) const {
  auto existing = typesById_.Find(classId);
  if (existing == typesById_.end()) return;
  ReportFormatted(kReportMemoryError, __FILE__, __LINE__, 0,
                  "Class id %d of class '%s' is already registered by class '%s'", classId,
                  className ? className : "", existing->value->className ? existing->value->className : "");
}

void TypeRegistry::RegisterType(const TypeRegistration& registration) {
  const TypeInfo& info = registration.info;
  CheckDuplicateClassId(info.classId, info.className);
  // The maps point at the registrant's storage, so that storage and the class name, which is held
  // by pointer, must outlive the registry.
  TypeInfo* type = registration.typeInfoStorage;
  *type = info;
  InsertOrReplace(typesById_, info.classId, type);
  if (static_cast<uint32_t>(info.classId) > highestClassId_) highestClassId_ = static_cast<uint32_t>(info.classId);
  if (registration.initializeClass != nullptr || registration.postInitializeClass != nullptr ||
      registration.cleanupClass != nullptr) {
    // Callbacks sit at the index of their class id, with empty entries filling the gaps: id 5 on
    // an empty array makes it six long. If the array cannot grow, the class is registered without
    // its callbacks.
    const size_t needed = static_cast<size_t>(static_cast<uint32_t>(info.classId)) + 1;
    if (classCallbacks_.size < needed && classCallbacks_.ReserveElements(needed)) {
      while (classCallbacks_.size < needed) classCallbacks_.PushBack({nullptr, nullptr, nullptr});
    }
    if (classCallbacks_.size >= needed) {
      classCallbacks_[needed - 1] = {registration.initializeClass, registration.postInitializeClass,
                                     registration.cleanupClass};
    }
  }
  if (info.isExcluded == 0) InsertOrReplace(typesByName_, info.className, type);
}

void TypeRegistry::RegisterBuiltinValueType(ClassId classId, TypeInfo* typeInfoStorage, const char* name,
                                            const char* nameQualifier) {
  TypeRegistration registration{};
  registration.info.className = name;
  registration.info.nameQualifier = nameQualifier;
  registration.info.classId = classId;
  registration.info.objectSize = 0;
  // AddClassToTree takes classes in only while they carry this mark; any other value reads as
  // already added.
  registration.info.firstTreeIndex = kUnnumberedClassTreeIndex;
  registration.typeInfoStorage = typeInfoStorage;
  RegisterType(registration);
}

// Uses firstTreeIndex twice: as the node number while the tree is built and, after a reset, for
// the final pre-order number.
void TypeRegistry::AssignClassTreeIndices() {
  // A class may name its parent by a record this registry does not hold: a core class registered
  // with its placeholder record while its owner has not defined it, for one. Such a record keeps the
  // numbering of an earlier registry, so the tree follows the registered record of the parent's id.
  for (auto& entry : typesById_) {
    TypeInfo* type = entry.value;
    if (type->parent == nullptr) continue;
    TypeInfo* registered = FindTypeById(type->parent->classId);
    if (registered != nullptr) type->parent = registered;
  }
  ClassTree tree;
  tree.tag = kMemoryTagThreadTemp;
  bool complete = true;
  TypeInfo* root = FindTypeById(0);
  if (root != nullptr && root->firstTreeIndex == kUnnumberedClassTreeIndex) {
    complete = AddClassToTree(tree, root) >= 0;
  }
  for (auto& entry : typesById_) {
    TypeInfo* type = entry.value;
    if (!complete) break;
    // Classes that came in earlier as a parent already carry a node number and are skipped. Apart
    // from class 0, an excluded class gets in only that way.
    if (type->isExcluded == 0 && type->firstTreeIndex == kUnnumberedClassTreeIndex) {
      complete = AddClassToTree(tree, type) >= 0;
    }
  }
  // Clears the node numbers, because the numbering loop below takes this mark to mean that a class
  // still needs a number. Done on failure too, so that no node number is left behind posing as a
  // tree index.
  for (auto& entry : typesById_) entry.value->firstTreeIndex = kUnnumberedClassTreeIndex;
  if (!complete) {
    ENGINE_ERROR("The class tree could not be built: out of memory");
    tree.FreeStorage();
    return;
  }
  int32_t next = 0;
  // Parents come before their children in the array, so a subtree is numbered from its top and its
  // members are skipped when reached. An excluded class starts no run of its own but is numbered
  // inside a numbered parent's.
  for (size_t node = 0; node < tree.size; ++node) {
    TypeInfo* type = tree[node].type;
    if (type->isExcluded != 0 || type->firstTreeIndex != kUnnumberedClassTreeIndex) continue;
    next += NumberSubtree(tree, static_cast<int32_t>(node), next);
  }
  if (next > kMaxNumberedClasses) {
    ENGINE_ERROR("%d classes numbered; the class-tree index holds at most %d", next, kMaxNumberedClasses);
  }
  // Classes numbered past the limit keep their numbers, but searches by tree index do not reach
  // them.
  runtimeTypeTable_->count = next < kMaxNumberedClasses ? next : kMaxNumberedClasses;
  tree.FreeStorage();
}

void TypeRegistry::Finalize() {
  // Numbering again would find every class numbered, number none and leave stale subtree counts
  // behind, so that unrelated ids would pass the range test.
  if (finalized_) {
    ENGINE_ERROR("The class tree is already numbered; a second numbering is refused");
    return;
  }
  // Set before the work, so a numbering that failed for lack of memory is not repeated either.
  finalized_ = true;
  AssignClassTreeIndices();
  ResizeRanges(classRanges_, static_cast<size_t>(kClassRangeCount));
  ResizeRanges(valueTypeRanges_, static_cast<size_t>(kValueTypeCount));
  for (auto& entry : typesById_) {
    TypeInfo* type = entry.value;
    if (type->isExcluded != 0) continue;
    const ClassRange range{type->firstTreeIndex, type->subtreeCount};
    const ClassId id = type->classId;
    // The two tables cover separate spans of ids. A class outside both is still numbered and
    // listed by tree index, but has no range to test by id.
    if (id >= 0 && id < kClassRangeCount && static_cast<size_t>(id) < classRanges_.size) {
      classRanges_[static_cast<size_t>(id)] = range;
    } else if (id >= kFirstValueTypeClassId && id < kFirstValueTypeClassId + kValueTypeCount &&
               static_cast<size_t>(id - kFirstValueTypeClassId) < valueTypeRanges_.size) {
      valueTypeRanges_[static_cast<size_t>(id - kFirstValueTypeClassId)] = range;
    }
    // Leaves out unnumbered classes and those beyond the capped count, so the write stays within
    // the counted part of the table.
    if (type->firstTreeIndex >= 0 && type->firstTreeIndex < runtimeTypeTable_->count) {
      runtimeTypeTable_->types[type->firstTreeIndex] = type;
    }
  }
}

TypeInfo* TypeRegistry::FindTypeById(ClassId classId) const {
  auto it = typesById_.Find(classId);
  return it != typesById_.end() ? it->value : nullptr;
}

TypeInfo* TypeRegistry::FindTypeByName(const char* name, int32_t mode) const {
  if (mode == kTypeNameIgnoreCase) {
    // The map hashes exact bytes, so this mode has to compare entry by entry; of names that differ
    // only in case, the first in the map's order is returned.
    for (const auto& entry : typesByName_) {
      if (EqualIgnoringCase(entry.key, name)) return entry.value;
    }
    return nullptr;
  }
  if (name == nullptr) return nullptr;
  auto it = typesByName_.Find(name);
  return it != typesByName_.end() ? it->value : nullptr;
}

void TypeRegistry::FindAllDerivedClassIds(ClassId classId, DynamicArray<ClassId>& out, int32_t onlyConcrete) const {
  const TypeInfo* type = FindTypeById(classId);
  if (type == nullptr || type->subtreeCount <= 0) return;
  out.ReserveElements(out.size + static_cast<size_t>(type->subtreeCount));
  for (int32_t index = type->firstTreeIndex; index < type->firstTreeIndex + type->subtreeCount; ++index) {
    const TypeInfo* derived = GetTypeOfTreeIndex(static_cast<uint32_t>(index));
    if (derived == nullptr) continue;
    if (onlyConcrete == 1 && derived->isAbstract) continue;
    out.PushBack(derived->classId);
  }
}

ClassRange TypeRegistry::GetClassRange(ClassId classId) const {
  // Ids come from serialised data too, so ids outside both tables have no range.
  if (classId >= kFirstValueTypeClassId) {
    const size_t index = static_cast<size_t>(classId - kFirstValueTypeClassId);
    if (index < valueTypeRanges_.size) return valueTypeRanges_[index];
  } else if (classId >= 0 && static_cast<size_t>(classId) < classRanges_.size) {
    return classRanges_[static_cast<size_t>(classId)];
  }
  return {kUnnumberedClassTreeIndex, 0};
}

// One unsigned comparison checks both ends of the range. For a base with first index 3 and count
// 4, a derived index of 5 gives 2 < 4, true, while 2 wraps to 4294967295, false. A numbered class
// with a range derives from itself; a base without a range has count 0, so nothing derives from
// it.
bool TypeRegistry::IsClassIdDerivedFrom(ClassId derived, ClassId base) const {
  const ClassRange derivedRange = GetClassRange(derived);
  const ClassRange baseRange = GetClassRange(base);
  return static_cast<uint32_t>(derivedRange.firstTreeIndex) - static_cast<uint32_t>(baseRange.firstTreeIndex) <
         static_cast<uint32_t>(baseRange.subtreeCount);
}

void TypeRegistry::MarkClass(ClassId classId) {
  TypeInfo* type = FindTypeById(classId);
  if (type != nullptr) type->markedAtRunTime = 1;
}

// The read lock comes first, so repeated requests for a known id do not shut each other out.
// Records in the map stay until the registry is destroyed, which is why the pointer may be used
// after unlocking.
TypeInfo* TypeRegistry::GetOrCreatePlaceholderType(ClassId classId) {
  placeholderLock_.LockRead();
  auto found = placeholderTypes_.Find(classId);
  TypeInfo* existing = found != placeholderTypes_.end() ? found->value : nullptr;
  placeholderLock_.UnlockRead();
  if (existing != nullptr) return existing;

  placeholderLock_.LockWrite();
  TypeInfo* created = static_cast<TypeInfo*>(
      AllocateTagged(sizeof(TypeInfo), 16, kMemoryTagObjectModel, 0, __FILE__, __LINE__));
  TypeInfo* result = nullptr;
  if (created != nullptr) {
    *created = TypeInfo{};
    created->className = kPlaceholderClassName;
    created->nameQualifier = "";
    created->classId = classId;
    created->objectSize = -1;
    created->firstTreeIndex = kUnnumberedClassTreeIndex;
    // If two threads miss the same id, both get here in turn: the second Insert finds the first
    // thread's record, and the second thread frees its own. Both callers receive the same pointer.
    auto inserted = placeholderTypes_.Insert(classId, created);
    if (inserted.first != placeholderTypes_.end()) result = inserted.first->value;
    // Another thread got in between the two sides of the lock (or the insert failed).
    if (result != created) FreeTagged(created, kMemoryTagObjectModel);
  }
  placeholderLock_.UnlockWrite();
  return result;
}

void TypeRegistry::CallClassCallbacks(ClassCallback ClassCallbacks::*which) {
  // A callback may register more classes, so the length is read again after every call.
  for (size_t id = 0; id < classCallbacks_.size; ++id) {
    // Copied out before the call, because registering a class may move the array. Ids run upwards,
    // so from the callback of id 10 a newly registered id 12 is still reached in this pass, but id
    // 7 is not.
    ClassCallback callback = classCallbacks_[id].*which;
    if (callback != nullptr) callback();
  }
}

void TypeRegistry::CallInitializeClassCallbacks() { CallClassCallbacks(&ClassCallbacks::initializeClass); }
void TypeRegistry::CallPostInitializeClassCallbacks() { CallClassCallbacks(&ClassCallbacks::postInitializeClass); }
void TypeRegistry::CallCleanupClassCallbacks() { CallClassCallbacks(&ClassCallbacks::cleanupClass); }

// The records can outlive this registry, so their numbers are taken back: a later numbering adds
// only classes that carry the unnumbered mark, and a count of 0 makes the derived-type searches
// return at once.
void TypeRegistry::UnnumberClasses() {
  for (auto& entry : typesById_) {
    entry.value->firstTreeIndex = kUnnumberedClassTreeIndex;
    entry.value->subtreeCount = 0;
  }
}

TypeRegistry* GetTypeRegistry() { return gTypeRegistry; }

// Expects no registry to exist, as the pointer is simply overwritten. After a failed allocation it
// is null, and the free functions below drop registrations and find nothing.
void CreateTypeRegistry() {
  void* memory = AllocateTagged(sizeof(TypeRegistry), 16, kMemoryTagObjectModel, 0, __FILE__, __LINE__);
  gTypeRegistry = memory != nullptr ? new (memory) TypeRegistry(&gRuntimeTypeTable) : nullptr;
}

void DestroyTypeRegistry() {
  if (gTypeRegistry == nullptr) return;
  // Built by placement new in tagged memory, so the destructor is called by hand and the block is
  // freed under the same tag.
  gTypeRegistry->~TypeRegistry();
  FreeTagged(gTypeRegistry, kMemoryTagObjectModel);
  gTypeRegistry = nullptr;
}

void RegisterType(const TypeRegistration& registration) {
  if (gTypeRegistry != nullptr) gTypeRegistry->RegisterType(registration);
}

void RegisterBuiltinValueType(ClassId classId, TypeInfo* typeInfoStorage, const char* name,
                              const char* nameQualifier) {
  if (gTypeRegistry != nullptr) gTypeRegistry->RegisterBuiltinValueType(classId, typeInfoStorage, name, nameQualifier);
}

TypeInfo* FindTypeById(ClassId classId) {
  return gTypeRegistry != nullptr ? gTypeRegistry->FindTypeById(classId) : nullptr;
}

TypeInfo* FindTypeByName(const char* name, int32_t mode) {
  return gTypeRegistry != nullptr ? gTypeRegistry->FindTypeByName(name, mode) : nullptr;
}

bool IsClassIdDerivedFrom(ClassId derived, ClassId base) {
  return gTypeRegistry != nullptr && gTypeRegistry->IsClassIdDerivedFrom(derived, base);
}
