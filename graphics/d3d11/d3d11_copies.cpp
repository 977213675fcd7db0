// The device's copies between textures and surfaces, surface resolves and mip generation, and the
// reads of the current target and of compute buffers through staging resources.
#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/d3d11/d3d11_capabilities.h"
#include "graphics/d3d11/d3d11_loading.h"
#include "graphics/d3d11/d3d11_render_device.h"

namespace {

// Tested on the destination of ResolveRenderSurface, together with the mip-chain flag, to decide
// whether its lower mips are rebuilt.
constexpr uint32_t kSurfaceGenerateMips = 0x80;

// The resources of two texture ids when they may be copied between (else reported).
bool FindCopyPair(TextureId source, TextureId destination, ID3D11Resource** sourceResource,
                  ID3D11Resource** destinationResource) {
  // An unknown id gives a null resource and an unknown format, which are handed to CheckCopyable
  // like the rest. The context is part of the answer, so callers use it without testing it again.
  const D3D11TextureRecord* from = FindD3D11TextureRecord(source);
  const D3D11TextureRecord* to = FindD3D11TextureRecord(destination);
  *sourceResource = from != nullptr ? from->texture : nullptr;
  *destinationResource = to != nullptr ? to->texture : nullptr;
  return CheckCopyable(*sourceResource, from != nullptr ? from->format : DXGI_FORMAT_UNKNOWN, *destinationResource,
                       to != nullptr ? to->format : DXGI_FORMAT_UNKNOWN) &&
         GetD3D11ImmediateContext() != nullptr;
}

// The texture of colour target 0 as a readable single-sample resource; holds a reference.
struct ReadTarget {
  // One owned reference, released by the destructor, so the early returns of the readers need no
  // cleanup for it.
  ID3D11Resource* resource = nullptr;
  // Describes the resource that will be read: after a resolve, AcquireReadTarget replaces the
  // sample count and format with the resolved ones.
  D3D11_TEXTURE2D_DESC desc{};
  // The resolve entry's view when the target was resolved.
  ID3D11ShaderResourceView* resolvedView = nullptr;
  ~ReadTarget() {
    ReleaseAndClear(resource);
    ReleaseAndClear(resolvedView);
  }
};

// Gives the stride between array elements in a subresource index, which is mip + element * mip
// count. Resources that are neither 2D nor 3D textures count as one mip.
uint32_t MipCountOf(ID3D11Resource* resource) {
  D3D11_RESOURCE_DIMENSION type = D3D11_RESOURCE_DIMENSION_UNKNOWN;
  resource->GetType(&type);
  if (type == D3D11_RESOURCE_DIMENSION_TEXTURE2D) {
    D3D11_TEXTURE2D_DESC desc{};
    static_cast<ID3D11Texture2D*>(resource)->GetDesc(&desc);
    return desc.MipLevels;
  }
  if (type == D3D11_RESOURCE_DIMENSION_TEXTURE3D) {
    D3D11_TEXTURE3D_DESC desc{};
    static_cast<ID3D11Texture3D*>(resource)->GetDesc(&desc);
    return desc.MipLevels;
  }
  return 1;
}

// Staging textures take no bind flags, so that field stays zero. The caller owns the returned
// reference; null means creation failed.
ID3D11Texture2D* CreateStagingTexture(uint32_t width, uint32_t height, DXGI_FORMAT format) {
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = width;
  desc.Height = height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = format;
  desc.SampleDesc = DXGI_SAMPLE_DESC{1, 0};
  desc.Usage = D3D11_USAGE_STAGING;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ID3D11Texture2D* staging = nullptr;
  if (!Succeeded(GetD3D11Device()->CreateTexture2D(&desc, nullptr, &staging))) return nullptr;
  SetDebugObjectName(staging, "Read-back staging texture");
  return staging;
}

}  // namespace

// The common start of the reads: the bound colour target's texture, resolved when multisampled.
static bool AcquireReadTarget(D3D11RenderDevice& device, ReadTarget& target, bool srgbResolve, uint32_t* subresource) {
  device.ApplySrgbWriteStep();
  RenderSurface* active = nullptr;
  device.GetActiveColorSurface(&active, 0);
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (active == nullptr || context == nullptr) return false;
  ID3D11RenderTargetView* view = nullptr;
  // The view is taken from the context, so what is read is what is really bound.
  // OMGetRenderTargets and GetResource each add a reference: the view's is dropped at once, the
  // resource's passes to the target.
  context->OMGetRenderTargets(1, &view, nullptr);
  if (view == nullptr) return false;
  ID3D11Resource* resource = nullptr;
  view->GetResource(&resource);
  view->Release();
  if (resource == nullptr) return false;
  D3D11_RESOURCE_DIMENSION type = D3D11_RESOURCE_DIMENSION_UNKNOWN;
  resource->GetType(&type);
  if (type != D3D11_RESOURCE_DIMENSION_TEXTURE2D) {
    // The target does not own the resource yet, so its destructor would not release it.
    resource->Release();
    return false;
  }
  target.resource = resource;
  static_cast<ID3D11Texture2D*>(resource)->GetDesc(&target.desc);
  // The face is clamped to 0..5, then turned into the index of that face's mip 0. Face 2 of a cube
  // with 9 mips gives 2 * 9 = 18; a texture with one array element gives 0 whatever the face.
  const int32_t face = device.activeCubeFace < 0 ? 0 : device.activeCubeFace > 5 ? 5 : device.activeCubeFace;
  *subresource = static_cast<uint32_t>(face) < target.desc.ArraySize ? face * target.desc.MipLevels : 0;
  if (target.desc.SampleDesc.Count == 1) return true;
  const int32_t format = static_cast<D3D11ColorSurface*>(active)->format;
  // A multisampled texture cannot be copied into a single-sample staging texture or read by the
  // CPU, so it first goes through a cached single-sample texture of the same size.
  ResolveTextureEntry* entry = device.resolveCache.Acquire(static_cast<int32_t>(target.desc.Width),
                                                          static_cast<int32_t>(target.desc.Height), format, srgbResolve);
  if (entry == nullptr) return false;
  D3D11_TEXTURE2D_DESC resolved{};
  entry->texture->GetDesc(&resolved);
  context->ResolveSubresource(entry->texture, 0, target.resource, 0, resolved.Format);
  // The cache keeps its own references to the entry, so the target adds one for the texture and
  // one for the view, which its destructor then releases. The multisampled texture is let go only
  // after the resolve command has been issued.
  entry->texture->AddRef();
  target.resource->Release();
  target.resource = entry->texture;
  if (entry->view != nullptr) entry->view->AddRef();
  target.resolvedView = entry->view;
  // Callers choose their read format from this description, so it has to name the resolved
  // texture; the resolve wrote subresource 0.
  target.desc.SampleDesc.Count = 1;
  target.desc.Format = resolved.Format;
  *subresource = 0;
  return true;
}

// Copies the rectangle (bottom-left origin) of the target into a staging texture of the read
// format and maps it; the staging texture is returned for Unmap and Release.
static ID3D11Texture2D* StageRectangle(const ReadTarget& target, uint32_t subresource, int32_t x, int32_t y,
                                       int32_t width, int32_t height, DXGI_FORMAT readFormat,
                                       D3D11_MAPPED_SUBRESOURCE* mapped) {
  // The region copy converts nothing, so the read format must belong to the same format family as
  // the target, as R8G8B8A8_UNORM does for its typeless and sRGB forms.
  ID3D11Texture2D* staging =
      CreateStagingTexture(static_cast<uint32_t>(width), static_cast<uint32_t>(height), readFormat);
  if (staging == nullptr) return nullptr;
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  const uint32_t rows = target.desc.Height;
  // Direct3D counts rows from the top, so y is flipped. With 720 rows, y 10 and height 100, the
  // box runs from row 610 to row 710, the end being exclusive. The caller must have checked the
  // rectangle, or the unsigned subtraction wraps.
  const D3D11_BOX box{static_cast<uint32_t>(x), rows - static_cast<uint32_t>(y) - static_cast<uint32_t>(height), 0,
                      static_cast<uint32_t>(x + width), rows - static_cast<uint32_t>(y), 1};
  context->CopySubresourceRegion(staging, 0, 0, 0, 0, target.resource, subresource, &box);
  // This map waits until the GPU has finished the copy, so each read stalls the CPU.
  if (!Succeeded(context->Map(staging, 0, D3D11_MAP_READ, 0, mapped))) {
    staging->Release();
    return nullptr;
  }
  return staging;
}

// Finds and if necessary resolves the target, checks the rectangle, picks a read format, then
// stages the pixels and converts them into the image. A false return comes before any conversion,
// so the image is untouched.
bool D3D11RenderDevice::ReadPixels(ImageView* destination, int32_t x, int32_t y, int32_t width, int32_t height,
                                   int32_t destinationX, int32_t destinationY) {
  if (destination == nullptr) return false;
  ReadTarget target;
  uint32_t subresource = 0;
  // The resolve keeps an sRGB target's colour space.
  RenderSurface* active = nullptr;
  GetActiveColorSurface(&active, 0);
  const bool srgbActive = active != nullptr && (active->flags & kD3D11SurfaceSrgb) != 0;
  if (!AcquireReadTarget(*this, target, srgbActive, &subresource)) return false;
  if (!CheckReadRectangle(x, y, width, height, static_cast<int32_t>(target.desc.Width),
                          static_cast<int32_t>(target.desc.Height))) {
    return false;
  }
  // An empty rectangle succeeds with nothing written; a staging texture of zero width or height
  // could not be created.
  if (width == 0 || height == 0) return true;
  DXGI_FORMAT readFormat = DXGI_FORMAT_UNKNOWN;
  // These three flags tell ConvertReadbackRows the layout of the staged pixels. The defaults
  // describe 8-bit RGBA, so each case sets only what differs.
  bool eightBit = true;
  bool bgra = false;
  bool half = false;
  switch (target.desc.Format) {
    case DXGI_FORMAT_R32G32B32A32_TYPELESS:
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
      readFormat = DXGI_FORMAT_R32G32B32A32_FLOAT;
      eightBit = false;
      break;
    case DXGI_FORMAT_R16G16B16A16_TYPELESS:
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
      readFormat = DXGI_FORMAT_R16G16B16A16_FLOAT;
      eightBit = false;
      half = true;
      break;
    case DXGI_FORMAT_R8G8B8A8_TYPELESS:
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
      // The sRGB form is read as plain UNORM: the stored bytes arrive as they are, without a
      // decode to linear.
      readFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
      break;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_TYPELESS:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
      readFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
      bgra = true;
      break;
    default:
      return false;
  }
  D3D11_MAPPED_SUBRESOURCE mapped{};
  ID3D11Texture2D* staging = StageRectangle(target, subresource, x, y, width, height, readFormat, &mapped);
  if (staging == nullptr) return false;
  // Rows are RowPitch bytes apart, which may exceed the pixel bytes: 100 RGBA8 pixels take 400
  // bytes, yet the pitch can be larger. The mapped pointer is valid only until Unmap, so the
  // conversion comes first.
  ConvertReadbackRows(*destination, width, height, destinationX, destinationY, static_cast<const uint8_t*>(mapped.pData),
                      mapped.RowPitch, eightBit, bgra, half);
  GetD3D11ImmediateContext()->Unmap(staging, 0);
  staging->Release();
  return true;
}

// Writes width * height tightly packed pixels, which out must have room for. Only 8-bit
// four-channel targets are accepted, and the resolve follows the device's current sRGB write
// state, not the surface's flag.
bool D3D11RenderDevice::ReadPixelsRGBA32(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out) {
  if (out == nullptr) return false;
  ReadTarget target;
  uint32_t subresource = 0;
  if (!AcquireReadTarget(*this, target, srgbWrite_, &subresource)) return false;
  // Checked as ReadPixels checks it: a rectangle past the target is refused, never read past.
  if (!CheckReadRectangle(x, y, width, height, static_cast<int32_t>(target.desc.Width),
                          static_cast<int32_t>(target.desc.Height))) {
    return false;
  }
  if (width == 0 || height == 0) return true;
  DXGI_FORMAT readFormat;
  TextureFormat rowFormat;
  switch (target.desc.Format) {
    case DXGI_FORMAT_R8G8B8A8_TYPELESS:
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
      readFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
      rowFormat = kPixelFormatRGBA32;
      break;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_TYPELESS:
      readFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
      rowFormat = kPixelFormatBGRA32;
      break;
    default:
      return false;
  }
  D3D11_MAPPED_SUBRESOURCE mapped{};
  ID3D11Texture2D* staging = StageRectangle(target, subresource, x, y, width, height, readFormat, &mapped);
  if (staging == nullptr) return false;
  const auto* rows = static_cast<const uint8_t*>(mapped.pData);
  // Staged rows run from the top, the output from the bottom. With height 4, staged row 0 goes to
  // output row 3 and staged row 3 to output row 0.
  for (int32_t i = 0; i < height; ++i) {
    ConvertPixelRow(rows + static_cast<size_t>(i) * mapped.RowPitch, rowFormat,
                    reinterpret_cast<uint8_t*>(out + static_cast<size_t>(height - 1 - i) * width), kPixelFormatRGBA32,
                    width);
  }
  GetD3D11ImmediateContext()->Unmap(staging, 0);
  staging->Release();
  return true;
}

// Copies the buffer into a temporary staging buffer and reads its first size bytes. Nothing is
// returned, and on a failure the destination keeps its old contents.
void D3D11RenderDevice::ReadComputeBufferData(int32_t computeBufferId, void* destination, int32_t size) {
  if (destination == nullptr || size <= 0) return;
  const D3D11ComputeBufferEntry* entry = resources.FindComputeBuffer(computeBufferId);
  if (entry == nullptr || entry->buffer == nullptr) return;
  D3D11_BUFFER_DESC desc{};
  entry->buffer->GetDesc(&desc);
  if (static_cast<uint32_t>(size) > desc.ByteWidth) {
    ENGINE_ERROR("Reading %d bytes of compute buffer %d, which holds %u", size, computeBufferId, desc.ByteWidth);
    return;
  }
  // The description is reused because CopyResource needs both buffers to be equally large. Bind
  // flags must go, as a staging resource cannot be bound to the pipeline.
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  desc.MiscFlags = 0;
  ID3D11Buffer* staging = nullptr;
  if (!Succeeded(GetD3D11Device()->CreateBuffer(&desc, nullptr, &staging)) || staging == nullptr) return;
  SetDebugObjectName(staging, "Compute buffer read-back");
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  // The whole buffer is copied even when fewer bytes are wanted; the map then waits for the copy
  // to finish.
  context->CopyResource(staging, entry->buffer);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (Succeeded(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
    memcpy(destination, mapped.pData, static_cast<size_t>(size));
    context->Unmap(staging, 0);
  }
  staging->Release();
}

void D3D11RenderDevice::ResolveRenderSurface(RenderSurface* source, RenderSurface* destination) {
  // A non-zero color marks a colour surface, and the casts to D3D11ColorSurface below rely on it.
  if (source == nullptr || destination == nullptr || source->color == 0 || destination->color == 0) {
    ENGINE_WARNING("Resolving a surface: both surfaces must be colour surfaces");
    return;
  }
  auto* from = static_cast<D3D11ColorSurface*>(source);
  auto* to = static_cast<D3D11ColorSurface*>(destination);
  // One warning for each condition that fails, so a caller sees every mismatch at once.
  bool matches = true;
  if (from->dimension != to->dimension) {
    ENGINE_WARNING("Resolving a surface: the dimensions differ (%d, %d)", from->dimension, to->dimension);
    matches = false;
  }
  if (from->format != to->format) {
    ENGINE_WARNING("Resolving a surface: the formats differ (%d, %d)", from->format, to->format);
    matches = false;
  }
  if (from->width != to->width || from->height != to->height) {
    ENGINE_WARNING("Resolving a surface: the sizes differ (%d x %d, %d x %d)", from->width, from->height, to->width,
                   to->height);
    matches = false;
  }
  if (!matches) return;
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (context == nullptr || from->texture == nullptr || to->texture == nullptr) return;
  // Without multisampling there is nothing to resolve. CopyResource takes over every mip and array
  // element, so this path needs no mip generation.
  if (from->samples <= 1 && to->samples <= 1) {
    context->CopyResource(to->texture, from->texture);
    return;
  }
  // The resolve fills mip 0 only, which leaves the destination's lower mips stale until they are
  // generated below. The format argument has to be a typed one even where the textures are
  // typeless.
  context->ResolveSubresource(to->texture, 0, from->texture, 0, GetRenderTextureDXGIFormat(to->format, false));
  if ((to->flags & kD3D11SurfaceMipChain) != 0 && (to->flags & kSurfaceGenerateMips) != 0 && to->shaderView != nullptr) {
    context->GenerateMips(to->shaderView);
  }
}

// The source argument is ignored: the depth surface bound at the moment is what gets copied.
void D3D11RenderDevice::ResolveDepthToTexture(RenderSurface*, RenderSurface* destination) {
  if (destination == nullptr) return;
  D3D11TextureRecord* record = FindD3D11TextureRecord(destination->textureId);
  auto* depth = static_cast<D3D11DepthSurface*>(GetBoundDepthSurface());
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (record == nullptr || record->texture == nullptr || depth == nullptr || depth->texture == nullptr ||
      context == nullptr) {
    return;
  }
  // CopyResource needs both textures to agree in size, mips, samples and format family, so the
  // destination must be made to match the bound depth surface.
  context->CopyResource(record->texture, depth->texture);
}

void D3D11RenderDevice::GenerateSurfaceMips(RenderSurface** surface) {
  if (surface == nullptr || *surface == nullptr || (*surface)->color == 0) return;
  auto* color = static_cast<D3D11ColorSurface*>(*surface);
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  // GenerateMips works through the shader view, from its top mip downwards, so a surface without
  // such a view is left as it is.
  if (color->shaderView != nullptr && context != nullptr) context->GenerateMips(color->shaderView);
}

void D3D11RenderDevice::CopyTexture(TextureId source, TextureId destination) {
  ID3D11Resource* sourceResource = nullptr;
  ID3D11Resource* destinationResource = nullptr;
  if (!FindCopyPair(source, destination, &sourceResource, &destinationResource)) return;
  // Copies every mip and array element at once, which needs textures of the same dimensions; the
  // two copies below handle single subresources.
  GetD3D11ImmediateContext()->CopyResource(destinationResource, sourceResource);
}

void D3D11RenderDevice::CopyTextureRegion(TextureId source, int32_t sourceElement, int32_t sourceMip, int32_t mipCount,
                                          TextureId destination, int32_t destinationElement, int32_t destinationMip,
                                          uint32_t) {
  ID3D11Resource* sourceResource = nullptr;
  ID3D11Resource* destinationResource = nullptr;
  if (!FindCopyPair(source, destination, &sourceResource, &destinationResource)) return;
  // The source index uses the caller's mipCount as its stride, so that must be the source's real
  // mip count; the destination's count is asked of the texture. Element 2, mip 1 is index 11 with
  // 5 mips and 21 with 10.
  const uint32_t sourceSub = static_cast<uint32_t>(sourceMip + sourceElement * mipCount);
  const uint32_t destinationSub =
      static_cast<uint32_t>(destinationMip) + static_cast<uint32_t>(destinationElement) * MipCountOf(destinationResource);
  // The null box copies the whole subresource, to the destination's top-left corner.
  GetD3D11ImmediateContext()->CopySubresourceRegion(destinationResource, destinationSub, 0, 0, 0, sourceResource,
                                                    sourceSub, nullptr);
}

void D3D11RenderDevice::CopyTextureRect(TextureId source, int32_t sourceElement, int32_t sourceMip, int32_t sourceX,
                                        int32_t sourceY, int32_t width, int32_t height, TextureId destination,
                                        int32_t destinationElement, int32_t destinationMip, int32_t destinationX,
                                        int32_t destinationY, int32_t, uint32_t) {
  ID3D11Resource* sourceResource = nullptr;
  ID3D11Resource* destinationResource = nullptr;
  if (!FindCopyPair(source, destination, &sourceResource, &destinationResource)) return;
  // Signs are tested before the casts to unsigned, where -1 would become 4294967295.
  if (sourceX < 0 || sourceY < 0 || width <= 0 || height <= 0 || destinationX < 0 || destinationY < 0) {
    ENGINE_ERROR("Texture copy of a rectangle with a negative origin or an empty size");
    return;
  }
  // Unlike CopyTextureRegion, both strides come from the textures themselves.
  const uint32_t sourceSub =
      static_cast<uint32_t>(sourceMip) + static_cast<uint32_t>(sourceElement) * MipCountOf(sourceResource);
  const uint32_t destinationSub =
      static_cast<uint32_t>(destinationMip) + static_cast<uint32_t>(destinationElement) * MipCountOf(destinationResource);
  // Right and bottom are exclusive: x 16 with width 32 covers columns 16 to 47. Rows are passed on
  // as given, with no flip as in the reads of the target.
  const D3D11_BOX box{static_cast<uint32_t>(sourceX), static_cast<uint32_t>(sourceY), 0,
                      static_cast<uint32_t>(sourceX) + static_cast<uint32_t>(width),
                      static_cast<uint32_t>(sourceY) + static_cast<uint32_t>(height), 1};
  GetD3D11ImmediateContext()->CopySubresourceRegion(destinationResource, destinationSub,
                                                    static_cast<uint32_t>(destinationX),
                                                    static_cast<uint32_t>(destinationY), 0, sourceResource, sourceSub,
                                                    &box);
}

// Copies a rectangle of the current colour target, with a bottom-left origin, into the
// destination's texture. Equal pixel sizes take a direct GPU copy; otherwise a quad is drawn with
// the destination as render target, which converts the pixels.
void D3D11RenderDevice::CopyTargetToTexture(RenderSurface* destination, RenderSurface* depth, int32_t x, int32_t y,
                                            int32_t width, int32_t height) {
  if (destination == nullptr) return;
  auto* bound = static_cast<D3D11ColorSurface*>(GetBoundColorSurface(0));
  RenderSurface* active = nullptr;
  GetActiveColorSurface(&active, 0);
  D3D11TextureRecord* record = FindD3D11TextureRecord(destination->textureId);
  if (bound == nullptr || bound->texture == nullptr || active == nullptr || record == nullptr ||
      record->texture == nullptr) {
    return;
  }
  // Lives until the method returns, so a resolved texture and its view stay referenced throughout
  // the blit.
  ReadTarget target;
  uint32_t subresource = 0;
  const bool srgb = IsD3D11Level10(GetD3D11FeatureLevelIndex()) && (active->flags & kD3D11SurfaceSrgb) != 0;
  if (!AcquireReadTarget(*this, target, srgb, &subresource)) return;
  const int32_t sourceWidth = static_cast<int32_t>(target.desc.Width);
  const int32_t sourceHeight = static_cast<int32_t>(target.desc.Height);
  // A rectangle outside the target would make a box Direct3D drops without a word.
  if (!CheckReadRectangle(x, y, width, height, sourceWidth, sourceHeight)) return;
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  // The direct copy moves bits without conversion and at their original size, which is why the
  // pixel sizes are compared first.
  if (GetDxgiFormatBitsPerPixel(record->format) == GetDxgiFormatBitsPerPixel(target.desc.Format)) {
    const uint32_t rows = target.desc.Height;
    const D3D11_BOX box{static_cast<uint32_t>(x), rows - static_cast<uint32_t>(y + height), 0,
                        static_cast<uint32_t>(x + width), rows - static_cast<uint32_t>(y), 1};
    context->CopySubresourceRegion(record->texture, 0, 0, 0, 0, target.resource, 0, &box);
    return;
  }
  // After a resolve the bound surface's own view would still show the multisampled texture, so the
  // resolved view takes precedence.
  ID3D11ShaderResourceView* view = target.resolvedView != nullptr ? target.resolvedView : bound->shaderView;
  if (view == nullptr) {
    ENGINE_ERROR("The render target cannot be drawn into a texture of another pixel size: it cannot be sampled");
    return;
  }
  // The blit draws into the destination; everything it changes is put back afterwards.
  RectInt savedViewport{};
  // The state is recorded before the first change; read any later, it would describe the blit and
  // not the caller.
  GetViewport(&savedViewport);
  const bool scissorWasOn = scissorEnabled;
  const RectInt savedScissor = scissorRect;
  RenderTargetSetup restore{};
  restore.colorCount = GetActiveColorSurfaceCount();
  // Clamped to 1..kMaxColorSurfaces, so the loop fills at least colour 0 and never runs past the
  // array.
  restore.colorCount = restore.colorCount < 1 ? 1 : restore.colorCount > kMaxColorSurfaces ? kMaxColorSurfaces : restore.colorCount;
  for (int32_t i = 0; i < restore.colorCount; ++i) GetActiveColorSurface(&restore.color[i], i);
  GetActiveDepthSurface(&restore.depth);
  const int32_t savedMip = activeMipLevel, savedFace = activeCubeFace, savedSlice = activeSlice;
  // The caller's scissor rectangle would otherwise cut off part of the quad.
  DisableScissor();
  RenderTargetSetup setup{};
  setup.color[0] = destination;
  setup.depth = depth;
  setup.colorCount = 1;
  setup.mipLevel = 0;
  setup.cubeFace = -1;
  setup.depthSlice = 0;
  SetRenderTargets(setup);
  // The viewport spans the whole destination, so the blit stretches the rectangle to fill it,
  // whereas the direct copy keeps its size.
  SetViewport({0, 0, destination->width, destination->height});
  const float w = static_cast<float>(sourceWidth), h = static_cast<float>(sourceHeight);
  // Texture coordinates count from the top, so y is flipped here too. For an 800 x 600 target with
  // x 200, y 150, width 400 and height 300, the result is 0.25, 0.75, 0.75, 0.25: left, lower
  // edge, right, upper edge.
  const float rect[4] = {static_cast<float>(x) / w, static_cast<float>(sourceHeight - y) / h,
                         static_cast<float>(x + width) / w, static_cast<float>(sourceHeight - y - height) / h};
  DrawBlitQuad(rect, view);
  restore.mipLevel = savedMip;
  restore.cubeFace = savedFace;
  restore.depthSlice = savedSlice;
  // The targets go back first and the viewport after them, so the saved viewport has the last
  // word. The scissor is set again only if it was on.
  SetRenderTargets(restore);
  SetViewport(savedViewport);
  if (scissorWasOn) SetScissorRect(savedScissor);
}
