/*
 * Connects the text code to the rest of the engine. Registration adds the classes at once and
 * leaves start and stop callbacks with the module registry. Start publishes the interface object
 * and hooks the text-mesh cache and the atlas rebuild into frame, scene and graphics events; from
 * then on those events drive the work. The interface methods are thin adapters that turn font
 * assets into the FontData the cache works on. Stop deletes the interface and then the cache.
 */
#include "ui/text/font_module.h"

#include "app/modules/module_registry.h"
#include "foundation/reporting/report.h"
#include "graphics/device/device_resource_events.h"
#include "objects/interfaces/engine_event_lists.h"
#include "render/textures/targets/render_target_pool.h"
#include "scripting/classes/script_class_caches.h"
#include "ui/text/font_asset.h"
#include "ui/text/screen_text_element.h"
#include "ui/text/text_mesh_cache.h"
#include "ui/text/text_mesh_hooks.h"
#include "ui/text/text_module_interface.h"
#include "ui/text/text_script_bindings.h"
#include "ui/text/world_text_component.h"

TextMeshCacheEntry* TextModuleInterface::GetOrCreateTextMesh(const WideBuffer& text, FontAsset* font, int32_t anchor,
                                                             int32_t alignment, float width, float tabSize,
                                                             float lineSpacing, bool richText, bool pixelCorrect,
                                                             Rgba8Color colour, float scale, int32_t fontSize,
                                                             int32_t fontStyle) {
  // The leading :: picks the free function; without it the method would call itself. A null asset
  // is passed on as null font data.
  return ::GetOrCreateTextMesh(text, font != nullptr ? font->fontData : nullptr, anchor, alignment, width, tabSize,
                               lineSpacing, richText, pixelCorrect, colour, scale, fontSize, fontStyle);
}

Float2* TextModuleInterface::GetCaretPosition(Float2* out, const TextMeshCacheEntry& entry, const FloatRect& rect,
                                              int32_t characterIndex) {
  *out = entry.GetCaretPosition(rect, characterIndex);
  return out;
}

int32_t TextModuleInterface::GetCharacterIndexAtPoint(const TextMeshCacheEntry& entry, const FloatRect& rect,
                                                      Float2 point) {
  return entry.GetCharacterIndexAtPoint(rect, point);
}

void TextModuleInterface::ClearTextMeshCache() { ::ClearTextMeshCache(); }

int32_t TextModuleInterface::GetCharacterIndexAtWidth(FontAsset* font, const WideBuffer& text, float width,
                                                      int32_t size, int32_t style) {
  // A missing font or missing font data answers -1, which no character index can equal.
  if (font == nullptr || font->fontData == nullptr) return -1;
  return font->fontData->GetCharacterIndexAtWidth(text.units, static_cast<int32_t>(text.length), width, size, style);
}

namespace {

void RegisterFontClasses() {
  RegisterFontClass();
  RegisterScreenTextElementClass();
  RegisterWorldTextComponentClass();
}

}  // namespace

void ReleaseFontScriptClasses() { SetFontAtlasRebuiltMethod(nullptr); }

void StartFontModule() {
  // A failed allocation is reported but does not stop the start, so the interface pointer can be
  // null while the hooks below are in place.
  SetTextModuleInterface(NewTagged<TextModuleInterface>(kMemoryTagTextModuleInterface));
  if (GetTextModuleInterface() == nullptr) ENGINE_REPORT(kReportMemoryError, "No room for the text module's interface");
  SetTextMeshExpiryHook(&ExpireTextMeshCache);
  // Assets a scene load released may be fonts the cached meshes were laid out with.
  GetEngineEventList(kEventListAfterSingleLoad).Add(&ClearTextMeshCache, nullptr, nullptr);
  // The cached meshes are objects: they go before the object system destroys every object, so that
  // the module's stop finds no mesh already freed.
  GetEngineEventList(kEventListBeforeDestroyAllObjects).Add(&DestroyTextMeshCache, nullptr, nullptr);
  // A graphics rebuild resets each font's atlas and refreshes the text, while a release just
  // empties the mesh cache.
  GraphicsRebuildList().Add(&RebuildAllFontAtlases, nullptr, nullptr);
  GraphicsReleaseList().Add(&ClearTextMeshCache, nullptr, nullptr);
  SetTextMeshCacheClearHook(&ClearTextMeshCache);
  SetWorldTextRebuildHook(&RebuildAllWorldTexts);
}

void StopFontModule() {
  // The callback is taken off the list first, since this function destroys the cache itself
  // further down.
  GetEngineEventList(kEventListBeforeDestroyAllObjects).Remove(ToCallbackFunction(&DestroyTextMeshCache));
  DeleteTagged(GetTextModuleInterface(), kMemoryTagTextModuleInterface);
  SetTextModuleInterface(nullptr);
  DestroyTextMeshCache();
}

void RegisterFontTextModule() {
  // Now when the object model is registering its classes, and again whenever it does.
  RegisterFontClasses();
  // The direct call covers a registration already under way; the stored callback covers later
  // ones.
  AddModuleClassRegistration(&RegisterFontClasses);
  ModuleRegistry* registry = GetModuleRegistry();
  if (registry == nullptr) return;
  // The atlas-rebuilt method is looked up on use; it is dropped with the managed classes.
  static bool cacheRegistered = false;
  // The flag outlives the call, so registering the module again does not add the script class
  // cache twice.
  if (!cacheRegistered) {
    cacheRegistered = true;
    RegisterScriptClassCache([] {}, &ReleaseFontScriptClasses);
  }
  registry->scriptBinding.Add(&RegisterFontTextBindingsEntry, nullptr);
  registry->moduleStart.Add(&StartFontModule, nullptr, nullptr);
  registry->moduleStop.Add(&StopFontModule, nullptr, nullptr);
}
