/*
 * Creates the shared record pool on first use and returns it.
 */
#include "graphics/d3d11/d3d11_texture_records.h"

D3D11TextureRecordPool& GetD3D11TextureRecordPool() {
  static D3D11TextureRecordPool pool;
  return pool;
}
