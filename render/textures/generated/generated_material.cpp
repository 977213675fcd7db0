/*
 * Ties materials to the generator package they are built from and the textures they fill, and asks
 * the worker manager to generate. Setup links the package, copies the texture descriptions into
 * the generation state and queues a first update; later requests go through RequestUpdate or
 * UpdateTime. A state can be copied from a material, and ApplyFinishedState merges such a snapshot
 * back without losing newer input values. Flags steer the path: a failed material is not queued
 * for an update, and a clone replaces its shared textures before its first one. Results and
 * package data are reference counted across these copies.
 */
#include "render/textures/generated/generated_material.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/managed_asset_lookup.h"
#include "render/textures/generated/generator_worker_manager.h"
#include "render/textures/generated/threaded_generator_worker_manager.h"
#include "graphics/pixel_formats/image_view.h"

TypeInfo GeneratedMaterial::typeInfo;

namespace {

GeneratedTexture* LookUpTexture(GlobalObjectId id) {
  if (id == 0) return nullptr;
  Object* object = ResolveObjectReference(&id);
  return object != nullptr && IsA(object, &GeneratedTexture::typeInfo) ? static_cast<GeneratedTexture*>(object)
                                                                       : nullptr;
}

// Whether the library takes the package: a package whose counts or lengths do not hold is refused.
int32_t CheckPackageBytes(const GeneratorPackageData& data) {
  // The linker and session exist just for this trial and are released on each path that created
  // them, the session before the linker it was made from. The caller gets the code of the first
  // step that failed, or kGenOk.
  GenLinker* linker = nullptr;
  int32_t code = LinkerCreate(&linker, kGenLinkerVersion, kGenLinkerFeatures);
  if (code != kGenOk) return code;
  GenLinkSession* session = nullptr;
  code = LinkSessionCreate(&session, linker);
  if (code == kGenOk) {
    code = LinkSessionAddPackage(session, data.packageBytes.data, static_cast<uint32_t>(data.packageBytes.size));
    LinkSessionRelease(session);
  }
  LinkerRelease(linker);
  return code;
}

void ReloadGeneratedTextures(int32_t unload, int32_t reload) { GeneratedMaterial::ReloadAll(unload != 0, reload != 0); }

void InitializeGeneratedMaterialClass() {
  GetGeneratedTextureReloadCallbacks().Add(ToCallbackFunction(&ReloadGeneratedTextures), nullptr, nullptr);
  ThreadedGeneratorWorkerManager::CreateGlobal();
}
// Undoes the initialization in reverse order: the worker manager goes first, then the reload
// callback.
void CleanupGeneratedMaterialClass() {
  ThreadedGeneratorWorkerManager::DestroyGlobal();
  GetGeneratedTextureReloadCallbacks().Remove(&ReloadGeneratedTextures);
}

// Materials integrated on the main thread while the package they name still waits, unregistered,
// for the end of the same load: (material id, package id). The package links them when it is set
// up. Main thread only.
std::vector<std::pair<GlobalObjectId, GlobalObjectId>>& MaterialsAwaitingPackages() {
  static std::vector<std::pair<GlobalObjectId, GlobalObjectId>> awaiting;
  return awaiting;
}

// Drops each entry of the material. CompleteSetup calls it before adding one, so a material waits
// for one package at most, and destruction calls it so that no dead id stays behind.
void ForgetAwaitingMaterial(GlobalObjectId material) {
  auto& awaiting = MaterialsAwaitingPackages();
  awaiting.erase(std::remove_if(awaiting.begin(), awaiting.end(),
                                [material](const auto& entry) { return entry.first == material; }),
                 awaiting.end());
}

}  // namespace

int32_t GetGeneratorValueComponents(int32_t type) {
  switch (type) {
    case kGenValueFloat1: case kGenValueInt1: return 1;
    case kGenValueFloat2: case kGenValueInt2: return 2;
    case kGenValueFloat3: case kGenValueInt3: return 3;
    case kGenValueFloat4: case kGenValueInt4: return 4;
    default: return -1;
  }
}

// Image slots.

ImageInputSlot& ImageInputSlot::operator=(const ImageInputSlot& other) {
  if (this == &other) return *this;
  // A slot owns its image and converted pixels, so an assignment copies neither: two slots with
  // the same pointers would free them twice. The target's own buffers are freed, and it has to
  // obtain an image for the new texture again. The self-assignment test above keeps a slot from
  // losing its image here.
  FreeImage();
  textureId = other.textureId;
  request = other.request;
  return *this;
}

void ImageInputSlot::FreeImage() {
  // The view lives in tagged memory, so its pixels, its destructor and its memory are dealt with
  // one by one. Clearing the pointers lets a second call do nothing.
  if (image != nullptr) {
    image->Free();
    image->~ImageView();
    FreeTagged(image, kMemoryTagGeneration);
    image = nullptr;
  }
  if (convertedPixels != nullptr) {
    FreeTagged(convertedPixels, kMemoryTagGeneration);
    convertedPixels = nullptr;
  }
}

// Results.

GenerationResult* GenerationResult::Create() {
  void* memory = AllocateTagged(sizeof(GenerationResult), 32, kMemoryTagGeneration, 0, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) GenerationResult() : nullptr;
}

void GenerationResult::SetRenderMode(int32_t mode) {
  renderMode = mode;
  // Modes 0 and 1 give 1 and 2, modes 2 and 3 share 3, and other modes give 0; the mode as asked
  // for stays in renderMode.
  renderModeValue = mode == 0 ? 1 : mode == 1 ? 2 : (mode == 2 || mode == 3) ? 3 : 0;
}

uint32_t GetRenderQualityFlags(int32_t level) {
  switch (level) {
    case 0: return kGenQualityQuarter;
    case 1: return kGenQualityHalf;
    case 2: return kGenQualityFull;
    case 3: return 0;
    default: return 1;
  }
}

void GenerationResult::Release() {
  // fetch_sub returns the count before the subtraction, so 1 marks the last holder, and the
  // acquire-release order makes the other threads' writes visible before the destruction. The
  // manager has to forget the result while its memory still exists. A borrowed blob is left to its
  // owner.
  if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (GeneratorWorkerManager* manager = GetGeneratorWorkerManager()) {
    manager->ForgetResult(this);
    manager->ReleaseHandle(handle);
  }
  if (blobBorrowed == 0 && blob != nullptr) FreeTagged(blob, kMemoryTagGeneration);
  this->~GenerationResult();
  FreeTagged(this, kMemoryTagGeneration);
}

// Generation state.

void GenerationState::SetPackageData(GeneratorPackageData* data) {
  // The new reference is taken before the old one is dropped. When both are the same data and this
  // state is its last holder, the other order would destroy it in between. Assign handles the
  // result in the same way.
  if (data != nullptr) data->AddRef();
  GeneratorPackageData::Release(packageData);
  packageData = data;
}

void GenerationState::Assign(const GenerationState& other) {
  if (this == &other) return;
  GenerationResult* taken = other.result;
  if (taken != nullptr) taken->AddRef();
  if (result != nullptr) result->Release();
  result = taken;
  SetPackageData(other.packageData);
  ownerId = other.ownerId;
  flags = other.flags;
  inputs = other.inputs;
  imageSlots = other.imageSlots;
  outputs = other.outputs;
  graphName = other.graphName;
  loadBehaviour = other.loadBehaviour;
  cacheKey = other.cacheKey;
}

void GenerationState::CopyFromMaterial(const GeneratedMaterial& material) {
  Assign(material.state);
  // The worker's answers find the material by this id. A material never set up has none in its
  // state yet: its requests would end nowhere and a wait on it would never return.
  ownerId = material.GetObjectId();
  // In this copy hasContent says whether the texture object can be found, while RefreshOutputs
  // sets it by whether the texture has an uploaded image. An output whose texture is not in the
  // material's list keeps the copied value.
  for (GeneratedOutputDesc& output : outputs) {
    for (GlobalObjectId id : material.textures) {
      if (id == output.textureId && id != 0) {
        output.hasContent = LookUpTexture(id) != nullptr ? 1 : 0;
        break;
      }
    }
  }
}

void GenerationState::RefreshOutputs() {
  for (GeneratedOutputDesc& output : outputs) {
    GeneratedTexture* texture = LookUpTexture(output.textureId);
    if (texture == nullptr) continue;
    texture->SetOutputDesc(output);
    output.hasContent = texture->uploadedImage.width != 0 ? 1 : 0;
  }
}

void GenerationState::ReleaseResult() {
  if (result != nullptr) {
    result->Release();
    result = nullptr;
  }
  GeneratorPackageData::Release(packageData);
  packageData = nullptr;
}

void GenerationState::FreeSlotImages() {
  for (ImageInputSlot& slot : imageSlots) slot.FreeImage();
}

// The material.

GeneratedMaterial::GeneratedMaterial(MemoryTag memoryTag, int32_t creationMode) : Material(memoryTag, creationMode) {}

GeneratedMaterial::~GeneratedMaterial() = default;

Object* GeneratedMaterial::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateTagged(sizeof(GeneratedMaterial), 16, memoryTag, 0, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) GeneratedMaterial(memoryTag, creationMode) : nullptr;
}

Material* GeneratedMaterial::CreateInstanceObject() const { return const_cast<GeneratedMaterial*>(this)->Clone(); }

void GeneratedMaterial::CompleteSetup(int32_t mode) {
  Material::CompleteSetup(mode);
  state.ownerId = GetObjectId();
  // LinkToPackage sets package to 0 when it cannot resolve it, so the id is kept here for the
  // waiting list.
  const GlobalObjectId named = package;
  LinkToPackage();
  // A loaded material may be set up before the package of the same load is registered: it is
  // linked again when that package is set up, rather than staying failed and letting the package
  // be swept as unreferenced.
  if (mode == kSetupLoadedFromFile && named != 0 && package == 0) {
    ForgetAwaitingMaterial(GetObjectId());
    MaterialsAwaitingPackages().emplace_back(GetObjectId(), named);
  }
  QueueFirstGeneration();
}

void GeneratedMaterial::QueueFirstGeneration() {
  state.flags |= kGenFlagInputsDirty;
  // Works on state.outputs, so it has to follow LinkToPackage, which fills them.
  ResolveAlphaSources();
  GeneratorWorkerManager* manager = GetGeneratorWorkerManager();
  const int32_t behaviour = state.loadBehaviour;
  if ((behaviour == kGenLoadGenerate || behaviour == 4) && (state.flags & kGenFlagFailed) == 0 && manager != nullptr) {
    // Set to 1, not raised, because this is the first request of the material. Materials with
    // other load behaviours or a failed link are not queued, yet are still offered to the manager
    // as animated.
    pendingUpdates = 1;
    manager->QueueUpdate(this, false);
  }
  if (manager != nullptr) manager->AddAnimated(this);
}

void GeneratedMaterial::LinkMaterialsAwaiting(GeneratorPackage& arrived) {
  const GlobalObjectId id = arrived.GetObjectId();
  auto& awaiting = MaterialsAwaitingPackages();
  std::vector<GlobalObjectId> linked;
  // Matching entries are taken out first and linked afterwards, so the list is not being walked
  // while materials are set up. With (5, 9), (6, 8), (7, 9) waiting and package 9 arriving,
  // materials 5 and 7 are linked and (6, 8) stays. The index stands still after an erase, as the
  // next entry has moved into its place.
  for (size_t i = 0; i < awaiting.size();) {
    if (awaiting[i].second != id) {
      ++i;
      continue;
    }
    linked.push_back(awaiting[i].first);
    awaiting.erase(awaiting.begin() + static_cast<std::ptrdiff_t>(i));
  }
  for (GlobalObjectId materialId : linked) {
    Object* object = FindRegisteredObjectById(materialId);
    // The material may have been destroyed while it waited, so its id is looked up again and its
    // class checked.
    if (object == nullptr || !IsA(object, &typeInfo)) continue;
    auto* material = static_cast<GeneratedMaterial*>(object);
    if (material->package != 0 || (material->state.flags & kGenFlagReleased) != 0) continue;
    material->package = id;
    // Linking failed on the package alone (it stops there), so only that failure is undone.
    material->state.flags &= ~kGenFlagFailed;
    material->LinkToPackage();
    material->QueueFirstGeneration();
  }
}

void GeneratedMaterial::LinkToPackage() {
  // This failure comes before the package is resolved, so package keeps its id and CompleteSetup
  // does not put the material on the waiting list.
  if (textures.empty()) {
    state.flags |= kGenFlagFailed;
    return;
  }
  Object* object = ResolveObjectReference(&package);
  GeneratorPackage* resolved =
      object != nullptr && IsA(object, &GeneratorPackage::typeInfo) ? static_cast<GeneratorPackage*>(object) : nullptr;
  if (resolved == nullptr) {
    package = 0;
    // A material that uses stored textures alone needs no package and goes on to link them with no
    // package data; the others stop here.
    if (state.loadBehaviour != kGenLoadStoredOnly) {
      state.flags |= kGenFlagFailed;
      return;
    }
  }
  state.SetPackageData(resolved != nullptr ? resolved->data : nullptr);
  // Bytes the library refuses can never build: the material fails now rather than at every request.
  if (state.packageData != nullptr && state.loadBehaviour != kGenLoadStoredOnly) {
    const int32_t code = CheckPackageBytes(*state.packageData);
    if (code != kGenOk) {
      ENGINE_REPORT(kReportError, "The generator package of material '%s' is damaged (library code %d)", GetName(),
                    code);
      // Linking carries on after this failure, so the image slots and outputs are still filled,
      // but no update will be queued.
      state.flags |= kGenFlagFailed;
    }
  }
  // Counts image inputs alone: for the inputs float, image, float, image, the second and fourth
  // use slots 0 and 1. Inputs and slots are matched by this position, so the order of the inputs
  // must not change independently of the slots. An image that cannot be resolved still takes its
  // slot, with id 0.
  size_t slot = 0;
  for (GeneratorInput& input : state.inputs) {
    if (input.valueType != kGenValueImage) continue;
    GlobalObjectId id = 0;
    if (Object* texture = ResolveObjectReference(&input.texture)) {
      id = texture->GetObjectId();
    } else {
      input.texture = 0;
    }
    if (slot < state.imageSlots.size()) {
      state.imageSlots[slot].textureId = id;
    } else {
      ImageInputSlot added;
      added.textureId = id;
      state.imageSlots.push_back(added);
    }
    ++slot;
  }
  // Output i always describes texture i. At the first texture that cannot be found, its id is
  // cleared, its description reset and the linking ended, so the outputs after it are not
  // refreshed.
  state.outputs.resize(textures.size());
  for (size_t i = 0; i < textures.size(); ++i) {
    GeneratedTexture* texture = LookUpTexture(textures[i]);
    if (texture == nullptr) {
      textures[i] = 0;
      GeneratedTexture::CopyOutputDescFrom(state.outputs[i], nullptr);
      state.flags |= kGenFlagFailed;
      return;
    }
    GeneratedTexture::CopyOutputDescFrom(state.outputs[i], texture);
    texture->SetOwnerMaterial(this);
  }
}

void GeneratedMaterial::ResolveAlphaSources() {
  for (GeneratedOutputDesc& output : state.outputs) {
    // An alphaUid whose upper 32 bits are empty takes them from the uid of the output it names as
    // alpha source. For example, alphaUid 0x5 and a source uid of 0xA00000002 give 0xA00000005.
    // Once the upper half is set the output is skipped, so repeated calls change nothing.
    if (output.alphaSourceId == 0 || (output.alphaUid >> 32) != 0) continue;
    for (const GeneratedOutputDesc& source : state.outputs) {
      if (source.outputId != output.alphaSourceId) continue;
      output.alphaUid = (output.alphaUid & 0xFFFFFFFFull) | (source.uid & 0xFFFFFFFF00000000ull);
      break;
    }
  }
}

void GeneratedMaterial::Rebuild(bool renameTextures) {
  state.flags &= ~kGenFlagRecreateTextures;
  if (GetGlobalModeFlag() && state.loadBehaviour == kGenLoadStoredOnly) return;
  // Each texture is replaced by one made for this material from the old one. When that fails the
  // id becomes 0, and LinkToPackage below then marks the material failed.
  for (GlobalObjectId& id : textures) {
    GeneratedTexture* own = GeneratedTexture::CreateForMaterial(LookUpTexture(id), this);
    id = own != nullptr ? own->GetObjectId() : 0;
    if (own != nullptr && renameTextures) {
      CoreString name(own->GetName());
      name.Append(kGenOwnTextureSuffix);
      own->SetName(name.CStr());
    }
  }
  for (GeneratorInput& input : state.inputs) input.flags |= kInputFlagReapply;
  state.flags |= kGenFlagInputsDirty;
  LinkToPackage();
  if (state.loadBehaviour == kGenLoadNoGeneration || state.loadBehaviour == 5) state.flags |= kGenFlagGenerateRequested;
  GeneratorWorkerManager* manager = GetGeneratorWorkerManager();
  if (manager != nullptr && !manager->QueueBuild(this)) ++pendingUpdates;
}

void GeneratedMaterial::QueueRegeneration() {
  if (GetGlobalModeFlag() && state.loadBehaviour == kGenLoadStoredOnly) return;
  // These load behaviours do not generate on their own, so the flag records that an update was
  // asked for explicitly.
  if (state.loadBehaviour == kGenLoadNoGeneration || state.loadBehaviour == 5) state.flags |= kGenFlagGenerateRequested;
  GeneratorWorkerManager* manager = GetGeneratorWorkerManager();
  // A failed material is never queued: counting its request would leave waits spinning forever.
  if (manager == nullptr || (state.flags & kGenFlagFailed) != 0) return;
  // Counted before it is handed over, so the request is never in the queue uncounted.
  ++pendingUpdates;
  manager->QueueUpdate(this, false);
}

void GeneratedMaterial::RequestUpdate() {
  if ((state.flags & kGenFlagRecreateTextures) != 0) {
    Rebuild(true);
    return;
  }
  QueueRegeneration();
}

void GeneratedMaterial::RequestUpdateAndWait() {
  RequestUpdate();
  // The wait runs even when RequestUpdate queued nothing, so updates already under way are waited
  // for as well.
  if (GeneratorWorkerManager* manager = GetGeneratorWorkerManager()) manager->WaitUntilIdle(this);
}

void GeneratedMaterial::UpdateTime(float time) {
  if (timePeriod <= 0) return;
  const double period = static_cast<double>(static_cast<float>(timePeriod));
  const double now = time, base = timeBase;
  // An update is due when time has run backwards past the last one or has moved on by more than
  // the period. With a last update at 10 and a scaled period of 0.5, 9.9 and 10.6 trigger one,
  // while 10.2 and exactly 10.5 do not.
  if (!(base > now || now > base + period / kGenTimeScale)) return;
  timeBase = time;
  // The time input is set before the request, so the update that follows is queued with the new
  // value.
  SetInputFloat(kGenReservedTimeInput, time);
  if ((state.flags & kGenFlagRecreateTextures) != 0) {
    Rebuild(true);
    return;
  }
  QueueRegeneration();
}

bool GeneratedMaterial::CommitInputChanges() {
  if (ThrowIfReleased("CommitInputChanges")) return false;
  for (GeneratorInput& input : state.inputs) input.flags &= ~kInputFlagMarked;
  if (GeneratorWorkerManager* manager = GetGeneratorWorkerManager()) manager->QueueUpdate(this, true);
  return true;
}

void GeneratedMaterial::ReleaseGeneration() {
  GeneratorWorkerManager* manager = GetGeneratorWorkerManager();
  // The user has to be removed while the result is still held, since its handle is read from it.
  // Afterwards the inputs are marked again, because a later generation starts with no result that
  // already contains them.
  if (state.result != nullptr && manager != nullptr) manager->RemoveImageUser(state.result->handle, state.ownerId);
  state.ReleaseResult();
  for (GeneratorInput& input : state.inputs) input.flags |= kInputFlagReapply;
  state.flags |= kGenFlagInputsDirty;
}

void GeneratedMaterial::Release() {
  if ((state.flags & kGenFlagReleased) != 0) return;
  // Waiting comes first, so that no update of this material is under way when its slot images,
  // result and package are given up. The released flag makes later calls return at once and keeps
  // LinkMaterialsAwaiting from linking the material again.
  if (GeneratorWorkerManager* manager = GetGeneratorWorkerManager()) manager->WaitUntilIdle(this);
  state.FreeSlotImages();
  state.ReleaseResult();
  package = 0;
  for (GeneratorInput& input : state.inputs) {
    if (input.valueType == kGenValueImage) input.texture = 0;
  }
  state.flags |= kGenFlagReleased;
}

void GeneratedMaterial::CleanupBeforeDestroy() {
  ForgetAwaitingMaterial(GetObjectId());
  ReleasePropertyBlock();
  ReleaseGeneration();
  GeneratorWorkerManager* manager = GetGeneratorWorkerManager();
  if (manager != nullptr && (state.flags & kGenFlagAnimated) != 0) manager->RemoveAnimated(state.ownerId);
  AssetObject::CleanupBeforeDestroy();
}

GeneratedMaterial* GeneratedMaterial::Clone() {
  Object* object = CreateObjectOfType(&typeInfo, 0, kMemoryTagMaterial, kCreateRegisterLocked);
  auto* clone = static_cast<GeneratedMaterial*>(object);
  if (clone == nullptr) return nullptr;
  clone->ResetToDefaults();
  // Setup runs while the clone has no textures, so LinkToPackage marks it failed and nothing is
  // queued. That mark lasts until the flags are overwritten below, which is why the fields are
  // copied after this call and the clone is linked again at the end.
  clone->CompleteSetup(kSetupCreatedAtRunTime);
  clone->package = package;
  clone->state.graphName = state.graphName;
  clone->paramA = paramA;
  clone->paramB = paramB;
  clone->paramFlag = paramFlag;
  clone->textures = textures;
  clone->timePeriod = timePeriod;
  clone->state.inputs = state.inputs;
  clone->state.loadBehaviour = state.loadBehaviour;
  clone->state.cacheKey = state.cacheKey;
  // The clone lists the same textures as its source until its first RequestUpdate or due
  // UpdateTime, where kGenFlagRecreateTextures makes Rebuild give it its own. The link-constants
  // flag is the one flag of the source that is not taken over.
  clone->state.flags = (state.flags & ~kGenFlagLinkConstants) | kGenFlagShareLinkedBlob | kGenFlagRecreateTextures;
  clone->state.SetPackageData(state.packageData);
  // A released source has no package any more, so there is nothing to link to.
  if ((state.flags & kGenFlagReleased) == 0) clone->LinkToPackage();
  return clone;
}

void GeneratedMaterial::ApplyFinishedState(const GenerationState& snapshot) {
  // Inputs may have been changed since the snapshot was taken, so their current values and
  // textures are put back over those of the snapshot. If a value was 1 in the snapshot and is 2
  // now, 2 stays. Inputs are matched by index, and everything else, flags included, comes from the
  // snapshot.
  const std::vector<GeneratorInput> saved = state.inputs;
  state.Assign(snapshot);
  for (size_t i = 0; i < state.inputs.size() && i < saved.size(); ++i) {
    std::memcpy(state.inputs[i].value, saved[i].value, sizeof saved[i].value);
    state.inputs[i].texture = saved[i].texture;
  }
  state.RefreshOutputs();
}

void GeneratedMaterial::ReloadAll(bool unload, bool reload) {
  DynamicArray<Object*> materials;
  materials.tag = kMemoryTagGeneration;
  CollectObjectsOfClass(&typeInfo, materials, 0);
  if (materials.size == 0) {
    materials.FreeStorage();
    return;
  }
  GeneratorWorkerManager* manager = GetGeneratorWorkerManager();
  // Running generations have to end before textures are cleared below, or they could still deliver
  // into them.
  if (manager != nullptr) manager->WaitForAll();
  for (Object* object : materials) {
    auto* material = static_cast<GeneratedMaterial*>(object);
    bool keep = true;
    if (unload) {
      for (GlobalObjectId id : material->textures) {
        GeneratedTexture* texture = LookUpTexture(id);
        if (texture == nullptr) continue;
        const int32_t dataState = texture->outputDesc.textureDataState;
        if (dataState == kGenTextureStored || dataState == kGenTextureGenerated) {
          texture->ClearGeneratedData();
          texture->UnloadFromDevice(false);
        } else {
          // A texture in another data state keeps its data, and one such texture is enough to
          // leave the whole material out of the reload.
          keep = false;
        }
      }
    }
    if (!reload || !keep) continue;
    // Stored textures are sent to the device again from their own data; other materials have all
    // their inputs marked and are generated anew. The wait at the end lets those generations
    // finish before returning.
    if (material->state.loadBehaviour == kGenLoadStoredOnly) {
      for (GlobalObjectId id : material->textures) {
        if (GeneratedTexture* texture = LookUpTexture(id)) texture->ReloadToDevice();
      }
    } else {
      for (GeneratorInput& input : material->state.inputs) input.flags |= kInputFlagReapply;
      material->state.flags |= kGenFlagInputsDirty;
      material->QueueRegeneration();
    }
  }
  materials.FreeStorage();
  if (manager != nullptr) manager->WaitForAll();
}

namespace {
int32_t gPriorityMode = 0;
}  // namespace

void SetGenerationPriorityMode(int32_t mode) {
  // The mode is kept here as well as in the manager, so GetGenerationPriorityMode has an answer
  // while there is no manager.
  gPriorityMode = mode;
  if (GeneratorWorkerManager* manager = GetGeneratorWorkerManager()) manager->SetPriorityMode(mode);
}

int32_t GetGenerationPriorityMode() {
  const GeneratorWorkerManager* manager = GetGeneratorWorkerManager();
  return manager != nullptr ? manager->GetPriorityMode() : gPriorityMode;
}

void CancelAllGeneration(bool wait) {
  GeneratorWorkerManager* manager = GetGeneratorWorkerManager();
  if (manager == nullptr) return;
  // Queued work is cancelled before the wait, which then has to last just for what is left.
  manager->CancelQueued();
  if (wait) manager->WaitForAll();
}

bool DefineGeneratedTextureClasses() {
  // The chain stops at the first class that cannot be defined and leaves the earlier ones defined.
  // The material class alone has hooks: they create and destroy the worker manager that the
  // functions above use.
  return DefineCoreClass(kClassIdGeneratorPackage,
                         {&GeneratorPackage::typeInfo, &GeneratorPackage::Create,
                          static_cast<int32_t>(sizeof(GeneratorPackage)), nullptr, nullptr, nullptr}) &&
         DefineCoreClass(kClassIdGeneratedMaterial,
                         {&GeneratedMaterial::typeInfo, &GeneratedMaterial::Create,
                          static_cast<int32_t>(sizeof(GeneratedMaterial)), &InitializeGeneratedMaterialClass, nullptr,
                          &CleanupGeneratedMaterialClass}) &&
         DefineCoreClass(kClassIdGeneratedTexture,
                         {&GeneratedTexture::typeInfo, &GeneratedTexture::Create,
                          static_cast<int32_t>(sizeof(GeneratedTexture)), nullptr, nullptr, nullptr});
}

void UndefineGeneratedTextureClasses() {
  // Classes go in the reverse of the order in which they were defined.
  UndefineCoreClass(kClassIdGeneratedTexture);
  UndefineCoreClass(kClassIdGeneratedMaterial);
  UndefineCoreClass(kClassIdGeneratorPackage);
}
