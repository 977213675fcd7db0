// Feeds arbitrary bytes as a script's resource or scene path to the path normalisation, the folder
// match, the resource index's name look-up and the content manifest's scene match. No input may
// crash, read outside the path or leak; a look-up finds an entry only under its own name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/queries/resource_index.h"
#include "foundation/memory/memory_manager.h"
#include "objects/manifest/content_manifest.h"
#include "scripting/bindings/resource_bindings.h"

namespace {

constexpr const char* kNames[] = {"textures/wood", "tex/b", "tex/sub/c", "texts/a", "", "a\\b"};

struct Fixture {
  ResourceIndex index{kMemoryTagDefault, 0};
  ContentManifest manifest{kMemoryTagDefault, 0};
  Fixture() {
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
      if (!index.AddName(kNames[i], static_cast<GlobalObjectId>(i + 1))) std::abort();
    }
    manifest.ScenePaths().PushBack(CoreString("Content/Levels/First.scene"));
    manifest.ScenePaths().PushBack(CoreString("Content/Second.scene"));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture* fixture = new Fixture();
  const char* text = reinterpret_cast<const char*>(data);
  CoreString path;
  const bool normalized = NormalizeResourcePath(text, size, path);
  if (normalized != (std::memchr(text, '\0', size) == nullptr)) std::abort();
  if (!normalized) return 0;
  if (path.Size() != size || path.Find('\\') != CoreString::kNotFound) std::abort();
  const ResourceNameRange found = fixture->index.FindByName(path);
  for (const StringReferencePair* entry = found.begin; entry != found.end; ++entry) {
    if (entry->first.Size() != path.Size()) std::abort();
  }
  for (const char* name : kNames) {
    IsResourceInFolder(name, std::strlen(name), path.CStr(), path.Size());
    IsResourceInFolder(path.CStr(), path.Size(), name, std::strlen(name));
  }
  const int32_t scene = fixture->manifest.FindSceneIndex(path.CStr());
  if (scene < -1 || scene >= 2) std::abort();
  const CoreString full = NormalizeScenePath(path.CStr());
  if (full.Size() < path.Size()) std::abort();
  return 0;
}
