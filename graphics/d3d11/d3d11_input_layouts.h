// Vertex declarations and input layouts: one declaration per vertex-channel layout (eight elements,
// one per channel, every channel declared), the interned input signatures of vertex programs, and
// the input layout of a declaration for a signature and skin variant, made once and kept.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "graphics/device/render_device_shared_maps.h"
#include "platform/d3d11/d3d11_api.h"

constexpr int kD3D11DeclarationElements = 8;
// The input slot the skin weights and bone indices of skinned layouts come from.
constexpr uint32_t kD3D11SkinStreamSlot = 4;

struct D3D11VertexDeclaration {
  ~D3D11VertexDeclaration();
  D3D11_INPUT_ELEMENT_DESC* elements = nullptr;  // kD3D11DeclarationElements
  // (signature, skin variant when skinned else 0) -> layout; a failed creation is kept as null.
  std::map<std::pair<const InternedSignature*, int32_t>, ID3D11InputLayout*> layouts;
};

// The Direct3D 11 variant of the shared maps: declarations are D3D11VertexDeclaration records.
class D3D11SharedMaps final : public RenderDeviceSharedMaps {
 public:
  ~D3D11SharedMaps() override { ClearRegisteredObjectMap(); }

 protected:
  void* CreateDeclaration(const VertexLayoutKey& layout) override;
  void ReleaseDeclaration(void* declaration) override;
};

// Null when it cannot be allocated (reported).
D3D11VertexDeclaration* CreateD3D11VertexDeclaration(const VertexLayoutKey& channels);

// The container holding only the vertex program's input signature (ISGN, else ISG1), interned; null
// when the program has none.
const InternedSignature* InternInputSignature(RenderDeviceSharedMaps& maps, const uint8_t* dxbc, size_t length);

// The skin variant's elements appended after the channels: 2 and 4 bone influences, else 1.
int32_t GetSkinElementCount(int32_t variant);

ID3D11InputLayout* GetInputLayout(D3D11VertexDeclaration* declaration, const InternedSignature* signature,
                                  bool skinned, int32_t variant);
// The layout of a single interleaved stream of the mask's channels in their default formats.
ID3D11InputLayout* GetInputLayoutForChannels(RenderDeviceSharedMaps& maps, uint32_t channelMask, const uint8_t* dxbc,
                                             size_t length, bool skinned, int32_t variant);
