/*
 * Puts the texture classes into the core class table and hands other layers function tables that
 * reach into textures. The base Texture entry carries the shared set-up: its initialiser creates
 * the id registry and hooks the device callbacks, and its cleanup undoes both. The cursor
 * functions take a plain Object, narrow it to Texture2D and answer with 0 or false when it is
 * something else. Define and undefine run in opposite orders, so the base class is there for as
 * long as a derived one is.
 */
#include "render/textures/texture_classes.h"

#include "app/frame/frame_hooks.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"

#include "app/input/cursor_manager.h"
#include "app/window/display_manager.h"
#include "graphics/device/device_resource_events.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "render/textures/cube_array_texture.h"
#include "render/textures/cube_texture.h"
#include "render/textures/sparse_texture.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture2d_array.h"
#include "render/textures/texture3d.h"
#include "render/textures/texture_id_registry.h"
#include "render/textures/texture_upload_services.h"

namespace {

int32_t ReloadTexturesAfterDeviceRestore() {
  Texture::ReloadAllTextures(true, true, false);
  return 0;
}

// Render targets hold only device surfaces: they let them go (before a device loss or a screen-mode
// change) and make them again on their next use.
int32_t ReleaseRenderTargetsBeforeDeviceLoss() {
  RenderTarget::ReleaseAll();
  return 0;
}

// The registry comes first, so it is already there when a callback added here can first run. One
// release function sits in two lists, device loss and screen-mode change, so cleanup has to remove
// it from both.
void InitializeTextureClass() {
  CreateTextureIdRegistry();
  GetDeviceResourcesRestoredCallbacks().Add(&ReloadTexturesAfterDeviceRestore);
  GetDeviceResourcesLostCallbacks().Add(&ReleaseRenderTargetsBeforeDeviceLoss);
  GetScreenModeChangeCallbacks().Add(&ReleaseRenderTargetsBeforeDeviceLoss);
}
// Undoes InitializeTextureClass backwards: the callbacks go before the registry, so no reload can
// start from here once the ids are gone. Remove is given the same function addresses as Add, so a
// callback added above needs its matching line here.
void CleanupTextureClass() {
  GetScreenModeChangeCallbacks().Remove(&ReleaseRenderTargetsBeforeDeviceLoss);
  GetDeviceResourcesLostCallbacks().Remove(&ReleaseRenderTargetsBeforeDeviceLoss);
  GetDeviceResourcesRestoredCallbacks().Remove(&ReloadTexturesAfterDeviceRestore);
  DestroyTextureIdRegistry();
}

// The type check comes before the static_cast, which does no checking itself. Null and objects of
// other classes both give null, so callers need a single test.
Texture2D* AsTexture2D(Object* object) {
  return object != nullptr && IsA(object, &Texture2D::typeInfo) ? static_cast<Texture2D*>(object) : nullptr;
}

int32_t CursorTextureId(Object* object) {
  Texture2D* texture = AsTexture2D(object);
  return texture != nullptr ? texture->textureId : 0;
}

// The size is read from the CPU image data, so a texture without it gives false, and width and
// height are then left as the caller had them.
bool CursorImageSize(Object* object, int32_t& width, int32_t& height) {
  Texture2D* texture = AsTexture2D(object);
  if (texture == nullptr || texture->imageData == nullptr) return false;
  width = texture->imageData->width;
  height = texture->imageData->height;
  return true;
}

bool CursorBlitLevel0(Object* object, ImageView& destination) {
  Texture2D* texture = AsTexture2D(object);
  return texture != nullptr && texture->ExtractImage(destination, 1, false, 0);
}

Object* CursorResolve(GlobalObjectId id) { return ResolveObjectReference(&id); }
bool CursorShown() { return true; }

// The entries are matched to the struct's fields by position, so their order must follow its
// declaration. The table has static storage because InstallTextureServices passes on its address.
const CursorTextureServices kTextureCursorServices = {&CursorTextureId, &CursorImageSize, &CursorBlitLevel0,
                                                      &CursorResolve, &CursorShown};

}  // namespace

// The && chain stops at the first class that fails, leaving the earlier ones defined and the later
// ones untouched. Texture has no creation function but is the one entry here with initialise and
// cleanup functions.
bool DefineTextureClasses() {
  return DefineCoreClass(kClassIdTexture, {&Texture::typeInfo, nullptr, static_cast<int32_t>(sizeof(Texture)),
                                           &InitializeTextureClass, nullptr, &CleanupTextureClass}) &&
         DefineCoreClass(kClassIdTexture2D, {&Texture2D::typeInfo, &Texture2D::Create,
                                             static_cast<int32_t>(sizeof(Texture2D)), nullptr, nullptr, nullptr}) &&
         DefineCoreClass(kClassIdCubeTexture, {&CubeTexture::typeInfo, &CubeTexture::Create,
                                               static_cast<int32_t>(sizeof(CubeTexture)), nullptr, nullptr, nullptr}) &&
         DefineCoreClass(kClassIdTexture3D, {&Texture3D::typeInfo, &CreateObjectInstance<Texture3D>,
                                             static_cast<int32_t>(sizeof(Texture3D)), nullptr, nullptr, nullptr}) &&
         DefineCoreClass(kClassIdTexture2DArray,
                         {&Texture2DArray::typeInfo, &CreateObjectInstance<Texture2DArray>,
                          static_cast<int32_t>(sizeof(Texture2DArray)), nullptr, nullptr, nullptr}) &&
         DefineCoreClass(kClassIdCubeArrayTexture,
                         {&CubeArrayTexture::typeInfo, &CreateObjectInstance<CubeArrayTexture>,
                          static_cast<int32_t>(sizeof(CubeArrayTexture)), nullptr, nullptr, nullptr}) &&
         DefineCoreClass(kClassIdSparseTexture,
                         {&SparseTexture::typeInfo, &CreateObjectInstance<SparseTexture>,
                          static_cast<int32_t>(sizeof(SparseTexture)), nullptr, nullptr, nullptr}) &&
         DefineRenderTargetClass();
}

// Texture goes last because its cleanup takes away the registry and callbacks the derived classes
// share.
void UndefineTextureClasses() {
  UndefineRenderTargetClass();
  UndefineCoreClass(kClassIdSparseTexture);
  UndefineCoreClass(kClassIdCubeArrayTexture);
  UndefineCoreClass(kClassIdTexture2DArray);
  UndefineCoreClass(kClassIdTexture3D);
  UndefineCoreClass(kClassIdCubeTexture);
  UndefineCoreClass(kClassIdTexture2D);
  UndefineCoreClass(kClassIdTexture);
}

// The upload services are a function-local static: built on the first call and kept until the
// program ends, so the installed pointer stays valid and a second call installs the same object.
void InstallTextureServices() {
  static TextureUploadServices uploadServices;
  SetCursorTextureServices(&kTextureCursorServices);
  SetTextureFormatServices(&uploadServices);
  SetFrameHook(kRenderTargetPoolFrameHookSlot, &RunRenderTargetPoolFrameHook);
}
