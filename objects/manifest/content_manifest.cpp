/*
 * Holds what the built content says about itself and answers look-ups on it: scene indexes by
 * name, layout hashes, switches and plug-in names. The lists are filled first; CompleteSetup then
 * derives one generated name for each scene path, and the class hashes must be sorted before they
 * are searched. Free functions reach the manifest through its global slot. At graphics start a
 * static callback walks the plug-in names and hands each resolved path to the installed hooks,
 * which a file-level pointer holds.
 */
#include "objects/manifest/content_manifest.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/reporting/report.h"
#include "foundation/text/version_number.h"
#include "objects/core/core_classes.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"

const char* const kSceneFolderPrefix = "Content/";
const char* const kSceneFileSuffix = ".scene";
const char* const kGeneratedSceneNamePattern = "scene%d";
const char* const kDefaultDataVersion = "1.0.0";
const char* const kOldestAcceptedDataVersion = "1.0.0";
// sizeof counts the terminating zero, so these are 6 + 1 and 5 + 1 characters. The literals are
// repeated because sizeof on the constants above would give a pointer's size.
static_assert(sizeof(".scene") == 7 && sizeof("1.0.0") == 6);

TypeInfo ContentManifest::typeInfo;

namespace {

// Entry i is switch i + 1: switches 1 to 3 and 8 to 13 start on, 4 to 7 and 14 start off.
constexpr uint8_t kDefaultSwitches[kManifestSwitchCount] = {1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0};
// Both function pointers are null. gPluginHooks points here while nothing is installed, so the
// pointer itself is never null and only its members need a test.
constexpr ManifestPluginHooks kNoPluginHooks{};
const ManifestPluginHooks* gPluginHooks = &kNoPluginHooks;
// A function-local static is built on the first call, so the folder can be used whatever the
// initialization order of other globals.
CoreString& PluginFolder() {
  static CoreString folder("Plugins");
  return folder;
}

// Folds A-Z only, whatever the locale; bytes of multi-byte characters must match exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const char* a, size_t aLength, const char* b, size_t bLength) {
  if (aLength != bLength) return false;
  for (size_t i = 0; i < aLength; ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool StartsWithIgnoringCase(const char* text, size_t length, const char* prefix) {
  const size_t prefixLength = std::strlen(prefix);
  return length >= prefixLength && EqualIgnoringCase(text, prefixLength, prefix, prefixLength);
}

bool EndsWithIgnoringCase(const char* text, size_t length, const char* suffix) {
  const size_t suffixLength = std::strlen(suffix);
  // The length test must come first: it keeps the start of the compared tail from falling before
  // the text.
  return length >= suffixLength && EqualIgnoringCase(text + length - suffixLength, suffixLength, suffix, suffixLength);
}

// The length of a path without its extension (the last '.' after the last '/').
size_t LengthWithoutExtension(const char* path, size_t length) {
  // The backward scan stops at a '/', so a dot in a folder name does not count: "a/b.scene" gives
  // 3, while "a.b/scene" keeps its full length of 9.
  for (size_t i = length; i > 0; --i) {
    if (path[i - 1] == '/') break;
    if (path[i - 1] == '.') return i - 1;
  }
  return length;
}

bool TypeLess(const ClassHashRecord& a, const ClassHashRecord& b) {
  // Addresses are compared as integers because < on unrelated pointers has no guaranteed order.
  // They can differ from run to run, so this order holds only within the running process.
  if (a.type != b.type) return reinterpret_cast<uintptr_t>(a.type) < reinterpret_cast<uintptr_t>(b.type);
  return Hash128::Less(a.hash, b.hash);
}

}  // namespace

ContentManifest::ContentManifest(MemoryTag memoryTag, int32_t creationMode) : GlobalManager(memoryTag, creationMode) {
  for (DynamicArray<CoreString>* list : {&scenePaths_, &generatedSceneNames_, &preloadedPluginNames_, &namedEntries_}) {
    list->tag = memoryTag;
  }
  classHashes_.tag = memoryTag;
  scriptTypeHashes_.tag = memoryTag;
  allowedRendererKinds_.tag = kMemoryTagRendererKinds;
  std::memcpy(switches_, kDefaultSwitches, sizeof switches_);
  dataVersion_ = kDefaultDataVersion;
  // A static function that reads slot 10, so a manifest that goes away leaves nothing dangling.
  AddCallbackOnce(GetEngineEventList(kEventListEngineStartup), &ContentManifest::OnGraphicsStarted);
}

ContentManifest::~ContentManifest() {
  for (DynamicArray<CoreString>* list : {&scenePaths_, &generatedSceneNames_, &preloadedPluginNames_, &namedEntries_}) {
    // The strings are destroyed by hand before their storage is released; size 0 then leaves no
    // element that could be destroyed twice.
    for (CoreString& text : *list) text.~CoreString();
    list->size = 0;
    list->FreeStorage();
  }
  classHashes_.FreeStorage();
  scriptTypeHashes_.FreeStorage();
  allowedRendererKinds_.FreeStorage();
}

Object* ContentManifest::Create(MemoryTag memoryTag, int32_t creationMode) {
  return CreateObjectInstance<ContentManifest>(memoryTag, creationMode);
}

void ContentManifest::CompleteSetup(int32_t mode) {
  // The names are derived from scenePaths_, so the paths must be in place by now. Code that
  // changes ScenePaths() later has to call GenerateSceneNames again to keep the two lists in step.
  GlobalManager::CompleteSetup(mode);
  GenerateSceneNames();
}

void ContentManifest::GenerateSceneNames() {
  // Old names are destroyed and size is set to 0 before the reservation, so a failed one leaves an
  // empty list and GetGeneratedSceneName then answers "".
  for (CoreString& name : generatedSceneNames_) name.~CoreString();
  generatedSceneNames_.size = 0;
  if (!generatedSceneNames_.ReserveElements(scenePaths_.size)) {
    ENGINE_REPORT(kReportMemoryError, "Could not name %zu scenes", scenePaths_.size);
    return;
  }
  for (size_t i = 0; i < scenePaths_.size; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, kGeneratedSceneNamePattern, static_cast<int>(i));
    // Placement new, as the reserved elements are raw storage. The name depends on the build
    // position alone: the third path gets "scene2". size is raised after the loop, once the
    // elements exist.
    new (generatedSceneNames_.data + i) CoreString(name);
  }
  generatedSceneNames_.size = scenePaths_.size;
}

const char* ContentManifest::GetGeneratedSceneName(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= generatedSceneNames_.size) return "";
  return generatedSceneNames_[index].CStr();
}

int32_t ContentManifest::FindSceneIndex(const char* name) const {
  const size_t nameLength = std::strlen(name);
  // A name with a '/' is taken as a path, tried first in full and then in short form; one without
  // is compared with bare file names. The name itself is never trimmed, so "Intro" finds
  // "Content/Levels/Intro.scene" but "Intro.scene" does not.
  if (std::memchr(name, '/', nameLength) != nullptr) {
    for (size_t i = 0; i < scenePaths_.size; ++i) {
      if (EqualIgnoringCase(scenePaths_[i].CStr(), scenePaths_[i].Size(), name, nameLength)) {
        return static_cast<int32_t>(i);
      }
    }
    for (size_t i = 0; i < scenePaths_.size; ++i) {
      const char* path = scenePaths_[i].CStr();
      size_t length = LengthWithoutExtension(path, scenePaths_[i].Size());
      if (StartsWithIgnoringCase(path, length, kSceneFolderPrefix)) {
        // The prefix just matched contains a '/', so slash cannot be null. For
        // "Content/Levels/Intro.scene" skipped is 8, which leaves "Levels/Intro".
        const char* slash = static_cast<const char*>(std::memchr(path, '/', length));
        const size_t skipped = static_cast<size_t>(slash - path) + 1;
        path += skipped;
        length -= skipped;
      }
      if (EqualIgnoringCase(path, length, name, nameLength)) return static_cast<int32_t>(i);
    }
    return -1;
  }
  for (size_t i = 0; i < scenePaths_.size; ++i) {
    const char* path = scenePaths_[i].CStr();
    const size_t end = LengthWithoutExtension(path, scenePaths_[i].Size());
    size_t start = end;
    while (start > 0 && path[start - 1] != '/') --start;
    // When scenes in different folders share a file name, the first in build order wins; a path is
    // needed to reach the others.
    if (EqualIgnoringCase(path + start, end - start, name, nameLength)) return static_cast<int32_t>(i);
  }
  return -1;
}

void ContentManifest::SortClassHashes() { std::sort(classHashes_.begin(), classHashes_.end(), &TypeLess); }

Hash128 ContentManifest::FindClassHash(const TypeInfo* type) const {
  // Needs the order made by SortClassHashes. The search looks at the address alone, which agrees
  // with TypeLess because the address is its first key; among several records of one type it finds
  // the one with the lowest hash. A zero hash means no record.
  const ClassHashRecord* found = std::lower_bound(
      classHashes_.begin(), classHashes_.end(), type, [](const ClassHashRecord& record, const TypeInfo* wanted) {
        return reinterpret_cast<uintptr_t>(record.type) < reinterpret_cast<uintptr_t>(wanted);
      });
  return found != classHashes_.end() && found->type == type ? found->hash : Hash128{};
}

Hash128 ContentManifest::FindScriptTypeHash(const Hash128& key) const {
  // The records must already be in Hash128::Less order of their keys; SortClassHashes does not
  // touch this list. An unknown key gives a zero hash.
  const ScriptTypeHashRecord* found =
      std::lower_bound(scriptTypeHashes_.begin(), scriptTypeHashes_.end(), key,
                       [](const ScriptTypeHashRecord& record, const Hash128& k) { return Hash128::Less(record.key, k); });
  return found != scriptTypeHashes_.end() && found->key == key ? found->value : Hash128{};
}

void ContentManifest::OnGraphicsStarted() {
  ContentManifest* manifest = GetContentManifest();
  if (manifest == nullptr || gPluginHooks->findOrCreatePlugin == nullptr) return;
  for (const CoreString& name : manifest->preloadedPluginNames_) {
    CoreString path;
    // A rejected name has been reported by ResolveNativePluginPath and costs only that plug-in;
    // the loop goes on with the next.
    if (!ResolveNativePluginPath(name.CStr(), path)) continue;
    gPluginHooks->findOrCreatePlugin(name.CStr(), path.CStr());
    if (gPluginHooks->notifyGraphicsDeviceEvent != nullptr) gPluginHooks->notifyGraphicsDeviceEvent(nullptr, 4, 0);
  }
}

// The cast is unchecked, so this slot must hold nothing but a ContentManifest or null.
ContentManifest* GetContentManifest() { return static_cast<ContentManifest*>(GetGlobalSlot(kSlotBuildSettings)); }

CoreString NormalizeScenePath(const char* path) {
  const size_t length = std::strlen(path);
  CoreString result;
  // Both tests look at the path as passed in: "levels/intro" becomes "Content/levels/intro.scene",
  // while "content/Intro.SCENE" comes back unchanged, its case kept.
  if (!StartsWithIgnoringCase(path, length, kSceneFolderPrefix)) result.Append(kSceneFolderPrefix);
  result.Append(path);
  if (!EndsWithIgnoringCase(path, length, kSceneFileSuffix)) result.Append(kSceneFileSuffix);
  return result;
}

void CheckContentDataVersion(const char* dataVersion) {
  const VersionNumber data = ParseVersionNumber(dataVersion);
  const VersionNumber oldest = ParseVersionNumber(kOldestAcceptedDataVersion);
  // The comparison is strict, so data of exactly the oldest accepted version passes.
  if (!VersionNumber::IsLess(data, oldest)) return;
  ENGINE_ERROR("The content was built with data version %s; this program needs %s or later", dataVersion,
               kOldestAcceptedDataVersion);
  // _Exit runs no destructors or exit handlers and need not flush streams, so the report could be
  // lost without these two calls.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(1);
}

void SetManifestPluginHooks(const ManifestPluginHooks* hooks) {
  gPluginHooks = hooks != nullptr ? hooks : &kNoPluginHooks;
}

void SetNativePluginFolder(const char* folder) { PluginFolder() = folder; }

bool ResolveNativePluginPath(const char* name, CoreString& path) {
  const size_t length = std::strlen(name);
  // With no separator and neither "." nor "..", the joined path names an entry directly inside the
  // folder. On refusal path is left as it was.
  const bool plain = length != 0 && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
                     std::strpbrk(name, "/\\:") == nullptr;
  if (!plain) {
    ENGINE_ERROR("The plug-in name '%s' is not a plain file name; the plug-in is not loaded", name);
    return false;
  }
  path = PluginFolder();
  // One '/' is added only where needed: "Plugins" and "audio" give "Plugins/audio". An empty
  // folder gives the bare name, not a path from the root.
  if (!path.Empty() && path[path.Size() - 1] != '/') path.Append("/");
  path.Append(name);
  return true;
}

void RegisterContentManifestClass() {
  DefineCoreClass(kClassIdContentManifest, {&ContentManifest::typeInfo, &ContentManifest::Create,
                                            static_cast<int32_t>(sizeof(ContentManifest)), nullptr, nullptr, nullptr});
}
