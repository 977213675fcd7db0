// The step of a surface material made by a script that the generated constructor leaves to hand
// code: the material takes the name the script gave it.
#pragma once

#include "foundation/text/core_string.h"
#include "physics2d/module/surface_material_2d.h"

inline void Body_SurfaceMaterial2D_Create(SurfaceMaterial2D& material, const CoreString& name) {
  material.SetName(name.CStr());
}
