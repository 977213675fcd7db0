/*
 * Creates the single physics object and keeps the list of materials it has made; the extension
 * switch and the making of the cooking object are here too. gPhysics allows one object at a time:
 * PxCreatePhysics fills it and release empties it. A material and its owner point at each other,
 * so a material leaves the list before it is deleted, and destroying the physics object releases
 * the materials that remain.
 */
#include "platform/physics_sdk/px_physics.h"

#include <cstring>

#include "platform/physics_sdk/px_foundation.h"
#include "platform/physics_sdk/px_joint.h"

namespace {

PxPhysics* gPhysics = nullptr;
bool gExtensions = false;

}  // namespace

PxPhysics* PxCreatePhysics(uint32_t version, PxFoundation& foundation, const PxTolerancesScale& scale, bool, void*) {
  if (version != PX_PHYSICS_VERSION) {
    foundation.error(PxErrorCode::eINVALID_PARAMETER, __FILE__, __LINE__, "the physics object was asked for version %x",
                     version);
    return nullptr;
  }
  if (gPhysics != nullptr) {
    foundation.error(PxErrorCode::eINVALID_OPERATION, __FILE__, __LINE__, "a physics object exists already");
    return nullptr;
  }
  gPhysics = PxNewObject<PxPhysics>(scale);
  if (gPhysics == nullptr) foundation.error(PxErrorCode::eOUT_OF_MEMORY, __FILE__, __LINE__, "no memory for physics");
  return gPhysics;
}

PxPhysics::~PxPhysics() {
  // Each material's release calls back into removeMaterial, which lowers materialCount_ and so
  // ends the loop below; going from the back leaves nothing to shift.
  PxReleaseAllJoints();
  while (materialCount_ > 0) materials_[materialCount_ - 1]->release();
  PxDeallocate(materials_);
}

void PxPhysics::release() {
  // Emptying the slot is what lets PxCreatePhysics succeed again.
  if (gPhysics == this) gPhysics = nullptr;
  PxDeleteObject(this);
}

PxScene* PxPhysics::createScene(const PxSceneDesc& description) { return PxScene::Create(this, description); }

PxMaterial* PxPhysics::createMaterial(float staticFriction, float dynamicFriction, float restitution) {
  if (materialCount_ == materialCapacity_) {
    // Capacity runs 4, 8, 16. The old list is given up only once the larger one exists, so a
    // failed allocation leaves it intact.
    const uint32_t capacity = materialCapacity_ == 0 ? 4 : materialCapacity_ * 2;
    auto** grown = static_cast<PxMaterial**>(PxAllocate(capacity * sizeof(PxMaterial*), "material list"));
    if (grown == nullptr) {
      PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for the material list");
      return nullptr;
    }
    // On the first growth materials_ is null, which memcpy must not be given even for 0 bytes.
    if (materialCount_ != 0) std::memcpy(grown, materials_, materialCount_ * sizeof(PxMaterial*));
    PxDeallocate(materials_);
    materials_ = grown;
    materialCapacity_ = capacity;
  }
  PxMaterial* material = PxNewObject<PxMaterial>(this, staticFriction, dynamicFriction, restitution);
  if (material == nullptr) {
    PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for a material");
    return nullptr;
  }
  materials_[materialCount_++] = material;
  return material;
}

uint32_t PxPhysics::getMaterials(PxMaterial** buffer, uint32_t bufferSize, uint32_t startIndex) const {
  uint32_t written = 0;
  for (uint32_t i = startIndex; i < materialCount_ && written < bufferSize; ++i) buffer[written++] = materials_[i];
  return written;
}

void PxPhysics::removeMaterial(PxMaterial* material) {
  for (uint32_t i = 0; i < materialCount_; ++i) {
    if (materials_[i] != material) continue;
    // Shifting instead of swapping keeps the order of creation, on which the default material (the
    // first) depends. Taking index 1 out of 4 moves 2 pointers.
    std::memmove(materials_ + i, materials_ + i + 1, (materialCount_ - i - 1) * sizeof(PxMaterial*));
    --materialCount_;
    return;
  }
}

void PxMaterial::release() {
  if (owner_ != nullptr) owner_->removeMaterial(this);
  PxDeleteObject(this);
}

void PxRegisterHeightFields(PxPhysics& physics) { physics.registerHeightFields(); }

bool PxInitExtensions(PxPhysics&) {
  gExtensions = true;
  return true;
}

void PxCloseExtensions() { gExtensions = false; }

// A length scale of 100 gives a skin width of 2.5 and an area epsilon of 600, as area goes with
// the square of length.
PxCookingParams::PxCookingParams(const PxTolerancesScale& scale)
    : skinWidth(0.025f * scale.length), areaTestEpsilon(0.06f * scale.length * scale.length) {}

PxCooking* PxCreateCooking(uint32_t version, PxFoundation& foundation, const PxCookingParams& params) {
  if (version != PX_PHYSICS_VERSION) {
    foundation.error(PxErrorCode::eINVALID_PARAMETER, __FILE__, __LINE__, "cooking was asked for version %x", version);
    return nullptr;
  }
  PxCooking* cooking = PxNewObject<PxCooking>(params);
  if (cooking == nullptr) foundation.error(PxErrorCode::eOUT_OF_MEMORY, __FILE__, __LINE__, "no memory for cooking");
  return cooking;
}

void PxCooking::release() { PxDeleteObject(this); }
