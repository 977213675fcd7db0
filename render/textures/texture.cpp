/*
 * Implements what all texture classes share: sampling settings, copy-on-write pixels, registry ids
 * and the engine-wide quality controls. Setters change a field and push the whole set to the
 * device through the virtual ApplySettings. The global controls keep their state in file-level
 * variables and walk the live textures to bring them in line. Generated textures are left out of
 * the reload walks and told through callbacks instead.
 */
#include "render/textures/texture.h"

#include <algorithm>

#include "files/objectfiles/object_file_registry.h"
#include "foundation/math/gradient.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "render/textures/texture_id_registry.h"
#include "graphics/device/texture_size_rules.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo Texture::typeInfo;

namespace {

int32_t gMipSkipCount = 0;
int32_t gSamplingMode = 0;
// The defaults 9 and 16 also stand in SetAnisotropyLimits and ResetGlobalTextureState; the three
// places must agree.
int32_t gAnisotropyMinimumLimit = 9;
int32_t gAnisotropyMaximumLimit = 16;
CallbackList gGeneratedTextureReload;
CallbackList gTexturesChanged;

// Every live texture, the generated ones apart when skipGenerated is set.
template <typename Visit>
void ForEachTexture(bool skipGenerated, Visit visit) {
  // The list is gathered before the first visit, so the visitor does not run inside the object
  // table's own walk.
  DynamicArray<Object*> objects;
  objects.tag = kMemoryTagThreadTemp;
  CollectObjectsOfClass(&Texture::typeInfo, objects, 1);
  const TypeInfo* generated = GetCoreClassTypeInfo(kClassIdGeneratedTexture);
  for (Object* object : objects) {
    // When the generated class is not registered its type is null, and then no texture is skipped.
    if (skipGenerated && generated != nullptr && IsA(object, generated)) continue;
    visit(static_cast<Texture*>(object));
  }
  objects.FreeStorage();
}

// Generated textures reload first, and only then do the listeners that depend on texture contents
// hear of the change. The flags go out as int32_t because subscribers are called with that
// signature.
void ReloadGeneratedTextures(bool unload, bool reload) {
  gGeneratedTextureReload.InvokeAllWith<void, int32_t, int32_t>(unload ? 1 : 0, reload ? 1 : 0);
  gTexturesChanged.InvokeAllWith<void>();
}

}  // namespace

CallbackList& GetGeneratedTextureReloadCallbacks() { return gGeneratedTextureReload; }
CallbackList& GetTexturesChangedCallbacks() { return gTexturesChanged; }

Texture::Texture(MemoryTag memoryTag, int32_t creationMode)
    : AssetObject(memoryTag, creationMode),
      textureId(0),
      imageData(nullptr),
      usageMode(0),
      colorSpace(0),
      texelSizeX(kDefaultTexelComponent),
      texelSizeY(kDefaultTexelComponent),
      mipCount(1) {
  settings.Reset();
  // The id is reserved at construction, before there are any pixels. With no backend device it
  // comes from the process-wide counter, so the texture still has an identity.
  if (RenderDevice* device = GetBackendRenderDevice()) {
    device->CreateTextureId(&textureId);
  } else {
    textureId = NextTextureId();
  }
}

Texture::~Texture() { DropImageData(); }

template <class Archive>
void Texture::Transfer(Archive& archive) {
  AssetObject::Transfer(archive);
}
ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(Texture)
ENGINE_INSTANTIATE_TRANSFERS(Texture);

void Texture::GetTexelSize(float* x, float* y) const {
  *x = texelSizeX;
  *y = texelSizeY;
}

// Does nothing by default; a class with something to upload overrides it.
void Texture::FillUploadRequest(UploadRecord&) {}

bool Texture::ExtractImage(ImageView&, int32_t, bool, int32_t) const {
  ENGINE_TEXTURE_ERROR(this, "The texture '%s' has no CPU image to read", GetName());
  return false;
}

int32_t Texture::GetUploadColorSpace() const { return GetColorSpaceSetting() == 1 ? colorSpace : 0; }

void Texture::ApplySettings() {
  // One odd side is enough: 128x100 counts as non-power-of-two. The size tested is that on the
  // device, after any padding.
  const bool npot = !(IsPowerOfTwo(GetDeviceWidth()) && IsPowerOfTwo(GetDeviceHeight()));
  settings.Apply(textureId, GetDimension(), HasMipMap(), GetUploadColorSpace(), GetShadowSamplingMode(), npot);
}

// Like the setters below, sends nothing when the value is unchanged, and otherwise resends all
// settings, not just the one that changed.
void Texture::SetFilterMode(int32_t mode) {
  if (settings.filterMode == mode) return;
  settings.filterMode = mode;
  ApplySettings();
}
void Texture::SetAnisoLevel(int32_t level) {
  if (settings.anisoLevel == level) return;
  settings.anisoLevel = level;
  ApplySettings();
}
void Texture::SetMipBias(float bias) {
  if (settings.mipBias == bias) return;
  settings.mipBias = bias;
  ApplySettings();
}
void Texture::SetWrapMode(int32_t mode) {
  if (settings.wrapMode == mode) return;
  settings.wrapMode = mode;
  ApplySettings();
}
void Texture::SetUsageMode(int32_t mode) {
  if (usageMode == mode) return;
  usageMode = mode;
  ApplySettings();
}
void Texture::SetColorSpaceFlag(int32_t flag) {
  if (colorSpace == flag) return;
  colorSpace = flag;
  ApplySettings();
}

// Brings filter and wrap values into their enum ranges, so a filter above kFilterTrilinear becomes
// kFilterTrilinear. Only the fields change; the device hears of it at the next ApplySettings.
void Texture::ClampSettings() {
  settings.filterMode = std::clamp(settings.filterMode, kFilterPoint, kFilterTrilinear);
  settings.wrapMode = std::clamp(settings.wrapMode, kWrapRepeat, kWrapClamp);
}

void Texture::ResetSettings() {
  usageMode = 0;
  colorSpace = 0;
  settings.Reset();
}

// True means the pixels may be written, which includes having no image at all and pinned pixels,
// whose address must not move. With a reference count of 2 this texture gets a copy and the other
// holder keeps the old data.
bool Texture::UnshareImageData() {
  if (imageData == nullptr || pixelsPinned != 0) return true;
  if (imageData->GetReferenceCount() == 1) return true;
  TextureImageData* copy = TextureImageData::Copy(*imageData);
  // The copy is made before the old reference is released, so a failed allocation leaves the
  // texture as it was.
  if (copy == nullptr) return false;
  imageData->ReleaseReference();
  imageData = copy;
  return true;
}

// The view points into this texture's own store, so it must not be used after the image data is
// dropped or replaced.
bool Texture::GetWritableImage(ImageView& out, int32_t image, int32_t level) {
  if (imageData == nullptr || !UnshareImageData()) return false;
  return imageData->GetImage(out, image, level);
}

void Texture::DropImageData() {
  if (imageData == nullptr) return;
  imageData->ReleaseReference();
  // Cleared so that a second call, such as the one from the base destructor, does nothing.
  imageData = nullptr;
}

void Texture::ReleaseTextureId() {
  // The registry is keyed by the id, so the entry has to go before the id is zeroed.
  UnregisterTextureId(static_cast<uint32_t>(textureId));
  textureId = 0;
}

Texture* Texture::FindByTextureId(TextureId id) { return FindTextureById(static_cast<uint32_t>(id)); }

void* Texture::GetNativeTexturePointer() const {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  return device != nullptr ? device->GetNativeTexture(textureId) : nullptr;
}

bool Texture::IsReloadableFromFile() const {
  if (!HasFileIdentity()) return false;
  ObjectFileRegistry* registry = GetObjectFileRegistry();
  return registry != nullptr && registry->IsLoadableObjectId(GetObjectId());
}

bool Texture::ReloadFromFile(bool hasImageData, bool readable) {
  if (hasImageData || readable) return false;
  // Reading the object again from its file may overwrite the settings, so those changed at run
  // time are kept aside and put back.
  const TextureSettings saved = settings;
  if (HasFileIdentity()) {
    if (ObjectFileRegistry* registry = GetObjectFileRegistry()) registry->ReloadObject(this);
  }
  settings = saved;
  ApplySettings();
  // Tells the caller that the file route was taken; Texture2D::ReloadToDevice then does no upload
  // of its own.
  return true;
}

int32_t Texture::GetGlobalTextureSetting() { return gMipSkipCount; }

// With reupload false the new count is only stored, and textures pick it up when they are next
// uploaded.
void Texture::SetGlobalTextureSetting(int32_t count, bool reupload) {
  if (count == gMipSkipCount) return;
  gMipSkipCount = count;
  if (!reupload) return;
  ForEachTexture(true, [](Texture* texture) {
    // A texture whose pixels cannot be brought back keeps its device copy, since unloading it
    // would lose the contents.
    if (!texture->HasReloadableData()) return;
    texture->UnloadFromDevice(false);
    texture->ReloadToDevice();
  });
  ReloadGeneratedTextures(true, true);
}

int32_t Texture::GetGlobalSamplingMode() { return gSamplingMode; }

void Texture::SetGlobalSamplingMode(int32_t mode) { ForceGlobalSamplingMode(mode, false); }

// Mode 0 holds the range at 1 to 1, mode 1 allows 1 up to the upper limit, and other modes raise
// the floor to the lower limit. With limits 9 and 16, a texture of level 12 gets 1 in mode 0 and
// 12 in mode 1.
void Texture::ForceGlobalSamplingMode(int32_t mode, bool force) {
  if (mode == gSamplingMode && !force) return;
  gSamplingMode = mode;
  if (mode == 0) {
    SetAnisotropyRange(1, 1);
  } else if (mode == 1) {
    SetAnisotropyRange(1, gAnisotropyMaximumLimit);
  } else {
    SetAnisotropyRange(gAnisotropyMinimumLimit, gAnisotropyMaximumLimit);
  }
  // The range acts only when parameters are sent, so every texture, generated ones included, is
  // applied again.
  ForEachTexture(false, [](Texture* texture) { texture->ApplySettings(); });
}

void Texture::SetAnisotropyLimits(int32_t minimum, int32_t maximum) {
  if (minimum == -1) minimum = 9;
  if (maximum == -1) maximum = 16;
  if (minimum == gAnisotropyMinimumLimit && maximum == gAnisotropyMaximumLimit) return;
  gAnisotropyMinimumLimit = minimum;
  gAnisotropyMaximumLimit = maximum;
  // Forced, because the mode itself has not changed and would otherwise end the call early.
  ForceGlobalSamplingMode(gSamplingMode, true);
}

void Texture::GetAnisotropyLimits(int32_t* minimum, int32_t* maximum) {
  *minimum = gAnisotropyMinimumLimit;
  *maximum = gAnisotropyMaximumLimit;
}

void Texture::ReloadAllTextures(bool unload, bool reload, bool forceUnload) {
  DynamicArray<GlobalObjectId> ids;
  ids.tag = kMemoryTagThreadTemp;
  // Ids are held rather than pointers, as unloading and reloading run code that may destroy or
  // load objects. Each id is resolved and its class checked again just before use.
  CollectObjectIdsOfClass(&Texture::typeInfo, ids, 1);
  const TypeInfo* generated = GetCoreClassTypeInfo(kClassIdGeneratedTexture);
  for (GlobalObjectId id : ids) {
    Object* object = ResolveObjectReference(&id);
    if (object == nullptr || !IsA(object, &Texture::typeInfo)) continue;
    if (generated != nullptr && IsA(object, generated)) continue;
    Texture* texture = static_cast<Texture*>(object);
    if (unload) texture->UnloadFromDevice(forceUnload);
    if (reload) texture->ReloadToDevice();
  }
  ids.FreeStorage();
  ReloadGeneratedTextures(unload, reload);
}

void Texture::ResetGlobalTextureState() {
  gMipSkipCount = 0;
  gSamplingMode = 0;
  gAnisotropyMinimumLimit = 9;
  gAnisotropyMaximumLimit = 16;
  // Sets the range directly and applies it to no texture. It is wider than the 1 to 1 that an
  // actual switch to mode 0 sets.
  SetAnisotropyRange(1, 16);
}
