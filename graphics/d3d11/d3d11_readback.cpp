/*
 * Keeps single-sample textures with their shader views for reuse, and checks whether one resource
 * may be copied to another. Acquire looks for an exact match, then a free entry, then gives up the
 * one unused longest. The cache owns the objects it hands out, so a returned entry holds only
 * until a later Acquire replaces it or ReleaseAll runs.
 */
#include "graphics/d3d11/d3d11_readback.h"

#include <cstring>

#include "foundation/math/gradient.h"
#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "graphics/d3d11/d3d11_capabilities.h"
#include "graphics/d3d11/d3d11_loading.h"

ResolveTextureEntry* D3D11ResolveCache::Acquire(int32_t width, int32_t height, int32_t format, bool srgb) {
  ++useCounter_;
  for (ResolveTextureEntry& entry : entries_) {
    if (entry.width == width && entry.height == height && entry.format == format && entry.srgb == srgb &&
        entry.width != 0) {
      entry.lastUse = useCounter_;
      return &entry;
    }
  }
  ResolveTextureEntry* chosen = nullptr;
  for (ResolveTextureEntry& entry : entries_) {
    if (entry.width == 0) {
      chosen = &entry;
      break;
    }
  }
  if (chosen == nullptr) {
    chosen = &entries_[0];
    for (ResolveTextureEntry& entry : entries_) {
      // Ages are unsigned differences, so the order survives the counter wrapping: at counter 2, a
      // lastUse of 0xFFFFFFFE has age 4 and one of 1 has age 1. On equal ages the lower index
      // stays.
      if (useCounter_ - entry.lastUse > useCounter_ - chosen->lastUse) chosen = &entry;
    }
    ReleaseAndClear(chosen->texture);
    ReleaseAndClear(chosen->view);
    // The entry is marked free before anything new is created, so a failure below leaves an empty
    // slot instead of one that matches with released objects.
    chosen->width = chosen->height = 0;
  }
  ID3D11Device* device = GetD3D11Device();
  if (device == nullptr) return nullptr;
  const bool level10 = IsD3D11Level10(GetD3D11FeatureLevelIndex());
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<uint32_t>(width);
  desc.Height = static_cast<uint32_t>(height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = GetRenderTextureStorageFormat(format);
  desc.SampleDesc = DXGI_SAMPLE_DESC{1, 0};
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | (level10 ? 0 : D3D11_BIND_RENDER_TARGET);
  ID3D11Texture2D* texture = nullptr;
  if (!Succeeded(device->CreateTexture2D(&desc, nullptr, &texture)) || texture == nullptr) return nullptr;
  SetDebugObjectName(texture, FormatString("Resolve texture %dx%d", width, height).CStr());
  D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
  viewDesc.Format = GetRenderTextureViewFormat(format, srgb && level10);
  viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  viewDesc.Range = D3D11_VIEW_RANGE{0, 1, 0, 1};
  ID3D11ShaderResourceView* view = nullptr;
  if (!Succeeded(device->CreateShaderResourceView(texture, &viewDesc, &view)) || view == nullptr) {
    // The entry takes over texture and view together at the end; until then the texture belongs to
    // this call and has to be released here.
    texture->Release();
    return nullptr;
  }
  SetDebugObjectName(view, FormatString("Resolve texture %dx%d view", width, height).CStr());
  *chosen = ResolveTextureEntry{width, height, format, srgb, texture, view, useCounter_};
  return chosen;
}

void D3D11ResolveCache::ReleaseAll() {
  for (ResolveTextureEntry& entry : entries_) {
    ReleaseAndClear(entry.texture);
    ReleaseAndClear(entry.view);
    entry = ResolveTextureEntry{};
  }
  useCounter_ = 0;
}

bool CheckCopyable(ID3D11Resource* source, DXGI_FORMAT sourceFormat, ID3D11Resource* destination,
                   DXGI_FORMAT destinationFormat) {
  if (source == nullptr) {
    ENGINE_ERROR("Texture copy: the source texture does not exist");
    return false;
  }
  if (destination == nullptr) {
    ENGINE_ERROR("Texture copy: the destination texture does not exist");
    return false;
  }
  // Direct3D 11 copies only between formats of one typeless group: R8G8B8A8 UNORM and its SRGB
  // variant go together, while R16G16B16A16 FLOAT belongs to another group.
  const uint32_t sourceFamily = GetTypelessFormat(sourceFormat);
  const uint32_t destinationFamily = GetTypelessFormat(destinationFormat);
  if (sourceFamily != destinationFamily) {
    ENGINE_ERROR("Texture copy between incompatible format families %u and %u", sourceFamily, destinationFamily);
    return false;
  }
  return true;
}
