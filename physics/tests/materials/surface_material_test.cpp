/*
 * Checks that a surface material keeps its values in range and passes them on to the kit material
 * behind it. Values enter through the setters or from a stored record, and the tests compare what
 * the material reports with what the kit object holds. Combine modes have two numberings, one for
 * scripts and one for the stored form and the kit. Further tests follow a material into the kit's
 * default material, onto a collider's shape and into a copy made for one owner.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "physics/materials/surface_material.h"
#include "physics/tests/system/physics_test_support.h"
#include "platform/physics_sdk/px_material.h"
#include "serialization/tests/stored_object.h"

namespace {

class SurfaceMaterialTest : public PhysicsTest {
 protected:
  // Brings a material to the state the tests start from: defaults first, then the name, and
  // CompleteSetup last, after which the kit material is expected to exist.
  SurfaceMaterial* NewMaterial(const char* name) {
    auto* material = static_cast<SurfaceMaterial*>(
        CreateObjectOfType(&SurfaceMaterial::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    material->ResetToDefaults();
    material->SetName(name);
    material->CompleteSetup(0);
    return material;
  }
};

TEST_F(SurfaceMaterialTest, CombineModesConvertBetweenTheScriptAndTheStoredNumbering) {
  SurfaceMaterial* material = NewMaterial("Rubber");
  ASSERT_NE(material->GetKitMaterial(), nullptr);
  // Modes 1 and 2 trade places between the numberings, while 0 and 3 are the same in both. A
  // script value outside 0 to 3 is stored as 0, so 9 and -1 read back as 0 and not as what was
  // set.
  const struct {
    int32_t script;
    int32_t stored;
    int32_t readBack;
  } cases[] = {{0, 0, 0}, {1, 2, 1}, {2, 1, 2}, {3, 3, 3}, {9, 0, 0}, {-1, 0, 0}};
  for (const auto& c : cases) {
    material->SetFrictionCombineMode(c.script);
    material->SetRestitutionCombineMode(c.script);
    EXPECT_EQ(material->GetStoredFrictionCombine(), c.stored) << c.script;
    // The kit uses the stored numbering, so it is compared with the stored column and not with the
    // script one.
    EXPECT_EQ(material->GetKitMaterial()->getFrictionCombineMode(), c.stored) << c.script;
    EXPECT_EQ(material->GetKitMaterial()->getRestitutionCombineMode(), c.stored) << c.script;
    EXPECT_EQ(material->GetFrictionCombineMode(), c.readBack) << c.script;
    EXPECT_EQ(material->GetRestitutionCombineMode(), c.readBack) << c.script;
  }
}

TEST_F(SurfaceMaterialTest, OutOfRangeValuesAreReportedAndCorrected) {
  SurfaceMaterial* material = NewMaterial("Bouncy");
  {
    // The block ends this capture before the next one begins, so the count of 2 further down
    // covers the two frictions alone.
    ReportCapture reports;
    material->SetRestitution(1.5f);
    EXPECT_EQ(reports.Count(), 1u);
  }
  EXPECT_EQ(material->GetRestitution(), 1.0f);
  // The kit must receive the corrected 1.0, not the 1.5 that was passed in.
  EXPECT_EQ(material->GetKitMaterial()->getRestitution(), 1.0f);
  ReportCapture reports;
  material->SetStaticFriction(-2.0f);
  material->SetDynamicFriction(-1.0f);
  EXPECT_EQ(reports.Count(), 2u);
  EXPECT_EQ(material->GetStaticFriction(), 0.0f);
  EXPECT_EQ(material->GetKitMaterial()->getDynamicFriction(), 0.0f);
}

TEST_F(SurfaceMaterialTest, TheDefaultMaterialDrivesTheKitDefault) {
  SurfaceMaterial* material = NewMaterial("Ice");
  material->SetStaticFriction(0.1f);
  // The system names its default material by object id; ApplyDefaultMaterial then carries the
  // values over to the kit's default.
  system->defaultSurfaceMaterial = material->GetObjectId();
  system->ApplyDefaultMaterial();
  // The pointer is used to the end of the test, so applying the default again has to update this
  // same kit object and not put another in its place.
  PxMaterial* kitDefault = GetPhysicsDefaultMaterial();
  ASSERT_NE(kitDefault, nullptr);
  EXPECT_FLOAT_EQ(kitDefault->getStaticFriction(), 0.1f);
  // Restitution and combines arrive at once; the static friction waits for the next reapply.
  material->SetRestitution(0.75f);
  material->SetFrictionCombineMode(3);
  material->SetStaticFriction(0.3f);
  EXPECT_FLOAT_EQ(kitDefault->getRestitution(), 0.75f);
  EXPECT_EQ(kitDefault->getFrictionCombineMode(), 3);
  EXPECT_FLOAT_EQ(kitDefault->getStaticFriction(), 0.1f);
  system->ApplyDefaultMaterial();
  EXPECT_FLOAT_EQ(kitDefault->getStaticFriction(), 0.3f);
  // A collider naming the material puts its kit material on its shape.
  Entity* entity = NewNode();
  BoxCollision* box = Add<BoxCollision>(entity, kClassIdBoxCollision);
  box->SetMaterial(material->GetObjectId());
  ASSERT_NE(box->GetShape(), nullptr);
  // Comparing pointers shows that the shape uses the material's own kit object, so later changes
  // to the material reach the collider.
  EXPECT_EQ(box->GetShape()->getMaterial(), material->GetKitMaterial());
}

TEST_F(SurfaceMaterialTest, AnInstanceIsCopiedOnceForItsOwner) {
  SurfaceMaterial* shared = NewMaterial("Wood");
  shared->SetRestitution(0.25f);
  Entity* entity = NewNode();
  BoxCollision* box = Add<BoxCollision>(entity, kClassIdBoxCollision);
  // The source is not owned by the box, so a copy is made, with the box's id as its owner and the
  // source's name inside its own.
  SurfaceMaterial* first = MakeSurfaceMaterialInstance(shared, box);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, shared);
  EXPECT_EQ(first->GetRestitution(), 0.25f);
  EXPECT_NE(first->GetKitMaterial(), nullptr);
  EXPECT_EQ(first->GetOwnerId(), box->GetObjectId());
  EXPECT_NE(std::strstr(first->GetName(), "Wood"), nullptr);
  // An instance that already belongs to the given owner is returned as it is. Without this,
  // repeated calls would pile up copies.
  EXPECT_EQ(MakeSurfaceMaterialInstance(first, box), first);
  SurfaceMaterial* fresh = MakeSurfaceMaterialInstance(nullptr, nullptr);
  ASSERT_NE(fresh, nullptr);
  // No owner is recorded as id 0, and the next call with a null owner matches that, so it returns
  // the same material.
  EXPECT_EQ(fresh->GetOwnerId(), 0);
  EXPECT_EQ(MakeSurfaceMaterialInstance(fresh, nullptr), fresh);
}

TEST_F(SurfaceMaterialTest, StoredFormRoundTripsAndRefusesDamagedRecords) {
  SurfaceMaterial* source = NewMaterial("Stone");
  source->SetDynamicFriction(0.4f);
  source->SetStaticFriction(0.9f);
  source->SetRestitution(0.5f);
  // Script mode 1 is stored as 2, which is what both readers must give back; mode 3 is 3 in either
  // numbering.
  source->SetFrictionCombineMode(1);
  source->SetRestitutionCombineMode(3);
  StoredObject stored;
  stored.Store(*source, "SurfaceMaterial");
  for (int reader = 0; reader < 2; ++reader) {
    SurfaceMaterial* read = NewMaterial("");
    if (reader == 0) {
      stored.ReadBinary<BinaryReader>(*read);
    } else {
      stored.ReadNamed(*read, "SurfaceMaterial");
    }
    EXPECT_STREQ(read->GetName(), "Stone");
    EXPECT_EQ(read->GetDynamicFriction(), 0.4f);
    EXPECT_EQ(read->GetStaticFriction(), 0.9f);
    EXPECT_EQ(read->GetRestitution(), 0.5f);
    EXPECT_EQ(read->GetStoredFrictionCombine(), 2);
    EXPECT_EQ(read->GetStoredRestitutionCombine(), 3);
  }
  // A combine value of 9 (the last word) becomes average with a report; the rest is taken.
  std::vector<uint8_t> bytes = stored.Bytes();
  const int32_t nine = 9;
  // The restitution combine is the last value of the record, so its four bytes are the final ones.
  // memcpy is used because the position in a byte vector need not be aligned for an int32_t.
  std::memcpy(bytes.data() + bytes.size() - 4, &nine, 4);
  stored.SetBytes(bytes);
  {
    SurfaceMaterial* read = NewMaterial("");
    ReportCapture reports;
    stored.ReadBinary<BinaryReader>(*read);
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_EQ(read->GetStoredRestitutionCombine(), 0);
    EXPECT_EQ(read->GetStaticFriction(), 0.9f);
  }
  // Cut short: nothing of the values is taken.
  CutStoredForm(stored, stored.Size() - 6);
  SurfaceMaterial* read = NewMaterial("");
  // A value that differs from the record's 0.5, so a restitution taken from the cut record would
  // be noticed. The static friction shows the same for a value left at its default.
  read->SetRestitution(0.125f);
  ReportCapture reports;
  stored.ReadBinary<BinaryReader>(*read);
  EXPECT_GE(reports.Count(), 1u);
  EXPECT_EQ(read->GetRestitution(), 0.125f);
  EXPECT_EQ(read->GetStaticFriction(), kDefaultSurfaceFriction);
}

}  // namespace
