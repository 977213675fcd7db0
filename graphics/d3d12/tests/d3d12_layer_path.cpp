/*
 * Hands the tests the layer library's path, which a macro fixes at compile time.
 */
#include "graphics/d3d12/tests/d3d12_test_fixture.h"

const char* GetD3D12TestLayerPath() { return ENGINE_D3D12_LAYER_PATH; }
