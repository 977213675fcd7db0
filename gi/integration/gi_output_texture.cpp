/*
 * Creates the zeroed textures that receive GI output and picks their settings by output kind.
 * Creation runs in a fixed order of registering, setting up, allocating pixels, clearing and
 * uploading, and each failure undoes what was done so far.
 */
#include "gi/integration/gi_output_texture.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "gi/integration/gi_integration_constants.h"
#include "objects/core/object_table.h"
#include "foundation/memory/memory_manager.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_image_data.h"

namespace {
// Four 8-bit channels.
constexpr int32_t kGiOutputTextureFormat = 4;
constexpr int32_t kPointFilter = 0;
}  // namespace

// Unlisted kinds share the usage mode and colour flag of 0, 1 and 7 but keep the default filter.
GiOutputTextureSettings GiOutputTextureSettingsForKind(int32_t kind) {
  switch (kind) {
    case 0:
    case 1:
    case 7: return {0, 1, true};
    case 2: return {2, 0, true};
    case 3: return {2, 0, false};
    default: return {0, 1, false};
  }
}

Texture2D* CreateGiOutputTexture(int32_t width, int32_t height, int32_t kind, const char* name) {
  auto* texture = static_cast<Texture2D*>(Texture2D::Create(kGiOutputTextureLabel, kCreateCallerRegisters));
  if (texture == nullptr) {
    ReportMessage("GI: no memory for an output texture", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
    return nullptr;
  }
  SetObjectTypeIndex(texture);
  if (RegisterNewObject(texture) == nullptr) {
    ReportMessage("GI: an output texture could not be registered", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
    // The object is not registered yet, so it is destroyed by hand and freed under the label it
    // was created with.
    texture->~Texture2D();
    FreeTagged(texture, kGiOutputTextureLabel);
    return nullptr;
  }
  texture->ResetToDefaults();
  texture->CompleteSetup(kSetupCreatedAtRunTime);
  texture->SetPerObjectBits(kPerObjectBitsEngineOwned);
  if (!texture->InitTexture(width, height, kGiOutputTextureFormat, 0, 1, 1, nullptr)) {
    ReportMessage("GI: an output texture could not be initialised", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
    // Once registered, the texture has to go through the object system's own destruction.
    DestroyObjectNow(texture);
    return nullptr;
  }
  texture->SetName(name != nullptr ? name : "");
  const GiOutputTextureSettings settings = GiOutputTextureSettingsForKind(kind);
  texture->SetUsageMode(settings.usageMode);
  texture->SetColorSpaceFlag(settings.colorSpaceFlag);
  if (texture->UnshareImageData() && texture->imageData != nullptr && texture->imageData->HasPixels()) {
    // The clear must precede Apply, which uploads these pixels; otherwise the texture could show
    // whatever the memory held.
    std::memset(texture->imageData->GetImagePixels(0), 0, texture->imageData->GetPixelByteCount());
  }
  texture->Apply(false, false);
  if (settings.pointFilter) texture->SetFilterMode(kPointFilter);
  return texture;
}
