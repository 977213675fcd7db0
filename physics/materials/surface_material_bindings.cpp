// The hand-written step of the surface material's script constructor: the new material is named
// after it is reset and made ready, and before its wrapper is bound to it.
#include "physics/materials/surface_material.h"
#include "physics_bindings.gen.h"

void Body_SurfaceMaterial_Create(SurfaceMaterial& native, const CoreString& name) { native.SetName(name.CStr()); }
