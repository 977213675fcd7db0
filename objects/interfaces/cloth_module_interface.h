// The cloth module's interface (GetClothModuleInterface, null while the module is absent): its table
// of six operations, through which the physics module and the skinned-mesh code reach the cloth.
// The cloth module implements the operations; callers only hold the declaration.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"
#include "objects/interfaces/module_interfaces.h"

class Component;

class ClothModuleInterface {
 public:
  // The cloth scene (a kit scene), made on first use; null without the kit.
  virtual void* GetClothScene() = 0;
  virtual void SetGravity(const Float3& gravity) = 0;
  // The cloth takes the renderer's skinned vertices (and normals, or null) of the given stride; with
  // writeBack it writes its simulated ones back at once.
  virtual void UpdateFromSkin(Component* cloth, void* vertices, void* normals, int32_t unused, uint32_t stride,
                              bool writeBack) = 0;
  virtual void EnableCloth() = 0;
  // Drops the scene pointer without releasing (its physics went with another scene).
  virtual void ForgetClothScene() = 0;
  virtual void ReleaseClothScene() = 0;
  virtual ~ClothModuleInterface() = default;
};
