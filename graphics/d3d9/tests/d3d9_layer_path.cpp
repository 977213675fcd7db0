/*
 * Turns the ENGINE_D3D9_LAYER_PATH macro into a function the fixture can call.
 */
#include "graphics/d3d9/tests/d3d9_layer_fixture.h"

const char* GetTestD3D9LayerPath() { return ENGINE_D3D9_LAYER_PATH; }
