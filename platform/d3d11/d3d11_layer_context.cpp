// The immediate context: maps, updates and copies on the resources' bytes with the checks Direct3D
// 11 makes, mip generation by a box filter for 8-bit four-channel formats, and the binding calls,
// which are checked and logged; viewports and scissor rectangles logged; queries that signal
// after the configured number of polls.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/d3d11/d3d11_layer_objects.h"
#include "platform/d3d11/d3d11_layer_shaders.h"

namespace {

// Makes the box argument of the log lines. Six 32-bit numbers of at most ten digits and five
// separators take 65 characters, so the buffer cannot truncate them.
std::string BoxText(const D3D11_BOX* box) {
  if (box == nullptr) return "nobox";
  char text[96];
  snprintf(text, sizeof(text), "%u,%u,%u-%u,%u,%u", box->left, box->top, box->front, box->right, box->bottom,
           box->back);
  return text;
}

// Only logs; the caller still has to return, or hand back its error code, itself.
void Refuse(const char* name, const char* reason) { GetLayerState().Log("Refused", "%s: %s", name, reason); }

// The whole subresource as a box.
D3D11_BOX WholeBox(const LayerResource::Subresource& entry) {
  // Right, bottom and back are exclusive ends, so the sizes serve directly as the far corner.
  return D3D11_BOX{0, 0, 0, entry.width, entry.height, entry.depth};
}

// Whether the box lies inside the subresource, is not empty, and, for block formats, starts and
// ends on block edges (or at the subresource's edge).
bool IsBoxValid(const LayerResource& resource, const LayerResource::Subresource& entry, const D3D11_BOX& box) {
  // These tests come first because the callers subtract the ends without looking again, and a
  // reversed box would wrap to a huge size.
  if (box.left >= box.right || box.top >= box.bottom || box.front >= box.back) return false;
  if (box.right > entry.width || box.bottom > entry.height || box.back > entry.depth) return false;
  if (resource.dimension != D3D11_RESOURCE_DIMENSION_BUFFER && GetLayerFormatInfo(resource.format).block) {
    if (box.left % 4 != 0 || box.top % 4 != 0) return false;
    // In a mip 10 texels wide a box may end at 8 or at 10, but not at 6, which would cut a block
    // in two.
    if (box.right % 4 != 0 && box.right != entry.width) return false;
    if (box.bottom % 4 != 0 && box.bottom != entry.height) return false;
  }
  return true;
}

// Bytes and rows of a box: for block formats whole blocks.
struct BoxSpan {
  // The bytes to copy in each row, without the row pitch's padding.
  uint32_t rowBytes;
  // Rows of blocks for block formats, rows of texels otherwise; the unit matches the rows count of
  // a subresource.
  uint32_t rows;
  // In the same unit as rows, so it can be multiplied by the row pitch directly.
  uint32_t firstRow;
  // Offset of the box's left edge from the start of its row.
  uint32_t firstByte;
};
BoxSpan SpanOf(const LayerResource& resource, const D3D11_BOX& box) {
  // For buffers left and right are byte offsets, and the format is not consulted.
  if (resource.dimension == D3D11_RESOURCE_DIMENSION_BUFFER) return BoxSpan{box.right - box.left, 1, 0, box.left};
  const LayerFormatInfo info = GetLayerFormatInfo(resource.format);
  if (info.block) {
    // Partial blocks at the edge count as whole ones. A box 10 wide and 6 high at 4,4 with 16-byte
    // blocks gives 3 blocks or 48 bytes a row, 2 rows, first row 1 and first byte 16.
    return BoxSpan{((box.right - box.left + 3) / 4) * info.elementBytes, (box.bottom - box.top + 3) / 4, box.top / 4,
                   (box.left / 4) * info.elementBytes};
  }
  return BoxSpan{(box.right - box.left) * info.elementBytes, box.bottom - box.top, box.top,
                 box.left * info.elementBytes};
}

// The four 8-bit channel formats mip generation filters.
bool IsFilterableByBox(DXGI_FORMAT format) {
  // GenerateMips and ResolveSubresource both average byte by byte on the strength of this test, so
  // a format may be added only if each of its channels is one whole byte and there are four of
  // them.
  const uint32_t family = GetLayerFormatInfo(format).family;
  return family == DXGI_FORMAT_R8G8B8A8_TYPELESS || family == DXGI_FORMAT_B8G8R8A8_TYPELESS ||
         format == DXGI_FORMAT_B8G8R8A8_UNORM || format == DXGI_FORMAT_B8G8R8X8_UNORM;
}

}  // namespace

// The context holds a reference to its device for its whole life; the destructor gives it back.
LayerContext::LayerContext(LayerDevice* device) : LayerObjectCore("context"), device_(device) { device_->AddRef(); }

LayerContext::~LayerContext() {
  // The order matters: the bindings go first, then the device forgets its context, and the device
  // reference goes last, because that release may destroy the device that the line before still
  // uses.
  ReleaseBindings();
  device_->SetContext(nullptr);
  device_->Release();
}

HRESULT LayerContext::QueryInterface(const GUID& id, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  // The configuration can hide ID3D11DeviceContext2. The caller then gets E_NOINTERFACE for it,
  // although the object implements it, and can take its fallback path.
  const bool absent2 = (GetLayerState().config.absentInterfaces & kLayerAbsentContext2) != 0;
  if (!(id == IID_IUnknown) && !(id == IID_ID3D11DeviceContext) && !(id == IID_ID3D11DeviceContext2 && !absent2)) {
    return E_NOINTERFACE;
  }
  // The reference belongs to the caller. One pointer answers all accepted ids, since
  // ID3D11DeviceContext2 derives from the other interfaces.
  AddRef();
  *out = static_cast<ID3D11DeviceContext2*>(this);
  return S_OK;
}

HRESULT LayerContext::Map(ID3D11Resource* resource, uint32_t subresource, D3D11_MAP type, uint32_t flags,
                          D3D11_MAPPED_SUBRESOURCE* out) {
  LayerEntryGuard guard;
  GetLayerState().Log("Map", "%s,%u,%u,%u", LayerLabel(resource).c_str(), subresource, type, flags);
  LayerResource* layer = AsLayerResource(resource);
  if (out == nullptr || layer == nullptr || subresource >= layer->SubresourceCount()) return E_INVALIDARG;
  *out = D3D11_MAPPED_SUBRESOURCE{};
  LayerResource::Subresource& entry = layer->subresources[subresource];
  // A subresource can be mapped once at a time; Unmap clears the flag. The output was zeroed just
  // before, so this and the later failures leave a null data pointer.
  if (entry.mapped) {
    Refuse("Map", "already mapped");
    return E_INVALIDARG;
  }
  const bool staging = layer->usage == D3D11_USAGE_STAGING;
  const bool dynamic = layer->usage == D3D11_USAGE_DYNAMIC;
  // Stays false for a map type the switch does not know, which is then refused like a forbidden
  // one.
  bool allowed = false;
  switch (type) {
    case D3D11_MAP_READ:
      // Reading needs a staging resource created with CPU read access; dynamic resources can only
      // be written.
      allowed = staging && (layer->cpuAccess & D3D11_CPU_ACCESS_READ) != 0;
      break;
    case D3D11_MAP_WRITE:
      allowed = staging && (layer->cpuAccess & D3D11_CPU_ACCESS_WRITE) != 0;
      break;
    case D3D11_MAP_READ_WRITE:
      // Needs both access bits, not just one of them.
      allowed = staging && layer->cpuAccess == (D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE);
      break;
    case D3D11_MAP_WRITE_DISCARD:
      // Discard is open to every dynamic resource, textures included, whereas the no-overwrite
      // type below is limited to buffers.
      allowed = dynamic;
      break;
    case D3D11_MAP_WRITE_NO_OVERWRITE:
      allowed = dynamic && layer->dimension == D3D11_RESOURCE_DIMENSION_BUFFER;
      break;
  }
  if (!allowed) {
    Refuse("Map", "map type not allowed for the usage and access");
    return E_INVALIDARG;
  }
  // Asked only after the checks, so a call that would be refused anyway never gets this far.
  if (GetLayerState().TakeMapFailure()) return E_FAIL;
  if (type == D3D11_MAP_WRITE_DISCARD) {
    // A fresh block: what was written before is not visible through it.
    LayerBlock fresh;
    // The new block is filled before the old one is replaced, so running out of memory leaves the
    // resource's contents intact. Bytes the caller does not write read as 0xCD and not as the
    // earlier data.
    if (!fresh.Fill(entry.bytes.size(), 0xCD)) return E_OUTOFMEMORY;
    entry.bytes = std::move(fresh);
  }
  // Set after the last failure exit, so a failed Map needs no Unmap. The data pointer below must
  // be read after the swap above, which exchanged the storage.
  entry.mapped = true;
  out->pData = entry.bytes.data();
  out->RowPitch = entry.rowPitch;
  // The distance between depth slices in bytes; rows counts block rows for block formats, as the
  // copies in this class assume too.
  out->DepthPitch = entry.rowPitch * entry.rows;
  return S_OK;
}

void LayerContext::Unmap(ID3D11Resource* resource, uint32_t subresource) {
  LayerEntryGuard guard;
  GetLayerState().Log("Unmap", "%s,%u", LayerLabel(resource).c_str(), subresource);
  LayerResource* layer = AsLayerResource(resource);
  // The index is tested before the table is read, so the order of the conditions matters.
  if (layer == nullptr || subresource >= layer->SubresourceCount() || !layer->subresources[subresource].mapped) {
    Refuse("Unmap", "not mapped");
    return;
  }
  // There is nothing to copy back: the caller wrote straight into the resource's bytes through the
  // mapped pointer.
  layer->subresources[subresource].mapped = false;
}

void LayerContext::UpdateSubresource(ID3D11Resource* destination, uint32_t subresource, const D3D11_BOX* box,
                                     const void* data, uint32_t rowPitch, uint32_t depthPitch) {
  LayerEntryGuard guard;
  GetLayerState().Log("UpdateSubresource", "%s,%u,%s,%u,%u", LayerLabel(destination).c_str(), subresource,
                      BoxText(box).c_str(), rowPitch, depthPitch);
  LayerResource* layer = AsLayerResource(destination);
  if (layer == nullptr || subresource >= layer->SubresourceCount() || data == nullptr) {
    Refuse("UpdateSubresource", "bad destination or data");
    return;
  }
  // Only default-usage resources with a single sample and no depth-stencil binding are updated
  // this way; dynamic ones go through Map.
  if (layer->usage != D3D11_USAGE_DEFAULT || layer->samples > 1 || (layer->bindFlags & D3D11_BIND_DEPTH_STENCIL) != 0) {
    Refuse("UpdateSubresource", "destination cannot be updated");
    return;
  }
  LayerResource::Subresource& entry = layer->subresources[subresource];
  const D3D11_BOX region = box != nullptr ? *box : WholeBox(entry);
  // An empty box is a quiet no-op. The test has to stand before IsBoxValid, which would report the
  // same box as a refusal.
  if (box != nullptr && (box->left >= box->right || box->top >= box->bottom || box->front >= box->back)) return;
  if (!IsBoxValid(*layer, entry, region)) {
    Refuse("UpdateSubresource", "box outside the subresource");
    return;
  }
  const BoxSpan span = SpanOf(*layer, region);
  // With a single row the pitch is never used to step, so any value passes, 0 included.
  if (span.rows > 1 && rowPitch < span.rowBytes) {
    Refuse("UpdateSubresource", "row pitch too small");
    return;
  }
  const uint32_t slicePitch = entry.rowPitch * entry.rows;
  const auto* source = static_cast<const uint8_t*>(data);
  // The source starts at the box's corner while the destination is offset by it. With left = 2 in
  // a 4-byte format, the first source byte lands at byte 8 of the box's top row. The depth pitch
  // only counts from the second slice on.
  for (uint32_t z = region.front; z < region.back; ++z) {
    for (uint32_t row = 0; row < span.rows; ++row) {
      memcpy(entry.bytes.data() + static_cast<size_t>(z) * slicePitch +
                 static_cast<size_t>(span.firstRow + row) * entry.rowPitch + span.firstByte,
             source + static_cast<size_t>(z - region.front) * depthPitch + static_cast<size_t>(row) * rowPitch,
             span.rowBytes);
    }
  }
}

void LayerContext::CopySubresourceRegion(ID3D11Resource* destination, uint32_t destinationSubresource, uint32_t x,
                                         uint32_t y, uint32_t z, ID3D11Resource* source, uint32_t sourceSubresource,
                                         const D3D11_BOX* box) {
  LayerEntryGuard guard;
  // Counted before the checks, like the clears, so refused copies are included.
  ++GetLayerState().draws.copies;
  GetLayerState().Log("CopySubresourceRegion", "%s,%u,%u,%u,%u,%s,%u,%s", LayerLabel(destination).c_str(),
                      destinationSubresource, x, y, z, LayerLabel(source).c_str(), sourceSubresource,
                      BoxText(box).c_str());
  LayerResource* target = AsLayerResource(destination);
  LayerResource* origin = AsLayerResource(source);
  if (target == nullptr || origin == nullptr || destinationSubresource >= target->SubresourceCount() ||
      sourceSubresource >= origin->SubresourceCount()) {
    Refuse("CopySubresourceRegion", "bad resource or subresource");
    return;
  }
  // With this case out of the way source and destination never share bytes, which memcpy needs.
  if (target == origin && destinationSubresource == sourceSubresource) {
    Refuse("CopySubresourceRegion", "same subresource");
    return;
  }
  const bool targetBuffer = target->dimension == D3D11_RESOURCE_DIMENSION_BUFFER;
  // Bits are copied without conversion, so formats of one family may mix, such as typeless and
  // typed. Buffers are exempt from the format test but never pair with a texture.
  if (targetBuffer != (origin->dimension == D3D11_RESOURCE_DIMENSION_BUFFER) ||
      target->usage == D3D11_USAGE_IMMUTABLE || target->samples != origin->samples ||
      (!targetBuffer && GetLayerFormatInfo(target->format).family != GetLayerFormatInfo(origin->format).family)) {
    Refuse("CopySubresourceRegion", "resources of different families or sample counts");
    return;
  }
  const LayerResource::Subresource& from = origin->subresources[sourceSubresource];
  LayerResource::Subresource& to = target->subresources[destinationSubresource];
  const D3D11_BOX region = box != nullptr ? *box : WholeBox(from);
  // Unlike in UpdateSubresource, an empty box is refused here.
  if (!IsBoxValid(*origin, from, region)) {
    Refuse("CopySubresourceRegion", "source box outside the subresource");
    return;
  }
  // The same size as the source box, moved to x, y, z in the destination.
  const D3D11_BOX placed{
      x, y, z, x + region.right - region.left, y + region.bottom - region.top, z + region.back - region.front};
  // The second half admits a block copy that overhangs the edge of a small mip by part of a block.
  // In a destination 10 texels wide, a 12-wide region at 0 fails IsBoxValid but fits the rounded
  // width (10 + 3) & ~3 = 12, which is the storage its three blocks take.
  if (!IsBoxValid(*target, to, placed) && !(GetLayerFormatInfo(target->format).block && placed.left % 4 == 0 &&
                                            placed.top % 4 == 0 && placed.right <= ((to.width + 3) & ~3u) &&
                                            placed.bottom <= ((to.height + 3) & ~3u) && placed.back <= to.depth)) {
    Refuse("CopySubresourceRegion", "destination region outside the subresource");
    return;
  }
  const BoxSpan sourceSpan = SpanOf(*origin, region);
  const BoxSpan targetSpan = SpanOf(*target, placed);
  // Cuts the row at the end of the destination's pitch, and the next step cuts the row count
  // likewise, so an overhanging block region cannot write outside the storage.
  const uint32_t rowBytes = sourceSpan.rowBytes < to.rowPitch - targetSpan.firstByte
                                ? sourceSpan.rowBytes
                                : to.rowPitch - targetSpan.firstByte;
  const uint32_t rows =
      sourceSpan.rows < to.rows - targetSpan.firstRow ? sourceSpan.rows : to.rows - targetSpan.firstRow;
  const uint32_t fromSlice = from.rowPitch * from.rows;
  const uint32_t toSlice = to.rowPitch * to.rows;
  // Whole rows of equal pitch in one slice are one run of bytes.
  if (region.back - region.front == 1 && rowBytes == to.rowPitch && rowBytes == from.rowPitch) {
    // The two first-byte offsets can be left out: a row as long as the whole pitch can only start
    // at byte 0 on both sides.
    memcpy(to.bytes.data() + static_cast<size_t>(z) * toSlice + static_cast<size_t>(targetSpan.firstRow) * to.rowPitch,
           from.bytes.data() + static_cast<size_t>(region.front) * fromSlice +
               static_cast<size_t>(sourceSpan.firstRow) * from.rowPitch,
           static_cast<size_t>(rows) * rowBytes);
    return;
  }
  // The general case goes row by row, so destination bytes left and right of the region, and any
  // padding, keep their values.
  for (uint32_t layer = 0; layer < region.back - region.front; ++layer) {
    for (uint32_t row = 0; row < rows; ++row) {
      memcpy(to.bytes.data() + static_cast<size_t>(z + layer) * toSlice +
                 static_cast<size_t>(targetSpan.firstRow + row) * to.rowPitch + targetSpan.firstByte,
             from.bytes.data() + static_cast<size_t>(region.front + layer) * fromSlice +
                 static_cast<size_t>(sourceSpan.firstRow + row) * from.rowPitch + sourceSpan.firstByte,
             rowBytes);
    }
  }
}

void LayerContext::CopyResource(ID3D11Resource* destination, ID3D11Resource* source) {
  LayerEntryGuard guard;
  ++GetLayerState().draws.copies;
  GetLayerState().Log("CopyResource", "%s,%s", LayerLabel(destination).c_str(), LayerLabel(source).c_str());
  LayerResource* target = AsLayerResource(destination);
  LayerResource* origin = AsLayerResource(source);
  // The format test is by family, so a typeless resource can be copied to a typed one of the same
  // layout. An immutable destination is refused, an immutable source is fine.
  if (target == nullptr || origin == nullptr || target == origin || target->dimension != origin->dimension ||
      target->width != origin->width || target->height != origin->height || target->depth != origin->depth ||
      target->SubresourceCount() != origin->SubresourceCount() || target->samples != origin->samples ||
      GetLayerFormatInfo(target->format).family != GetLayerFormatInfo(origin->format).family ||
      target->usage == D3D11_USAGE_IMMUTABLE) {
    Refuse("CopyResource", "resources differ");
    return;
  }
  for (uint32_t i = 0; i < target->SubresourceCount(); ++i) {
    // Copies each subresource's storage whole, padding included. A failure is logged for that
    // subresource and the loop goes on with the next.
    if (!target->subresources[i].bytes.CopyFrom(origin->subresources[i].bytes)) Refuse("CopyResource", "out of memory");
  }
}

void LayerContext::OMSetRenderTargets(uint32_t count, ID3D11RenderTargetView* const* views,
                                      ID3D11DepthStencilView* depth) {
  LayerEntryGuard guard;
  std::string arguments = std::to_string(count);
  // The log line is built before the count is checked, so a refused call is recorded with its
  // arguments; a null array leaves only the count and the depth view.
  for (uint32_t i = 0; i < count && views != nullptr; ++i) arguments += "," + LayerLabel(views[i]);
  arguments += "," + LayerLabel(depth);
  GetLayerState().Log("OMSetRenderTargets", "%s", arguments.c_str());
  // Must come before SetTargets, which reads an array element for every index below count.
  if (count > 8 || (count > 0 && views == nullptr)) {
    Refuse("OMSetRenderTargets", "more than eight targets");
    return;
  }
  SetTargets(count, views, depth);
}

void LayerContext::SetTargets(uint32_t count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) {
  // All eight slots are written on every call: with count 2, slots 2 to 7 are unbound. A null
  // array is fine only with count 0.
  for (uint32_t i = 0; i < 8; ++i) RebindLayerObject(bound_.targets[i], i < count ? views[i] : nullptr);
  RebindLayerObject(bound_.depth, depth);
}

void LayerContext::OMSetRenderTargetsAndUnorderedAccessViews(uint32_t count, ID3D11RenderTargetView* const* views,
                                                             ID3D11DepthStencilView* depth, uint32_t uavStart,
                                                             uint32_t uavCount, ID3D11UnorderedAccessView* const* uavs,
                                                             const uint32_t*) {
  LayerEntryGuard guard;
  std::string arguments = std::to_string(count);
  for (uint32_t i = 0; i < count && views != nullptr; ++i) arguments += "," + LayerLabel(views[i]);
  arguments += "," + LayerLabel(depth) + "," + std::to_string(uavStart) + "," + std::to_string(uavCount);
  for (uint32_t i = 0; i < uavCount && uavs != nullptr; ++i) arguments += "," + LayerLabel(uavs[i]);
  GetLayerState().Log("OMSetRenderTargetsAndUnorderedAccessViews", "%s", arguments.c_str());
  // Targets and access views share eight slots, with the access views after the targets. Two
  // targets with uavStart 2 leave room for six access views; a seventh is refused.
  if (count > 8 || uavStart < count || uavStart + uavCount > 8 || (count > 0 && views == nullptr)) {
    Refuse("OMSetRenderTargetsAndUnorderedAccessViews", "slots overlap or exceed eight");
    return;
  }
  // Only the targets and the depth view enter the bound state; the access views take part in the
  // log line and the slot check.
  SetTargets(count, views, depth);
}

void LayerContext::GenerateMips(ID3D11ShaderResourceView* view) {
  LayerEntryGuard guard;
  GetLayerState().Log("GenerateMips", "%s", LayerLabel(view).c_str());
  auto* layerView = dynamic_cast<LayerShaderResourceView*>(view);
  LayerResource* resource = layerView != nullptr ? AsLayerResource(layerView->resource) : nullptr;
  if (resource == nullptr || (resource->miscFlags & D3D11_RESOURCE_MISC_GENERATE_MIPS) == 0) {
    Refuse("GenerateMips", "resource without mip generation");
    return;
  }
  // Other formats and dimensions return without a refusal and keep whatever their lower mips hold.
  if (!IsFilterableByBox(resource->format) || resource->dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D) return;
  // sRGB colour is averaged as light: decoded, averaged, encoded again (alpha stays linear).
  const bool srgb = layerView->format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB ||
                    layerView->format == DXGI_FORMAT_B8G8R8A8_UNORM_SRGB;
  const uint32_t slices = resource->arraySize;
  for (uint32_t slice = 0; slice < slices; ++slice) {
    // Each level is filtered from the one just above it, not from mip 0, so the levels have to be
    // made in ascending order.
    for (uint32_t mip = 1; mip < resource->mipLevels; ++mip) {
      const LayerResource::Subresource& upper = resource->subresources[slice * resource->mipLevels + mip - 1];
      LayerResource::Subresource& lower = resource->subresources[slice * resource->mipLevels + mip];
      for (uint32_t y = 0; y < lower.height; ++y) {
        for (uint32_t x = 0; x < lower.width; ++x) {
          for (uint32_t channel = 0; channel < 4; ++channel) {
            uint32_t sum = 0;
            float light = 0.0f;
            for (uint32_t dy = 0; dy < 2; ++dy) {
              for (uint32_t dx = 0; dx < 2; ++dx) {
                // The clamp matters once a side of the upper mip is down to 1: going from 2x1 to
                // 1x1, both rows read row 0, so each texel counts twice and the divisor of 4 still
                // holds.
                const uint32_t sx = x * 2 + dx < upper.width ? x * 2 + dx : upper.width - 1;
                const uint32_t sy = y * 2 + dy < upper.height ? y * 2 + dy : upper.height - 1;
                const uint8_t value = upper.bytes[static_cast<size_t>(sy) * upper.rowPitch + sx * 4 + channel];
                // Both sums are gathered for every channel; which one counts is decided when the
                // result is written.
                sum += value;
                light += DecodeLayerSrgb(static_cast<float>(value) / 255.0f);
              }
            }
            uint8_t& out = lower.bytes[static_cast<size_t>(y) * lower.rowPitch + x * 4 + channel];
            // Two black and two white texels average to half the light, which the sRGB curve
            // encodes as about 188, while the plain average gives (510 + 2) / 4 = 128. Alpha is
            // the fourth byte in both channel orders, so the channel test works for either.
            out = srgb && channel < 3 ? static_cast<uint8_t>(EncodeLayerSrgb(light / 4.0f) * 255.0f + 0.5f)
                                      : static_cast<uint8_t>((sum + 2) / 4);
          }
        }
      }
    }
  }
}

namespace {

// Logs a slot-range binding call; false (refused) when the range leaves the table's limit slots.
template <typename Interface>
bool LogSlotRange(const char* name, uint32_t slot, uint32_t count, Interface* const* objects, uint32_t limit) {
  // The call is logged under its own name before the range is checked, so a refused one leaves two
  // lines.
  std::string arguments = std::to_string(slot) + "," + std::to_string(count);
  for (uint32_t i = 0; i < count && objects != nullptr; ++i) arguments += "," + LayerLabel(objects[i]);
  GetLayerState().Log(name, "%s", arguments.c_str());
  // The first test must come first, since limit - slot would wrap otherwise; subtracting also
  // keeps a huge count from overflowing. With a limit of 16, slot 14 takes a count of 2 but not 3,
  // and slot 16 passes only with count 0.
  if (slot <= limit && count <= limit - slot) return true;
  GetLayerState().Log("Refused", "%s: slot outside 0 to %u", name, limit - 1);
  return false;
}

// Binds the objects (null entries, or all null without an array) at slot on in the table.
template <typename Interface>
void BindSlotRange(Interface** table, uint32_t slot, uint32_t count, Interface* const* objects) {
  // Relies on LogSlotRange having accepted the range; there is no bounds check here.
  for (uint32_t i = 0; i < count; ++i) RebindLayerObject(table[slot + i], objects != nullptr ? objects[i] : nullptr);
}

}  // namespace

void LayerContext::SetShaderResources(const char* name, int32_t stage, uint32_t slot, uint32_t count,
                                      ID3D11ShaderResourceView* const* views) {
  LayerEntryGuard guard;
  // A refused range binds nothing, not even the slots that would have fitted.
  if (LogSlotRange(name, slot, count, views, kViewSlots)) BindSlotRange(bound_.views[stage], slot, count, views);
}

void LayerContext::SetSamplers(const char* name, int32_t stage, uint32_t slot, uint32_t count,
                               ID3D11SamplerState* const* samplers) {
  LayerEntryGuard guard;
  if (LogSlotRange(name, slot, count, samplers, kSamplerSlots)) {
    BindSlotRange(bound_.samplers[stage], slot, count, samplers);
  }
}

void LayerContext::SetConstantBuffers(const char* name, int32_t stage, uint32_t slot, uint32_t count,
                                      ID3D11Buffer* const* buffers) {
  LayerEntryGuard guard;
  if (!LogSlotRange(name, slot, count, buffers, kConstantSlots)) return;
  // All buffers are checked before the first is bound, so a refusal leaves every slot as it was.
  // Null entries pass and unbind their slot.
  for (uint32_t i = 0; i < count && buffers != nullptr; ++i) {
    LayerResource* resource = buffers[i] != nullptr ? AsLayerResource(buffers[i]) : nullptr;
    if (resource != nullptr && (resource->bindFlags & D3D11_BIND_CONSTANT_BUFFER) == 0) {
      Refuse(name, "buffer without the constant-buffer binding");
      return;
    }
  }
  BindSlotRange(bound_.constants[stage], slot, count, buffers);
}
void LayerContext::VSSetConstantBuffers(uint32_t slot, uint32_t count, ID3D11Buffer* const* buffers) {
  // The stage numbers index the tables in bound_: vertex 1, pixel 2, geometry 3, hull 4, domain 5.
  // The view and sampler calls below use the same numbers, and they have to stay in step. Compute
  // has tables of its own in compute_.
  SetConstantBuffers("VSSetConstantBuffers", 1, slot, count, buffers);
}
void LayerContext::PSSetConstantBuffers(uint32_t slot, uint32_t count, ID3D11Buffer* const* buffers) {
  SetConstantBuffers("PSSetConstantBuffers", 2, slot, count, buffers);
}
void LayerContext::GSSetConstantBuffers(uint32_t slot, uint32_t count, ID3D11Buffer* const* buffers) {
  SetConstantBuffers("GSSetConstantBuffers", 3, slot, count, buffers);
}
void LayerContext::HSSetConstantBuffers(uint32_t slot, uint32_t count, ID3D11Buffer* const* buffers) {
  SetConstantBuffers("HSSetConstantBuffers", 4, slot, count, buffers);
}
void LayerContext::DSSetConstantBuffers(uint32_t slot, uint32_t count, ID3D11Buffer* const* buffers) {
  SetConstantBuffers("DSSetConstantBuffers", 5, slot, count, buffers);
}

void LayerContext::VSSetShaderResources(uint32_t slot, uint32_t count, ID3D11ShaderResourceView* const* views) {
  // The name passed on is the one that appears in the log, both for the call and for a refusal.
  SetShaderResources("VSSetShaderResources", 1, slot, count, views);
}
void LayerContext::PSSetShaderResources(uint32_t slot, uint32_t count, ID3D11ShaderResourceView* const* views) {
  SetShaderResources("PSSetShaderResources", 2, slot, count, views);
}
void LayerContext::GSSetShaderResources(uint32_t slot, uint32_t count, ID3D11ShaderResourceView* const* views) {
  SetShaderResources("GSSetShaderResources", 3, slot, count, views);
}
void LayerContext::HSSetShaderResources(uint32_t slot, uint32_t count, ID3D11ShaderResourceView* const* views) {
  SetShaderResources("HSSetShaderResources", 4, slot, count, views);
}
void LayerContext::DSSetShaderResources(uint32_t slot, uint32_t count, ID3D11ShaderResourceView* const* views) {
  SetShaderResources("DSSetShaderResources", 5, slot, count, views);
}
void LayerContext::VSSetSamplers(uint32_t slot, uint32_t count, ID3D11SamplerState* const* samplers) {
  SetSamplers("VSSetSamplers", 1, slot, count, samplers);
}
void LayerContext::PSSetSamplers(uint32_t slot, uint32_t count, ID3D11SamplerState* const* samplers) {
  SetSamplers("PSSetSamplers", 2, slot, count, samplers);
}
void LayerContext::GSSetSamplers(uint32_t slot, uint32_t count, ID3D11SamplerState* const* samplers) {
  SetSamplers("GSSetSamplers", 3, slot, count, samplers);
}
void LayerContext::HSSetSamplers(uint32_t slot, uint32_t count, ID3D11SamplerState* const* samplers) {
  SetSamplers("HSSetSamplers", 4, slot, count, samplers);
}
void LayerContext::DSSetSamplers(uint32_t slot, uint32_t count, ID3D11SamplerState* const* samplers) {
  SetSamplers("DSSetSamplers", 5, slot, count, samplers);
}

void LayerContext::ClearState() {
  LayerEntryGuard guard;
  GetLayerState().Log("ClearState", "%s", "");
  // The destructor uses the same routine, so what it releases counts for both a reset and the end
  // of the context.
  ReleaseBindings();
}

void LayerContext::Flush() {
  LayerEntryGuard guard;
  // Updates, copies and clears change the bytes during the call itself, so there is no queued work
  // to submit.
  GetLayerState().Log("Flush", "%s", "");
}

void LayerContext::RSSetViewports(uint32_t count, const D3D11_VIEWPORT* viewports) {
  LayerEntryGuard guard;
  std::string arguments = std::to_string(count);
  // Viewports are written to the log and not kept, so a caller that needs them later has to
  // remember them.
  for (uint32_t i = 0; i < count && viewports != nullptr; ++i) {
    const D3D11_VIEWPORT& v = viewports[i];
    char text[160];
    snprintf(text, sizeof text, ",%g,%g,%g,%g,%g,%g", v.TopLeftX, v.TopLeftY, v.Width, v.Height, v.MinDepth,
             v.MaxDepth);
    arguments += text;
  }
  GetLayerState().Log("RSSetViewports", "%s", arguments.c_str());
  // Sixteen is still accepted. The refusal follows the full log line and changes no state.
  if (count > 16 || (count > 0 && viewports == nullptr)) Refuse("RSSetViewports", "more than sixteen viewports");
}

void LayerContext::RSSetScissorRects(uint32_t count, const D3D11_RECT* rects) {
  LayerEntryGuard guard;
  std::string arguments = std::to_string(count);
  for (uint32_t i = 0; i < count && rects != nullptr; ++i) {
    char text[80];
    // Four signed numbers of at most eleven characters with their commas take 48, well within the
    // buffer.
    snprintf(text, sizeof text, ",%d,%d,%d,%d", rects[i].left, rects[i].top, rects[i].right, rects[i].bottom);
    arguments += text;
  }
  GetLayerState().Log("RSSetScissorRects", "%s", arguments.c_str());
  if (count > 16 || (count > 0 && rects == nullptr)) Refuse("RSSetScissorRects", "more than sixteen rectangles");
}

void LayerContext::End(ID3D11Query* query) {
  LayerEntryGuard guard;
  GetLayerState().Log("End", "%s", LayerLabel(query).c_str());
  auto* layer = dynamic_cast<LayerQuery*>(query);
  if (layer == nullptr) {
    Refuse("End", "not a query");
    return;
  }
  layer->ended = true;
  // Ending a query again starts the countdown afresh, so a reused query reports pending once more
  // before it signals.
  layer->pollsLeft = GetLayerState().config.queryPolls;
}

HRESULT LayerContext::GetData(ID3D11Query* query, void* data, uint32_t size, uint32_t flags) {
  LayerEntryGuard guard;
  GetLayerState().Log("GetData", "%s,%u,0x%x", LayerLabel(query).c_str(), size, flags);
  auto* layer = dynamic_cast<LayerQuery*>(query);
  // A query that was never ended has no result to wait for. Null data with size 0 is allowed and
  // only asks whether the result is ready.
  if (layer == nullptr || !layer->ended || (data == nullptr && size != 0)) return DXGI_ERROR_INVALID_CALL;
  if (layer->pollsLeft > 0) {
    // Each early call uses up one poll: with queryPolls at 2 the first two calls return S_FALSE
    // and the third delivers. The data is left untouched until then.
    --layer->pollsLeft;
    return S_FALSE;
  }
  if (layer->kind == D3D11_QUERY_EVENT) {
    // The size is checked only once the result is ready. Size 0 succeeds without writing,
    // otherwise it must be the 4 bytes of a BOOL.
    if (size != 0 && size != 4) return E_INVALIDARG;
    if (size == 4) {
      const int32_t signalled = 1;
      memcpy(data, &signalled, 4);
    }
  } else if (layer->kind == D3D11_QUERY_TIMESTAMP) {
    if (size != 0 && size != 8) return E_INVALIDARG;
    if (size == 8) {
      // Nanoseconds of the steady clock, which never runs backwards: differences between two
      // results are elapsed time, but a single value is no time of day.
      const uint64_t now = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                     std::chrono::steady_clock::now().time_since_epoch())
                                                     .count());
      memcpy(data, &now, 8);
    }
  }
  return S_OK;
}

void LayerContext::OMGetRenderTargets(uint32_t count, ID3D11RenderTargetView** views, ID3D11DepthStencilView** depth) {
  LayerEntryGuard guard;
  for (uint32_t i = 0; i < count && views != nullptr; ++i) {
    // Entries past the eighth are set to null so that the caller's array is filled completely.
    // Every non-null view carries a reference the caller must release.
    views[i] = i < 8 ? bound_.targets[i] : nullptr;
    if (views[i] != nullptr) views[i]->AddRef();
  }
  if (depth != nullptr) {
    *depth = bound_.depth;
    if (*depth != nullptr) (*depth)->AddRef();
  }
}

void LayerContext::ResolveSubresource(ID3D11Resource* destination, uint32_t destinationSubresource,
                                      ID3D11Resource* source, uint32_t sourceSubresource, DXGI_FORMAT format) {
  LayerEntryGuard guard;
  GetLayerState().Log("ResolveSubresource", "%s,%u,%s,%u,%u", LayerLabel(destination).c_str(), destinationSubresource,
                      LayerLabel(source).c_str(), sourceSubresource, format);
  LayerResource* target = AsLayerResource(destination);
  LayerResource* origin = AsLayerResource(source);
  // The source needs at least two samples and the destination exactly one, so a plain copy cannot
  // go through here.
  if (target == nullptr || origin == nullptr || target == origin ||
      target->dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D || origin->dimension != target->dimension ||
      destinationSubresource >= target->SubresourceCount() || sourceSubresource >= origin->SubresourceCount() ||
      target->samples != 1 || origin->samples < 2 || target->usage != D3D11_USAGE_DEFAULT) {
    Refuse("ResolveSubresource", "not a multisampled source and a single-sample destination");
    return;
  }
  LayerResource::Subresource& out = target->subresources[destinationSubresource];
  const LayerResource::Subresource& in = origin->subresources[sourceSubresource];
  // The given format decides by family, so typeless textures can be resolved through a typed
  // format, as long as both belong to its family.
  const uint32_t family = GetLayerFormatInfo(format).family;
  // Equal row pitches are a condition of the loop below, which uses one byte index for both
  // resources.
  if (out.width != in.width || out.height != in.height || out.rowPitch != in.rowPitch ||
      GetLayerFormatInfo(target->format).family != family || GetLayerFormatInfo(origin->format).family != family) {
    Refuse("ResolveSubresource", "sizes or formats differ");
    return;
  }
  // Samples lie one plane after another. Bytes of 8-bit formats are averaged; wider channels keep
  // sample 0.
  const size_t plane = static_cast<size_t>(in.rowPitch) * in.rows;
  const bool average = IsFilterableByBox(format);
  for (size_t i = 0; i < plane; ++i) {
    if (!average) {
      out.bytes[i] = in.bytes[i];
      continue;
    }
    uint32_t sum = 0;
    for (uint32_t s = 0; s < origin->samples; ++s) sum += in.bytes[s * plane + i];
    // Half the sample count is added to round to nearest: samples 10, 10, 11 and 11 give (42 + 2)
    // / 4 = 11, where plain division would give 10.
    out.bytes[i] = static_cast<uint8_t>((sum + origin->samples / 2) / origin->samples);
  }
}

// ---- The compute stage ----

void LayerContext::CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const*, uint32_t count) {
  LayerEntryGuard guard;
  GetLayerState().Log("CSSetShader", "%s,%u", LayerLabel(shader).c_str(), count);
  LayerShaderCore* core = shader != nullptr ? AsLayerShader(shader) : nullptr;
  // A null shader is valid and unbinds the current one. A shader of another stage is refused, and
  // the bound one stays.
  if (shader != nullptr && (core == nullptr || core->stage != kLayerComputeStage)) {
    Refuse("CSSetShader", "not a compute shader of this layer");
    return;
  }
  RebindLayerObject(compute_.shader, shader);
}

void LayerContext::CSSetShaderResources(uint32_t slot, uint32_t count, ID3D11ShaderResourceView* const* views) {
  LayerEntryGuard guard;
  if (LogSlotRange("CSSetShaderResources", slot, count, views, kViewSlots)) {
    // The compute stage's tables live in compute_, apart from the graphics stages, and
    // CheckDispatch reads them.
    BindSlotRange(compute_.views, slot, count, views);
  }
}

void LayerContext::CSSetUnorderedAccessViews(uint32_t slot, uint32_t count, ID3D11UnorderedAccessView* const* views,
                                             const uint32_t* initialCounts) {
  LayerEntryGuard guard;
  if (!LogSlotRange("CSSetUnorderedAccessViews", slot, count, views, D3D11_CS_UAV_SLOT_COUNT)) return;
  BindSlotRange(compute_.accessViews, slot, count, views);
  // Runs only after the range was accepted. An initial count of UINT32_MAX keeps the view's
  // counter; any other value replaces it, and CopyStructureCount later reads it.
  for (uint32_t i = 0; i < count && views != nullptr && initialCounts != nullptr; ++i) {
    auto* view = dynamic_cast<LayerUnorderedAccessView*>(views[i]);
    if (view != nullptr && initialCounts[i] != UINT32_MAX) view->counter = initialCounts[i];
  }
}

void LayerContext::CSSetSamplers(uint32_t slot, uint32_t count, ID3D11SamplerState* const* samplers) {
  LayerEntryGuard guard;
  if (LogSlotRange("CSSetSamplers", slot, count, samplers, kSamplerSlots)) {
    BindSlotRange(compute_.samplers, slot, count, samplers);
  }
}

void LayerContext::CSSetConstantBuffers(uint32_t slot, uint32_t count, ID3D11Buffer* const* buffers) {
  LayerEntryGuard guard;
  if (LogSlotRange("CSSetConstantBuffers", slot, count, buffers, kConstantSlots)) {
    BindSlotRange(compute_.constants, slot, count, buffers);
  }
}

void LayerContext::CSGetShaderResources(uint32_t slot, uint32_t count, ID3D11ShaderResourceView** views) {
  for (uint32_t i = 0; i < count && views != nullptr; ++i) {
    // Slots beyond the table come back as null. The caller owns a reference to each view it gets.
    views[i] = slot + i < kViewSlots ? compute_.views[slot + i] : nullptr;
    if (views[i] != nullptr) views[i]->AddRef();
  }
}

void LayerContext::CSGetUnorderedAccessViews(uint32_t slot, uint32_t count, ID3D11UnorderedAccessView** views) {
  for (uint32_t i = 0; i < count && views != nullptr; ++i) {
    views[i] = slot + i < D3D11_CS_UAV_SLOT_COUNT ? compute_.accessViews[slot + i] : nullptr;
    if (views[i] != nullptr) views[i]->AddRef();
  }
}

void LayerContext::CheckDispatch(const char* name, uint32_t x, uint32_t y, uint32_t z) {
  // Serves both the direct and the indirect dispatch. It logs and checks the call and counts it;
  // no shader is run, so the bound resources' bytes do not change.
  GetLayerState().Log(name, "%u,%u,%u", x, y, z);
  const uint32_t limit = D3D11_CS_DISPATCH_MAX_THREAD_GROUPS_PER_DIMENSION;
  // A device below feature level 11_0 is refused here too, with the same text as a missing shader.
  if (device_->Level() < D3D_FEATURE_LEVEL_11_0 || compute_.shader == nullptr) {
    Refuse(name, "no compute shader bound");
    return;
  }
  // Exactly 65535 groups on an axis is allowed, and so is 0, which still counts as a dispatch.
  if (x > limit || y > limit || z > limit) {
    Refuse(name, "more than 65535 groups on an axis");
    return;
  }
  // What the dispatch runs with: the shader and every view bound to the compute stage at this call.
  std::string bound = "cs=" + LayerLabel(compute_.shader);
  // Only occupied slots are listed, with t for shader resources and u for access views, so a line
  // names slot 3 of each as t3= and u3=.
  for (uint32_t slot = 0; slot < kViewSlots; ++slot)
    if (compute_.views[slot] != nullptr) bound += " t" + std::to_string(slot) + "=" + LayerLabel(compute_.views[slot]);
  for (uint32_t slot = 0; slot < D3D11_CS_UAV_SLOT_COUNT; ++slot)
    if (compute_.accessViews[slot] != nullptr)
      bound += " u" + std::to_string(slot) + "=" + LayerLabel(compute_.accessViews[slot]);
  GetLayerState().Log("DispatchViews", "%s", bound.c_str());
  // Only accepted dispatches are counted, unlike the clears and copies, which count on entry.
  ++GetLayerState().dispatches;
}

void LayerContext::Dispatch(uint32_t x, uint32_t y, uint32_t z) {
  LayerEntryGuard guard;
  CheckDispatch("Dispatch", x, y, z);
}

void LayerContext::DispatchIndirect(ID3D11Buffer* arguments, uint32_t offset) {
  LayerEntryGuard guard;
  LayerResource* buffer = arguments != nullptr ? AsLayerResource(arguments) : nullptr;
  // Three 32-bit group counts take 12 bytes, so offset 4 fits a 16-byte buffer and offset 8 does
  // not. The sum is made in 64 bits because an offset near the 32-bit limit would wrap and pass.
  if (buffer == nullptr || (buffer->miscFlags & D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS) == 0 || offset % 4 != 0 ||
      uint64_t{offset} + 12 > buffer->width) {
    // Logged here only for a refusal; an accepted call is logged by CheckDispatch under the same
    // name, with the group counts in place of the buffer and offset.
    GetLayerState().Log("DispatchIndirect", "%s,%u", LayerLabel(arguments).c_str(), offset);
    Refuse("DispatchIndirect", "arguments outside an indirect-argument buffer");
    return;
  }
  uint32_t groups[3];
  // The counts are read during the call, so later writes to the buffer have no effect on this
  // dispatch.
  memcpy(groups, buffer->subresources[0].bytes.data() + offset, sizeof groups);
  CheckDispatch("DispatchIndirect", groups[0], groups[1], groups[2]);
}

void LayerContext::CopyStructureCount(ID3D11Buffer* destination, uint32_t offset, ID3D11UnorderedAccessView* view) {
  LayerEntryGuard guard;
  GetLayerState().Log("CopyStructureCount", "%s,%u,%s", LayerLabel(destination).c_str(), offset,
                      LayerLabel(view).c_str());
  LayerResource* buffer = destination != nullptr ? AsLayerResource(destination) : nullptr;
  auto* source = dynamic_cast<LayerUnorderedAccessView*>(view);
  D3D11_UNORDERED_ACCESS_VIEW_DESC desc{};
  // The view's flags come from its description; for a null or foreign view the description stays
  // zeroed and the check below refuses the call.
  if (source != nullptr) source->GetDesc(&desc);
  // Only views made with the append or counter flag have a count to copy. The offset must be a
  // multiple of 4 with 4 bytes left after it, summed in 64 bits against wrapping.
  if (buffer == nullptr || buffer->dimension != D3D11_RESOURCE_DIMENSION_BUFFER || source == nullptr ||
      (desc.BufferFlags & (D3D11_BUFFER_UAV_FLAG_APPEND | D3D11_BUFFER_UAV_FLAG_COUNTER)) == 0 || offset % 4 != 0 ||
      uint64_t{offset} + 4 > buffer->width) {
    Refuse("CopyStructureCount", "no counter view, or the offset lies outside the buffer");
    return;
  }
  // Writes the counter as it stands now; setting a new initial count later does not change the
  // copied value.
  memcpy(buffer->subresources[0].bytes.data() + offset, &source->counter, 4);
}
