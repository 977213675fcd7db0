// Direct3D 9 vertex layouts and draw ranges: the engine's channel records as declaration elements
// (stream by stream, channels in order), and a range's topology as a primitive type and count
// (quads as triangle lists).
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9_api.h"

struct VertexLayoutKey;

struct D3D9VertexLayout {
  IDirect3DVertexDeclaration9* declaration = nullptr;  // null when the layer refused it
};

// Fills elements (room for 33) from the layout; the number written, the end element included.
int32_t BuildD3D9DeclarationElements(const VertexLayoutKey& layout, D3DVERTEXELEMENT9* elements);

struct D3D9Primitives {
  D3DPRIMITIVETYPE type;
  uint32_t count;  // 0: nothing to draw
};
// The primitive type and count of count indices (or vertices) of a topology.
D3D9Primitives GetD3D9Primitives(int32_t topology, int32_t count);
