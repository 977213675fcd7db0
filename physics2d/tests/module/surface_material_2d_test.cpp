/*
 * Drives a surface material through its setters, its consistency pass and its stored forms. Each
 * test builds its objects with NewMaterial, so it starts from the reset values, which are also
 * what a field absent from the stored data must still hold after a read.
 */
#include <gtest/gtest.h>

#include <limits>

#include "physics2d/module/surface_material_2d.h"
#include "physics2d/tests/module/physics2d_test_support.h"
#include "serialization/tests/stored_object.h"

namespace {

class SurfaceMaterial2DTest : public Physics2DTest {
 protected:
  // Creation and reset go together here: the tests count on DefaultFriction and a bounce of zero
  // being in place before anything is assigned or read.
  SurfaceMaterial2D* NewMaterial() {
    auto* material = static_cast<SurfaceMaterial2D*>(
        CreateObjectOfType(&SurfaceMaterial2D::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    material->ResetToDefaults();
    return material;
  }
};

TEST_F(SurfaceMaterial2DTest, AccessorsAndClampKeepValuesInRange) {
  SurfaceMaterial2D* material = NewMaterial();
  EXPECT_EQ(material->GetSurfaceFriction(), DefaultFriction);
  EXPECT_EQ(material->GetSurfaceBounce(), 0.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Negative and NaN input end at 0 and infinity at LargeFiniteValue, while 2.0 is kept, so the
  // range is not capped at 1.
  for (const auto& [given, stored] : {std::pair{-1.0f, 0.0f}, {2.0f, 2.0f}, {nan, 0.0f}, {inf, LargeFiniteValue}}) {
    material->AssignSurfaceFriction(given);
    material->AssignSurfaceBounce(given);
    EXPECT_EQ(material->GetSurfaceFriction(), stored) << given;
    EXPECT_EQ(material->GetSurfaceBounce(), stored) << given;
  }
  // Writing the fields directly goes round the clamping setters, so only CheckConsistency can
  // bring them back into range.
  material->surfaceFriction = -3.0f;
  material->surfaceBounce = inf;
  material->CheckConsistency();
  EXPECT_EQ(material->surfaceFriction, 0.0f);
  EXPECT_EQ(material->surfaceBounce, LargeFiniteValue);
}

// A stored material without the bounciness field: the named reader keeps the value Reset gave.
struct FrictionOnlyMaterial2D {
  // Carries the real material's type name, so the data can be read back into a SurfaceMaterial2D.
  static constexpr const char* kTransferTypeName = "SurfaceMaterial2D";
  CoreString name;
  float surfaceFriction = 0.25f;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(name, "name");
    archive.Transfer(surfaceFriction, "surfaceFriction");
  }
};

TEST_F(SurfaceMaterial2DTest, AStoredMaterialWithoutTheBouncinessKeepsZero) {
  SurfaceMaterial2D* source = NewMaterial();
  source->AssignSurfaceFriction(0.9f);
  source->AssignSurfaceBounce(1.5f);
  StoredObject stored;
  stored.Store(*source, kSurfaceMaterial2DTypeName);
  SurfaceMaterial2D* copy = NewMaterial();
  stored.ReadBinary<SwappedBinaryReader>(*copy);
  stored.ReadNamed(*copy, kSurfaceMaterial2DTypeName);
  EXPECT_EQ(copy->GetSurfaceFriction(), 0.9f);
  EXPECT_EQ(copy->GetSurfaceBounce(), 1.5f);

  FrictionOnlyMaterial2D old;
  StoredObject partial;
  partial.Store(old, kSurfaceMaterial2DTypeName);
  SurfaceMaterial2D* read = NewMaterial();
  partial.ReadNamed(*read, kSurfaceMaterial2DTypeName);
  // The 0.25 shows that the stored friction was read; the bounce has no entry and stays at the
  // reset value.
  EXPECT_EQ(read->GetSurfaceFriction(), 0.25f);
  EXPECT_EQ(read->GetSurfaceBounce(), 0.0f);
}

}  // namespace
