#include "files/objectfiles/layout_reference_utilities.h"

#include <cstring>

#include "objects/core/object_table.h"
#include "serialization/archives/archives.h"

namespace {

// Shown every reference of a transfer: follows the marked ones depth first, changes none.
class DependencyCollector : public RemapperFunctor {
 public:
  explicit DependencyCollector(std::set<GlobalObjectId>& ids) : ids_(ids) {}

  GlobalObjectId Remap(GlobalObjectId reference, uint32_t currentFlags) override {
    if ((currentFlags & kFieldFollowReference) == 0) return reference;
    Object* object = ResolveObjectReference(&reference);
    if (object != nullptr && ids_.insert(object->GetObjectId()).second) Visit(*object);
    return reference;
  }
  // A remapper of its own per object: the flags of the field that led here must not mark the
  // fields of the object it names.
  void Visit(Object& object) {
    ReferenceRemapper remapper;
    remapper.Init(0, false);
    remapper.functor = this;
    object.RemapReferences(remapper);
  }

 private:
  std::set<GlobalObjectId>& ids_;
};

}  // namespace

void CollectDependencies(Object* object, std::set<GlobalObjectId>& ids) {
  if (object == nullptr) return;
  GlobalObjectId id = object->GetObjectId();
  Object* resolved = ResolveObjectReference(&id);
  if (resolved == nullptr || !ids.insert(id).second) return;
  DependencyCollector collector(ids);
  collector.Visit(*resolved);
}

LayoutTreeIterator FindLayoutNodeByPath(LayoutTreeIterator start, const char* path) {
  if (start.IsNull() || path == nullptr) return {};
  const char* dot = std::strchr(path, '.');
  const size_t length = dot != nullptr ? static_cast<size_t>(dot - path) : std::strlen(path);
  for (LayoutTreeIterator child = start.FirstChild(); !child.IsNull(); child = child.NextSibling()) {
    const char* name = child.FieldName();
    if (name == nullptr || std::strncmp(name, path, length) != 0 || name[length] != '\0') continue;
    return dot != nullptr ? FindLayoutNodeByPath(child, dot + 1) : child;
  }
  return {};
}
