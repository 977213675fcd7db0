/*
 * Returns the layer library's path, which the build defines as a macro.
 */
#include "graphics/d3d11/tests/d3d11_layer_fixture.h"

const char* GetTestLayerPath() { return ENGINE_D3D11_LAYER_PATH; }
