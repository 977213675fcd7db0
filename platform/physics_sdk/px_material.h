// A surface material: static and dynamic friction, restitution and their combine modes. The
// physics object keeps every material it made; the first is the scene's default.
#pragma once

#include <cstdint>

namespace PxCombineMode {
constexpr int32_t eAVERAGE = 0;
constexpr int32_t eMIN = 1;
constexpr int32_t eMULTIPLY = 2;
constexpr int32_t eMAX = 3;
}  // namespace PxCombineMode

class PxPhysics;

class PxMaterial {
 public:
  PxMaterial(PxPhysics* owner, float staticFriction, float dynamicFriction, float restitution)
      : owner_(owner), staticFriction_(staticFriction), dynamicFriction_(dynamicFriction), restitution_(restitution) {}
  void setStaticFriction(float value) { staticFriction_ = value; }
  float getStaticFriction() const { return staticFriction_; }
  void setDynamicFriction(float value) { dynamicFriction_ = value; }
  float getDynamicFriction() const { return dynamicFriction_; }
  void setRestitution(float value) { restitution_ = value; }
  float getRestitution() const { return restitution_; }
  void setFrictionCombineMode(int32_t mode) { frictionCombine_ = mode; }
  int32_t getFrictionCombineMode() const { return frictionCombine_; }
  void setRestitutionCombineMode(int32_t mode) { restitutionCombine_ = mode; }
  int32_t getRestitutionCombineMode() const { return restitutionCombine_; }
  // Leaves the physics object's list and frees the material.
  void release();

 private:
  PxPhysics* owner_;
  float staticFriction_;
  float dynamicFriction_;
  float restitution_;
  int32_t frictionCombine_ = PxCombineMode::eAVERAGE;
  int32_t restitutionCombine_ = PxCombineMode::eAVERAGE;
};
