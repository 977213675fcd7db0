/*
 * Builds Direct3D 11 input layouts from a vertex-channel layout and a vertex program's input
 * signature. GetInputLayoutForChannels runs the whole path: channel mask to offsets, offsets to a
 * shared declaration, program bytes to an interned signature, and both to a layout. A declaration
 * owns its element array and a cache of the layouts made from it, and its destructor releases
 * them. The cache compares signatures by address, so signatures must come from
 * InternInputSignature for equal ones to share a layout.
 */
#include "graphics/d3d11/d3d11_input_layouts.h"

#include <cstdio>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d11/d3d11_loading.h"
#include "graphics/device/dxgi_formats.h"
#include "platform/d3d11/dxbc_container.h"
#include "graphics/vertex_channels/vertex_data.h"

namespace {

constexpr MemoryTag kMemoryTagDeclarations = 23;
constexpr MemoryTag kMemoryTagDeclarationElements = 68;
constexpr MemoryTag kMemoryTagSignatureBuild = 23;

// The shared element as this API's description, in the given slot.
D3D11_INPUT_ELEMENT_DESC MakeElement(const DxgiInputElement& element, uint32_t slot) {
  return {element.semantic, element.index, static_cast<DXGI_FORMAT>(element.format), slot, element.offset,
          D3D11_INPUT_PER_VERTEX_DATA, 0};
}

}  // namespace

// Also runs on a half-built declaration, so elements may be null; cached null layouts stand for
// failed creations and hold no reference.
D3D11VertexDeclaration::~D3D11VertexDeclaration() {
  for (auto& entry : layouts) {
    if (entry.second != nullptr) entry.second->Release();
  }
  if (elements != nullptr) ENGINE_FREE(elements, kMemoryTagDeclarationElements);
}

void* D3D11SharedMaps::CreateDeclaration(const VertexLayoutKey& layout) { return CreateD3D11VertexDeclaration(layout); }

void D3D11SharedMaps::ReleaseDeclaration(void* declaration) {
  if (declaration != nullptr) DeleteTagged(static_cast<D3D11VertexDeclaration*>(declaration), kMemoryTagDeclarations);
}

D3D11VertexDeclaration* CreateD3D11VertexDeclaration(const VertexLayoutKey& channels) {
  auto* declaration = NewTagged<D3D11VertexDeclaration>(kMemoryTagDeclarations);
  if (declaration != nullptr) {
    declaration->elements = static_cast<D3D11_INPUT_ELEMENT_DESC*>(
        ENGINE_ALLOCATE(sizeof(D3D11_INPUT_ELEMENT_DESC) * kD3D11DeclarationElements, kMemoryTagDeclarationElements));
  }
  // Both allocation failures end here. A record without its element array is still deleted through
  // the destructor, which accepts the null array.
  if (declaration == nullptr || declaration->elements == nullptr) {
    if (declaration != nullptr) DeleteTagged(declaration, kMemoryTagDeclarations);
    ENGINE_REPORT(kReportMemoryError, "Out of memory for a Direct3D 11 vertex declaration");
    return nullptr;
  }
  for (int i = 0; i < kD3D11DeclarationElements; ++i) {
    D3D11_INPUT_ELEMENT_DESC& element = declaration->elements[i];
    // Every channel starts from its shared default in slot 0 and keeps it when absent (dimension
    // 0). The element must still be declared, because CreateInputLayout fails if the signature
    // reads a semantic that the elements lack.
    element = MakeElement(GetDxgiVertexChannelElements()[i], 0);
    const VertexChannelInfo& channel = channels.channels[i];
    if (channel.dimension == 0) continue;
    element.InputSlot = channel.stream;
    element.AlignedByteOffset = channel.offset;
    element.Format = static_cast<DXGI_FORMAT>(GetDxgiVertexChannelFormat(channel.format, channel.dimension));
  }
  return declaration;
}

// Keeps the signature chunk alone, so programs that differ only in code but take the same inputs
// yield the same bytes and can share layouts.
const InternedSignature* InternInputSignature(RenderDeviceSharedMaps& maps, const uint8_t* dxbc, size_t length) {
  const uint8_t* chunk = FindDxbcChunk(dxbc, length, MakeDxbcTag('I', 'S', 'G', 'N'));
  if (chunk == nullptr) chunk = FindDxbcChunk(dxbc, length, MakeDxbcTag('I', 'S', 'G', '1'));
  if (chunk == nullptr) return nullptr;
  // The first call gets no buffer and only measures; the second, with the same chunk, writes into
  // the allocation of that size.
  const size_t size = BuildDxbcContainer(&chunk, 1, nullptr, 0);
  auto* bytes = static_cast<uint8_t*>(ENGINE_ALLOCATE(size, kMemoryTagSignatureBuild));
  if (bytes == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for an input signature of %zu bytes", size);
    return nullptr;
  }
  BuildDxbcContainer(&chunk, 1, bytes, size);
  const InternedSignature* entry = maps.InternSignature(bytes, size);
  ENGINE_FREE(bytes, kMemoryTagSignatureBuild);
  return entry;
}

int32_t GetSkinElementCount(int32_t variant) {
  uint32_t count = 0;
  GetDxgiSkinStreamElements(variant, &count);
  return static_cast<int32_t>(count);
}

ID3D11InputLayout* GetInputLayout(D3D11VertexDeclaration* declaration, const InternedSignature* signature,
                                  bool skinned, int32_t variant) {
  if (declaration == nullptr || signature == nullptr) return nullptr;
  // Unskinned requests drop the variant: with skinned false, variants 1 and 4 both look up
  // (signature, 0).
  const auto key = std::make_pair(signature, skinned ? variant : 0);
  // A null entry counts as found, so a failed creation is neither retried nor logged again.
  if (auto found = declaration->layouts.find(key); found != declaration->layouts.end()) return found->second;
  // Eleven elements at most: always on the stack.
  D3D11_INPUT_ELEMENT_DESC elements[kD3D11DeclarationElements + 2];
  memcpy(elements, declaration->elements, sizeof(D3D11_INPUT_ELEMENT_DESC) * kD3D11DeclarationElements);
  uint32_t count = kD3D11DeclarationElements;
  if (skinned) {
    uint32_t skinCount = 0;
    const DxgiInputElement* skin = GetDxgiSkinStreamElements(variant, &skinCount);
    // Skin elements follow the eight channels: two of them land at indices 8 and 9 and bring count
    // to 10, the array's size.
    for (uint32_t i = 0; i < skinCount; ++i) elements[count++] = MakeElement(skin[i], kD3D11SkinStreamSlot);
  }
  ID3D11InputLayout* layout = nullptr;
  const HRESULT result = GetD3D11Device()->CreateInputLayout(elements, count, signature->bytes, signature->size, &layout);
  if (!Succeeded(result)) {
    LogFormatted("Direct3D 11: input layout creation failed (0x%08x)\n", static_cast<uint32_t>(result));
    layout = nullptr;
  } else {
    char name[48];
    // The longest name, "InputLayoutSkin" with an eleven-character number, takes 27 bytes with its
    // terminator, so 48 never truncates.
    snprintf(name, sizeof name, "InputLayout%s%d", skinned ? "Skin" : "", skinned ? variant : 0);
    SetDebugObjectName(layout, name);
  }
  declaration->layouts.emplace(key, layout);
  return layout;
}

ID3D11InputLayout* GetInputLayoutForChannels(RenderDeviceSharedMaps& maps, uint32_t channelMask, const uint8_t* dxbc,
                                             size_t length, bool skinned, int32_t variant) {
  VertexLayoutKey layout{};
  ComputeVertexChannelOffsets(channelMask, kDefaultChannelFormats, layout.channels);
  auto* declaration = static_cast<D3D11VertexDeclaration*>(maps.GetOrCreate(layout));
  // A failed declaration or a program without an input signature arrives here as null, and
  // GetInputLayout answers null for either.
  return GetInputLayout(declaration, InternInputSignature(maps, dxbc, length), skinned, variant);
}
