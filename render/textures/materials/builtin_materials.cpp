/*
 * Finds the built-in shaders and materials by name, keeps them in globals, and moves shaders that
 * cannot run on their own compiled data over to the default shader's. While passes are prepared,
 * MaterialShaderServices puts shader ids into two queues under one lock.
 * ProcessPendingShaderChanges drains them later: it rechecks first, then replaces data, then
 * resets the materials' pass caches. Fallen-back shaders all point at one ShaderData, so that
 * pointer is compared with gDefaultShaderData before a shader's data is edited or deleted there.
 * InitializeMaterialClass connects the queueing to the loader, and CleanupMaterialClass
 * disconnects it and empties the caches.
 */
#include "render/textures/materials/builtin_materials.h"

#include <atomic>
#include <vector>

#include "app/modules/builtin_asset_table.h"
#include "files/builtin_resource_registry.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/threads/mutex.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/shader_build_interface.h"
#include "render/pipeline/immediate/immediate_texture_drawing.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_loader_services.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shaders/shader_system.h"
#include "render/pipeline/shaders/tag_name_map.h"
#include "render/textures/materials/material.h"
#include "render/textures/splash/splash_logos.h"
#include "serialization/shader/shader.h"

namespace {
// Looked up again while missing, possibly from draw chunks recording at once.
std::atomic<Shader*> gDefaultShader{nullptr};
// Compared by address to tell a shader that borrows the default data from one that has data of its
// own.
std::atomic<ShaderData*> gDefaultShaderData{nullptr};
Shader* gImmediateDrawShader = nullptr;
Material* gDefaultMaterial = nullptr;
Material* gDefaultObjectMaterial = nullptr;
Material* gBuiltinPassMaterial = nullptr;

// Guards both queues below. A function-local static is constructed on first use, so the lock
// exists whatever order the program's globals are initialized in.
Mutex& PendingLock() {
  static Mutex lock;
  return lock;
}
// The queues hold ids, not pointers: a shader may be destroyed between queueing and draining, and
// ResolveQueued then looks it up afresh instead of following a dangling pointer.
std::vector<GlobalObjectId> gShadersToRecheck;
std::vector<GlobalObjectId> gShadersToFallBack;

// Looks only in the built-in asset table, not in the resource registry as FindBuiltinShaderByName
// does. Null also covers a table that is not there yet, so callers do not cache a null.
Shader* FindBuiltinShader(const char* name) {
  const BuiltinAssetTable* table = GetBuiltinAssetTable();
  if (table == nullptr) return nullptr;
  return dynamic_cast<Shader*>(table->Find(&Shader::typeInfo, name));
}

// A registered object is preferred and the file is read only when there is none. The cast turns
// both a missing object and one of another class into null.
Shader* ResolveQueued(GlobalObjectId id) {
  Object* object = FindRegisteredObjectById(id);
  if (object == nullptr) object = LoadObjectFromFile(id);
  return dynamic_cast<Shader*>(object);
}

// Folds only a to z, so the result does not depend on the locale and other bytes must match
// exactly. "Lit" equals "LIT"; "Lit" against "Lit2" ends at the fourth character, where 0 differs
// from '2'.
bool EqualIgnoringAsciiCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// Pass preparation queues shaders through the loader's services; the queues are the ones here, and
// the default data is the default shader's. A shader that names its dependencies without listing
// them finds them among all built-in resources: the registry's, then the program's own.
class MaterialShaderServices final : public ShaderLoaderServices {
 public:
  ShaderData* GetDefaultShaderData() override { return ::GetDefaultShaderData(); }
  bool FindShaderByName(const CoreString& name, const DynamicArray<int32_t>* shaderList, bool search,
                        ShaderData** data) override {
    // The loader's own lookup has precedence. If it fails with search set, the answer is false at
    // once; the built-in shaders are tried only without search.
    if (ShaderLoaderServices::FindShaderByName(name, shaderList, search, data)) return true;
    if (search) return false;
    Shader* shader = FindBuiltinShader(name.CStr());
    if (shader == nullptr) return false;
    // Has to come before the data is read, since a build may still be due for a shader taken
    // straight from the table.
    if (shader->needsRebuild != 0) shader->EnsureBuilt();
    if (data != nullptr) *data = GetShaderDataOf(shader);
    return true;
  }
  void QueueShaderForRevalidation(Shader* shader) override { QueueShaderForRecheck(shader); }
  void QueueShaderForDefaultReplacement(Shader* shader) override { QueueShaderForDefaultData(shader); }
};
MaterialShaderServices gServices;
}  // namespace

Object* FindBuiltinResource(const TypeInfo* type, const char* name) {
  if (const BuiltinResourceRegistry* registry = GetBuiltinResourceRegistry()) {
    Object* object = registry->FindByName(name);
    // An object of the right name but the wrong type does not end the search; the asset table is
    // still asked.
    if (object != nullptr && IsA(object, type)) return object;
  }
  // The program's built-in resources are reached through the built-in asset table.
  const BuiltinAssetTable* table = GetBuiltinAssetTable();
  return table != nullptr ? table->Find(type, name) : nullptr;
}

Shader* FindBuiltinShaderByName(const char* shaderName) {
  return static_cast<Shader*>(FindBuiltinResource(&Shader::typeInfo, shaderName));
}

// The fallback happens once, at creation: a material made while the named shader was missing
// refers to the default shader from then on.
Material* MakeBuiltinMaterial(const char* shaderName) {
  Shader* shader = FindBuiltinShaderByName(shaderName);
  if (shader == nullptr) shader = GetDefaultShader();
  return Material::CreateForShader(shader, kBuiltinMaterialObjectBits);
}

namespace {
// The default's data once released; a new default forgets it.
std::atomic<const ShaderData*> gReleasedDefaultShaderData{nullptr};
}  // namespace

Shader* GetDefaultShader() {
  // Pairs with the release store below: a thread that sees the shader here also sees the default
  // data stored before it. No lock is taken on this path.
  if (Shader* known = gDefaultShader.load(std::memory_order_acquire)) return known;
  Shader* found = FindBuiltinShader(kDefaultShaderName);
  if (found == nullptr) return nullptr;
  gDefaultShaderData.store(GetShaderDataOf(found), std::memory_order_relaxed);
  // The allocator may give new data the address of the freed data, and IsReleasedDefaultShaderData
  // would then take live data for released data.
  gReleasedDefaultShaderData.store(nullptr, std::memory_order_relaxed);
  // Published last. Stored any earlier, it would let another thread find the shader while the
  // default data still reads as null.
  gDefaultShader.store(found, std::memory_order_release);
  return found;
}

void LoadDefaultShader() { GetDefaultShader(); }

Shader* GetImmediateDrawShader() {
  if (gImmediateDrawShader == nullptr) gImmediateDrawShader = FindBuiltinShader(kImmediateDrawShaderName);
  return gImmediateDrawShader;
}

// Does not search by itself: it stays null until GetDefaultShader has found the shader once.
ShaderData* GetDefaultShaderData() { return gDefaultShaderData.load(std::memory_order_acquire); }

void CreateDefaultMaterial() {
  // Keeps a repeated graphics start from making a second material and losing the first.
  if (gDefaultMaterial != nullptr) return;
  gDefaultMaterial = Material::CreateRuntime();
  if (gDefaultMaterial != nullptr) gDefaultMaterial->SetPerObjectBits(kBuiltinMaterialObjectBits);
}

Material* GetDefaultMaterial() { return gDefaultMaterial; }

Material* GetDefaultObjectMaterial() {
  if (gDefaultObjectMaterial == nullptr) gDefaultObjectMaterial = MakeBuiltinMaterial(kDefaultObjectShaderName);
  return gDefaultObjectMaterial;
}

Material* GetBuiltinPassMaterial() {
  if (gBuiltinPassMaterial == nullptr) gBuiltinPassMaterial = MakeBuiltinMaterial(kBuiltinPassShaderName);
  return gBuiltinPassMaterial;
}

bool ShaderDiffersFromDefault(const Shader* shader) { return GetShaderDataOf(shader) != gDefaultShaderData; }

ShaderData* DetachDefaultShaderData(Shader* shader) {
  ShaderData* data = GetShaderDataOf(shader);
  if (data == nullptr || data != gDefaultShaderData) return data;
  shader->compiledState = nullptr;
  shader->taggedPass = nullptr;
  shader->taggedPassIndex = 0;
  shader->detachedDefaultData = 1;
  return nullptr;
}

// Tag values are compared by text because spellings that differ in case can have different ids.
// The index returned counts within the sub-shader that matched: if sub-shader 0 has two passes
// without a match and sub-shader 1 matches at its first pass, *passIndex is 0, not 2.
ShaderPass* FindSpecialPass(const ShaderData* data, int32_t tagValueIndex, int32_t* passIndex) {
  *passIndex = 0;
  if (data == nullptr) return nullptr;
  const CoreString wanted = NameToIdMap::GetName(tagValueIndex);
  for (const SubShader* subShader : data->subShaders) {
    for (int32_t i = 0; i < subShader->passCount; ++i) {
      ShaderPass* pass = subShader->passes[i];
      auto tag = pass->tags.find(kTagLightMode);
      if (tag == pass->tags.end()) continue;
      if (EqualIgnoringAsciiCase(NameToIdMap::GetName(tag->second).CStr(), wanted.CStr())) {
        *passIndex = i;
        return pass;
      }
    }
  }
  return nullptr;
}

int32_t FindSubShaderWithTag(const ShaderData* data, int32_t tagNameId, int32_t tagValueId) {
  if (data == nullptr) return -1;
  for (size_t i = 0; i < data->subShaders.size(); ++i) {
    auto tag = data->subShaders[i]->tags.find(tagNameId);
    // Ids are compared directly here, without the case folding of FindSpecialPass.
    if (tag != data->subShaders[i]->tags.end() && tag->second == tagValueId) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t GetActiveSubShaderIndex(const Shader* shader) {
  const ShaderData* data = GetShaderDataOf(shader);
  return data != nullptr ? data->activeSubShader : -1;
}

ShaderPass* GetSpecialPassForSubShader(const Shader* shader, int32_t subShaderIndex, int32_t* passIndex) {
  *passIndex = 0;
  const ShaderData* data = GetShaderDataOf(shader);
  if (data == nullptr || subShaderIndex < 0 || static_cast<size_t>(subShaderIndex) >= data->subShaders.size()) {
    return nullptr;
  }
  const SubShader* subShader = data->subShaders[static_cast<size_t>(subShaderIndex)];
  // A negative index means that the sub-shader has no such pass; the upper bound keeps the array
  // access within passCount.
  if (subShader->lightMode8Pass >= 0 && subShader->lightMode8Pass < subShader->passCount) {
    *passIndex = subShader->lightMode8Pass;
    return subShader->passes[subShader->lightMode8Pass];
  }
  auto* special = static_cast<ShaderPass*>(shader->taggedPass);
  if (special == nullptr) return nullptr;
  // The shader's special pass may belong to another sub-shader, and taggedPassIndex counts only
  // within its own. It is therefore returned only when this sub-shader holds the very same pass
  // object.
  for (int32_t i = 0; i < subShader->passCount; ++i) {
    if (subShader->passes[i] == special) {
      *passIndex = shader->taggedPassIndex;
      return special;
    }
  }
  return nullptr;
}

ShaderValueSheet* CopyShaderDefaultValues(const Shader* shader, MemoryTag memoryTag) {
  const ShaderData* data = GetShaderDataOf(shader);
  if (data == nullptr || data->defaultValues == nullptr) return nullptr;
  return ShaderValueSheet::ConstructCopy(memoryTag, *data->defaultValues);
}

Shader* FindShaderDependency(const Shader* shader, const char* name) {
  const ShaderData* data = GetShaderDataOf(shader);
  if (data == nullptr || name == nullptr) return nullptr;
  const CoreString* shaderName = data->FindDependency(CoreString(name));
  if (shaderName == nullptr || shaderName->Size() == 0) return nullptr;
  std::vector<GlobalObjectId> found;
  Shader* dependency = LookUpShaderByName(shaderName->CStr(), found, false);
  // The registry names the data's own resources; the program's built-in shaders come after them.
  return dependency != nullptr ? dependency : FindBuiltinShaderByName(shaderName->CStr());
}

int32_t GetGlobalMaximumShaderLevel() { return GetGlobalMaximumLod(); }

void SetGlobalMaximumShaderLevel(int32_t level) {
  if (level == GetGlobalMaximumLod()) return;
  SetGlobalMaximumLod(level);
  DynamicArray<Object*> shaders;
  CollectObjectsOfClass(&Shader::typeInfo, shaders, 0);
  for (Object* object : shaders) {
    auto* shader = static_cast<Shader*>(object);
    // Shaders without compiled data have nothing to choose from and are passed over.
    if (ShaderData* data = GetShaderDataOf(shader)) data->SelectSubShader(shader);
  }
  shaders.FreeStorage();
}

void SetMaximumShaderLevel(Shader* shader, int32_t level) {
  if (ShaderData* data = GetShaderDataOf(shader)) data->SetMaximumLod(shader, level);
}

// Queueing a shader twice does no harm: the drain checks it again, and a second replacement is
// skipped.
void QueueShaderForRecheck(Shader* shader) {
  PendingLock().Lock();
  gShadersToRecheck.push_back(GetGlobalObjectIdOf(shader));
  PendingLock().Unlock();
}

void QueueShaderForDefaultData(Shader* shader) {
  PendingLock().Lock();
  gShadersToFallBack.push_back(GetGlobalObjectIdOf(shader));
  PendingLock().Unlock();
}

// The lock is held from the emptiness test to the cache reset, so no other thread can add an id
// between a loop and the swap that empties its queue, where it would be lost.
void ProcessPendingShaderChanges() {
  PendingLock().Lock();
  if (gShadersToRecheck.empty() && gShadersToFallBack.empty()) {
    PendingLock().Unlock();
    return;
  }
  for (GlobalObjectId id : gShadersToRecheck) {
    Shader* shader = id != 0 ? ResolveQueued(id) : nullptr;
    ShaderData* data = GetShaderDataOf(shader);
    // A borrower must not be rechecked: removing sub-shaders from the shared data would take them
    // from every shader that uses it.
    if (shader == nullptr || data == gDefaultShaderData) continue;
    if (data != nullptr) data->RemoveUnsupportedSubShaders();
    // The old special pass may have been in a sub-shader just removed, so it is looked up again in
    // what is left. A shader that had none is not given one.
    if (shader->taggedPass != nullptr) {
      shader->taggedPass = FindSpecialPass(data, kShaderTaggedPassValue, &shader->taggedPassIndex);
    }
    // Joins the second queue in time for the loop below. If a shader has two sub-shaders and both
    // are removed, its list is empty here and it gets the default data within this same call.
    if (data == nullptr || data->subShaders.empty()) gShadersToFallBack.push_back(id);
  }
  // Swapping with an empty temporary gives the memory back, where clear() would keep the capacity.
  std::vector<GlobalObjectId>().swap(gShadersToRecheck);
  for (GlobalObjectId id : gShadersToFallBack) {
    Shader* shader = id != 0 ? ResolveQueued(id) : nullptr;
    if (shader == nullptr) continue;
    ShaderData* data = GetShaderDataOf(shader);
    // A shader queued twice is already on the default data the second time.
    if (data == gDefaultShaderData) continue;
    GetShaderBuildInterface().ForgetImmediateDrawingPass(id);
    // The shader's own data ends here; the comparison above has ruled out the shared data.
    // Pointers into it, such as the special pass, are replaced or cleared right after.
    DeleteTagged(data, kMemoryTagShaderRuntime);
    // Without a default shader this stores null, which GetShaderDataOf passes on and its users
    // test for.
    shader->compiledState = reinterpret_cast<CompiledShader*>(gDefaultShaderData.load());
    shader->taggedPass = nullptr;
    shader->taggedPassIndex = 0;
  }
  std::vector<GlobalObjectId>().swap(gShadersToFallBack);
  // Runs after both loops, because materials may have cached passes of data that was just changed
  // or destroyed. All live materials are reset, not only those using the queued shaders.
  Material::ResetAllPassCaches();
  PendingLock().Unlock();
}

void ProcessPendingShadersAfterCamera() { ProcessPendingShaderChanges(); }

// Drops the queued ids without acting on them; the shaders keep the data they have.
void FreePendingShaderLists() {
  PendingLock().Lock();
  std::vector<GlobalObjectId>().swap(gShadersToRecheck);
  std::vector<GlobalObjectId>().swap(gShadersToFallBack);
  PendingLock().Unlock();
}

bool IsReleasedDefaultShaderData(const ShaderData* data) {
  return data != nullptr && data == gReleasedDefaultShaderData.load(std::memory_order_acquire);
}

void ReleaseDefaultShaderData() {
  ShaderData* data = gDefaultShaderData.load();
  // Only the address is remembered, for comparison; nothing may read through it once the next line
  // has run.
  if (data != nullptr) gReleasedDefaultShaderData.store(data, std::memory_order_release);
  DeleteTagged(data, kMemoryTagShaderRuntime);
  gDefaultShaderData = nullptr;
  // Only the default shader's own pointer is cleared. Borrowers keep the old address, and
  // IsReleasedDefaultShaderData is how it is recognized.
  if (Shader* shader = gDefaultShader.load()) shader->compiledState = nullptr;
}

void InitializeMaterialClass() {
  AddCallbackOnce(GetEngineEventList(kEventListGraphicsStarted), &CreateDefaultMaterial);
  SetShaderLoaderServices(&gServices);
}

void CleanupMaterialClass() {
  GetEngineEventList(kEventListGraphicsStarted).Remove(&CreateDefaultMaterial);
  // Services that someone else installed in the meantime stay in place.
  if (&GetShaderLoaderServices() == &gServices) SetShaderLoaderServices(nullptr);
  // The pointers are only forgotten, not destroyed, so that a later start makes or finds the
  // materials anew.
  gDefaultMaterial = nullptr;
  gDefaultObjectMaterial = nullptr;
  gBuiltinPassMaterial = nullptr;
  // The shaders go with the object system; the caches must not outlive them.
  gDefaultShader = nullptr;
  gDefaultShaderData = nullptr;
  gImmediateDrawShader = nullptr;
  // So must the materials and logo textures that screen drawing keeps.
  ReleaseDefaultTextureMaterial();
  ForgetBuiltinLogos();
}
