/*
 * Keeps friction, restitution and combine modes as data and mirrors them into a kit material made
 * by CompleteSetup. The fields hold the combine modes in the kit's numbering; only the
 * script-facing setters and getters convert. A setter stores its value even when there is no kit
 * material, and a later CompleteSetup builds one from the fields. The material chosen as the
 * physics system's default also passes its values to the kit's own default material during setup.
 * MakeSurfaceMaterialInstance gives an owner its private copy, and the two functions at the end
 * drop and rebuild the kit side of all surface materials.
 */
#include "physics/materials/surface_material.h"

#include <cmath>
#include <cstdio>

#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "physics/system/physics3d_system.h"
#include "physics/system/physics_constants.h"
#include "physics/system/physics_kit.h"
#include "physics/system/stored_form_checks.h"
#include "platform/physics_sdk/px_physics.h"
#include "serialization/archives/archives.h"
#include "serialization/layouts/named_field_reader.h"

TypeInfo SurfaceMaterial::typeInfo;

namespace {

constexpr char kTypeName[] = "SurfaceMaterial";
constexpr char kDynamicFrictionField[] = "dynamicFriction";
constexpr char kStaticFrictionField[] = "staticFriction";
constexpr char kRestitutionField[] = "bounciness";
constexpr char kFormerRestitutionField[] = "restitution";
constexpr char kFrictionCombineField[] = "frictionCombine";
constexpr char kRestitutionCombineField[] = "bounceCombine";
constexpr char kCopySuffix[] = " (own copy)";
constexpr char kDefaultCopyName[] = "Default surface (own copy)";
// Copies made for one object live under the physics objects' label.
constexpr MemoryTag kMemoryTagMaterialCopy = 50;

// NaN fails both comparisons and comes out unchanged, so callers that may hold one test for it
// first.
float ClampRestitution(float value) { return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value); }

// Stored modes are in the kit's numbering, the same as the fields, so they are checked but not
// converted.
bool IsStoredCombine(int32_t value) { return value >= 0 && value <= 3; }

// Takes the first material the kit lists as its default. The result is null without a kit or while
// the kit has no materials.
PxMaterial* KitDefaultMaterial() {
  PxPhysics* physics = GetPhysicsSdk();
  PxMaterial* material = nullptr;
  return physics != nullptr && physics->getMaterials(&material, 1) == 1 ? material : nullptr;
}

}  // namespace

// Scripts and the kit number multiply and minimum the other way round, so 1 and 2 trade places
// while 0 and 3 stay. The function is its own inverse (1 gives 2, 2 gives 1) and therefore serves
// both setters and getters. An unknown value such as 7 becomes 0, average, and is read back as 0.
int32_t ConvertCombineMode(int32_t value) {
  switch (value) {
    case 1:
      return 2;
    case 2:
      return 1;
    case 3:
      return 3;
    default:
      return 0;
  }
}

SurfaceMaterial::SurfaceMaterial(MemoryTag memoryTag, int32_t creationMode)
    : AssetObject(memoryTag, creationMode),
      dynamicFriction_(kDefaultSurfaceFriction),
      staticFriction_(kDefaultSurfaceFriction) {}

SurfaceMaterial::~SurfaceMaterial() { ReleaseKitMaterial(); }

void SurfaceMaterial::ResetToDefaults() {
  AssetObject::ResetToDefaults();
  dynamicFriction_ = kDefaultSurfaceFriction;
  staticFriction_ = kDefaultSurfaceFriction;
  restitution_ = 0.0f;
  frictionCombine_ = 0;
  restitutionCombine_ = 0;
}

void SurfaceMaterial::CleanupBeforeDestroy() {
  ReleaseKitMaterial();
  AssetObject::CleanupBeforeDestroy();
}

// Without a physics system no material counts as the default.
bool SurfaceMaterial::IsSystemDefault() const {
  const Physics3DSystem* system = GetPhysics3DSystem();
  return system != nullptr && system->resolvedDefaultSurfaceMaterial == this;
}

void SurfaceMaterial::CompleteSetup(int32_t mode) {
  AssetObject::CompleteSetup(mode);
  PxPhysics* physics = GetPhysicsSdk();
  // An existing kit material is kept, so this method may run again on the same object.
  if (kitMaterial_ == nullptr && physics != nullptr) {
    // The kit takes static friction before dynamic friction; swapping the two would go unnoticed
    // by the compiler.
    kitMaterial_ = physics->createMaterial(staticFriction_, dynamicFriction_, ClampRestitution(restitution_));
    if (kitMaterial_ == nullptr) {
      ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                      "The surface material '%s' could not make its kit material; it works as data only", GetName());
    }
  }
  // Creation takes no combine modes, so a new kit material needs this call to get them. One that
  // already existed is brought up to date with the fields.
  ApplyTo(nullptr);
  if (IsSystemDefault()) ApplyToKitDefault();
}

// Clearing the pointer lets both CleanupBeforeDestroy and the destructor call this without a
// double release, and lets CompleteSetup make a new kit material afterwards.
void SurfaceMaterial::ReleaseKitMaterial() {
  if (kitMaterial_ == nullptr) return;
  kitMaterial_->release();
  kitMaterial_ = nullptr;
}

// Null means this object's own kit material. If that is missing too, nothing happens.
void SurfaceMaterial::ApplyTo(PxMaterial* kitMaterial) const {
  PxMaterial* target = kitMaterial != nullptr ? kitMaterial : kitMaterial_;
  if (target == nullptr) return;
  target->setDynamicFriction(dynamicFriction_);
  target->setStaticFriction(staticFriction_);
  target->setRestitution(ClampRestitution(restitution_));
  target->setFrictionCombineMode(frictionCombine_);
  target->setRestitutionCombineMode(restitutionCombine_);
}

void SurfaceMaterial::ApplyToKitDefault() const {
  if (PxMaterial* material = KitDefaultMaterial()) ApplyTo(material);
}

void SurfaceMaterial::SetDynamicFriction(float value) {
  // Written as a negated comparison so that NaN, which fails every comparison, is caught along
  // with negative values.
  if (!(value >= 0.0f)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "The dynamic friction of the surface material '%s' cannot be %g; it becomes 0", GetName(),
                    static_cast<double>(value));
    value = 0.0f;
  }
  dynamicFriction_ = value;
  if (kitMaterial_ != nullptr) kitMaterial_->setDynamicFriction(value);
}

void SurfaceMaterial::SetStaticFriction(float value) {
  if (!(value >= 0.0f)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "The static friction of the surface material '%s' cannot be %g; it becomes 0", GetName(),
                    static_cast<double>(value));
    value = 0.0f;
  }
  staticFriction_ = value;
  if (kitMaterial_ != nullptr) kitMaterial_->setStaticFriction(value);
}

void SurfaceMaterial::SetRestitution(float value) {
  // The negated range test catches NaN too.
  if (!(value >= 0.0f && value <= 1.0f)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "The restitution of the surface material '%s' must lie in [0, 1], not %g", GetName(),
                    static_cast<double>(value));
    // 1.4 becomes 1 and -0.2 becomes 0. NaN needs its own case because ClampRestitution would pass
    // it through.
    value = std::isnan(value) ? 0.0f : ClampRestitution(value);
  }
  restitution_ = value;
  if (kitMaterial_ != nullptr) kitMaterial_->setRestitution(value);
  // The kit's default material is a separate object, so a change to the system default has to be
  // written to it as well.
  if (IsSystemDefault()) {
    if (PxMaterial* material = KitDefaultMaterial()) material->setRestitution(value);
  }
}

void SurfaceMaterial::SetFrictionCombineMode(int32_t scriptValue) {
  // Converted once, before storing; the field and both kit materials then get the same number.
  frictionCombine_ = ConvertCombineMode(scriptValue);
  if (kitMaterial_ != nullptr) kitMaterial_->setFrictionCombineMode(frictionCombine_);
  if (IsSystemDefault()) {
    if (PxMaterial* material = KitDefaultMaterial()) material->setFrictionCombineMode(frictionCombine_);
  }
}

void SurfaceMaterial::SetRestitutionCombineMode(int32_t scriptValue) {
  restitutionCombine_ = ConvertCombineMode(scriptValue);
  if (kitMaterial_ != nullptr) kitMaterial_->setRestitutionCombineMode(restitutionCombine_);
  if (IsSystemDefault()) {
    if (PxMaterial* material = KitDefaultMaterial()) material->setRestitutionCombineMode(restitutionCombine_);
  }
}

int32_t SurfaceMaterial::GetFrictionCombineMode() const { return ConvertCombineMode(frictionCombine_); }
int32_t SurfaceMaterial::GetRestitutionCombineMode() const { return ConvertCombineMode(restitutionCombine_); }

// Copies the five values only, neither name nor owner, and does not touch the kit. The caller has
// to run CompleteSetup or ApplyTo afterwards for the kit to see them.
void SurfaceMaterial::CopyValuesFrom(const SurfaceMaterial& source) {
  dynamicFriction_ = source.dynamicFriction_;
  staticFriction_ = source.staticFriction_;
  restitution_ = source.restitution_;
  frictionCombine_ = source.frictionCombine_;
  restitutionCombine_ = source.restitutionCombine_;
}

template <class Archive>
void SurfaceMaterial::Transfer(Archive& archive) {
  AssetObject::Transfer(archive);
  // Values pass through locals, so a read can be checked as a whole before any field changes. When
  // writing, the locals simply carry the current fields.
  float dynamicFriction = dynamicFriction_;
  float staticFriction = staticFriction_;
  float restitution = restitution_;
  int32_t frictionCombine = frictionCombine_;
  int32_t restitutionCombine = restitutionCombine_;
  archive.Transfer(dynamicFriction, kDynamicFrictionField);
  archive.Transfer(staticFriction, kStaticFrictionField);
  archive.Transfer(restitution, kRestitutionField);
  archive.Transfer(frictionCombine, kFrictionCombineField);
  archive.Transfer(restitutionCombine, kRestitutionCombineField);
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    const int32_t id = static_cast<int32_t>(GetObjectId());
    // Tested before the first assignment, so a shortened store leaves all five fields as they
    // were.
    if (StoreCutShort(archive)) {
      ReportFormatted(kReportError, __FILE__, __LINE__, id,
                      "The stored surface material '%s' is cut short; it keeps its values", GetName());
      return;
    }
    // Each value outside its range is reported and replaced; the others are taken.
    auto friction = [&](float value, float& field, const char* name) {
      // NaN fails the first test and infinity the second; both end as 0, like a negative value.
      if (value >= 0.0f && std::isfinite(value)) {
        field = value;
        return;
      }
      ReportFormatted(kReportError, __FILE__, __LINE__, id,
                      "The stored %s of the surface material '%s' is %g; it becomes 0", name, GetName(),
                      static_cast<double>(value));
      field = 0.0f;
    };
    friction(dynamicFriction, dynamicFriction_, kDynamicFrictionField);
    friction(staticFriction, staticFriction_, kStaticFrictionField);
    if (restitution >= 0.0f && restitution <= 1.0f) {
      restitution_ = restitution;
    } else {
      ReportFormatted(kReportError, __FILE__, __LINE__, id,
                      "The stored restitution of the surface material '%s' is %g; it is clamped to [0, 1]", GetName(),
                      static_cast<double>(restitution));
      restitution_ = std::isnan(restitution) ? 0.0f : ClampRestitution(restitution);
    }
    auto combine = [&](int32_t value, int32_t& field, const char* name) {
      // A valid mode goes in as it stands. Running it through ConvertCombineMode would turn a
      // stored minimum into multiply.
      if (IsStoredCombine(value)) {
        field = value;
        return;
      }
      ReportFormatted(kReportError, __FILE__, __LINE__, id,
                      "The stored %s of the surface material '%s' is %d, not a combine mode; it becomes average",
                      name, GetName(), value);
      field = 0;
    };
    combine(frictionCombine, frictionCombine_, kFrictionCombineField);
    combine(restitutionCombine, restitutionCombine_, kRestitutionCombineField);
  } else {
    (void)dynamicFriction;
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(SurfaceMaterial, kTypeName)
ENGINE_INSTANTIATE_TRANSFERS(SurfaceMaterial);

void SurfaceMaterial::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  // A repeated call, or one after the registry is finalized, leaves the registry as it is.
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdSurfaceMaterial) != nullptr) {
    return;
  }
  TypeRegistration registration =
      MakeTypeRegistration<SurfaceMaterial>(kClassIdSurfaceMaterial, kTypeName, &AssetObject::typeInfo, &typeInfo);
  // Data stored under the former field name is then read into the current one.
  registration.initializeClass = [] { RegisterFieldRename(kTypeName, kFormerRestitutionField, kRestitutionField); };
  registration.cleanupClass = [] {};
  RegisterType(registration);
}

SurfaceMaterial* FindSurfaceMaterial(GlobalObjectId id) {
  // Id 0 stands for no object and skips the lookup.
  Object* object = id != 0 ? FindRegisteredObjectById(id) : nullptr;
  // The type is checked before the cast, so an id that belongs to another kind of object gives
  // null.
  return object != nullptr && IsA(object, &SurfaceMaterial::typeInfo) ? static_cast<SurfaceMaterial*>(object) : nullptr;
}

// Returns a material that belongs to the owner, so the caller must go on with the result and not
// with the source. A shared source with owner id 0 asked for by owner 42 gives a new copy with
// owner id 42; passing that copy in again returns it unchanged. Null is returned only when the
// copy cannot be created.
SurfaceMaterial* MakeSurfaceMaterialInstance(SurfaceMaterial* source, const Object* owner) {
  const GlobalObjectId ownerId = owner != nullptr ? owner->GetObjectId() : 0;
  // With no owner the id is 0, so an unowned source is returned as it is.
  if (source != nullptr && source->GetOwnerId() == ownerId) return source;
  auto* copy = static_cast<SurfaceMaterial*>(
      CreateObjectOfType(&SurfaceMaterial::typeInfo, 0, kMemoryTagMaterialCopy, kCreateRegisterLocked));
  if (copy == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for a surface material of its own");
    return nullptr;
  }
  // The defaults go in first, because a copy without a source gets no other values.
  copy->ResetToDefaults();
  if (source != nullptr) {
    char name[512];
    // The result is cut to 511 characters, so a very long name can lose part or all of the suffix.
    std::snprintf(name, sizeof name, "%s%s", source->GetName(), kCopySuffix);
    copy->SetName(name);
    copy->CopyValuesFrom(*source);
  } else {
    copy->SetName(kDefaultCopyName);
  }
  copy->SetOwnerId(ownerId);
  // Comes last, so that the kit material is made from the copied values.
  copy->CompleteSetup(0);
  return copy;
}

namespace {

// Gathers the objects into a list first and visits them afterwards, so the visitor does not run in
// the middle of the collection.
template <class Visit>
void ForEachSurfaceMaterial(Visit visit) {
  // No living object of the class or its subclasses means there is nothing to collect.
  if (SurfaceMaterial::typeInfo.subtreeCount == 0) return;
  DynamicArray<Object*> materials;
  materials.tag = kMemoryTagPhysics;
  CollectObjectsOfClass(&SurfaceMaterial::typeInfo, materials, 0);
  for (Object* object : materials) visit(*static_cast<SurfaceMaterial*>(object));
  materials.FreeStorage();
}

}  // namespace

// The fields keep their values, which is what lets the materials be rebuilt later.
void ReleaseAllSurfaceMaterialKitObjects() {
  ForEachSurfaceMaterial([](SurfaceMaterial& material) { material.ReleaseKitMaterial(); });
}

void RecreateAllSurfaceMaterialKitObjects() {
  // CompleteSetup creates a kit material only where there is none, so a material that was not
  // released just has its values applied again. The system default also refreshes the kit's
  // default material on the way.
  ForEachSurfaceMaterial([](SurfaceMaterial& material) { material.CompleteSetup(0); });
}
