/*
 * Keeps the friction and bounce of a 2D surface material finite and non-negative, transfers them
 * as named fields and registers the class. The setters clamp at once, while values that Transfer
 * reads go straight into the fields and are bounded when ClampValues runs. RegisterClass ties the
 * class id and name to typeInfo, with AssetObject as the base type.
 */
#include "physics2d/module/surface_material_2d.h"

#include "objects/core/type_registry.h"
#include "physics2d/physics2d_constants.h"
#include "serialization/archives/archives.h"

TypeInfo SurfaceMaterial2D::typeInfo;
const char* const kSurfaceMaterial2DTypeName = "SurfaceMaterial2D";

namespace {

constexpr char kFrictionField[] = "surfaceFriction";
constexpr char kBounceField[] = "surfaceBounce";

}  // namespace

float ClampSurfaceValue2D(float value) {
  // Negated because a comparison with NaN is false: NaN ends here, whereas value < 0 would let it
  // through. Positive infinity passes and is cut to LargeFiniteValue below.
  if (!(value >= 0.0f)) return 0.0f;
  return value > LargeFiniteValue ? LargeFiniteValue : value;
}

SurfaceMaterial2D::SurfaceMaterial2D(MemoryTag memoryTag, int32_t creationMode)
    : AssetObject(memoryTag, creationMode), surfaceFriction(DefaultFriction), surfaceBounce(0.0f) {}

void SurfaceMaterial2D::ResetToDefaults() {
  AssetObject::ResetToDefaults();
  surfaceFriction = DefaultFriction;
  surfaceBounce = 0.0f;
}

void SurfaceMaterial2D::ClampValues() {
  surfaceFriction = ClampSurfaceValue2D(surfaceFriction);
  surfaceBounce = ClampSurfaceValue2D(surfaceBounce);
}

void SurfaceMaterial2D::AssignSurfaceFriction(float value) { surfaceFriction = ClampSurfaceValue2D(value); }

void SurfaceMaterial2D::AssignSurfaceBounce(float value) { surfaceBounce = ClampSurfaceValue2D(value); }

template <class Archive>
void SurfaceMaterial2D::Transfer(Archive& archive) {
  AssetObject::Transfer(archive);
  archive.Transfer(surfaceFriction, kFrictionField);
  archive.Transfer(surfaceBounce, kBounceField);
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(SurfaceMaterial2D, kSurfaceMaterial2DTypeName)
ENGINE_INSTANTIATE_TRANSFERS(SurfaceMaterial2D);

void SurfaceMaterial2D::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  // A repeated call finds the id taken and leaves, so the class is not registered twice.
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdSurfaceMaterial2D) != nullptr) {
    return;
  }
  RegisterType(MakeTypeRegistration<SurfaceMaterial2D>(kClassIdSurfaceMaterial2D, kSurfaceMaterial2DTypeName,
                                                       &AssetObject::typeInfo, &typeInfo));
}
