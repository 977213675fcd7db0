// The effect tests' fixture: the fixed-step fixture with effect areas (a box collider handing its
// contacts to an effect component) and the records' helpers.
#pragma once

#include "physics2d/effects/contact_effect_component_2d.h"
#include "physics2d/engine/contact.h"
#include "physics2d/tests/module/fixed_step_2d_test_support.h"

class Effects2DTest : public FixedStep2DTest {
 protected:
  // A box of the given size at the position on the static body, marked for effects (and as a
  // trigger when asked), with an effect component of the class.
  template <class T>
  T* NewEffectArea(ClassId classId, const Float3& position, const Float2& size, bool trigger,
                   BoxCollision2D** colliderOut = nullptr) {
    Entity* entity = NewEntity(true);
    GetTransformOfEntity(entity)->SetWorldPosition(position);
    BoxCollision2D* box = AddBox(entity);
    box->size = size;
    box->SetEffectorFlag(true);
    box->triggerFlag = trigger ? 1 : 0;
    box->RebuildShapes(false, nullptr);
    if (colliderOut != nullptr) *colliderOut = box;
    return static_cast<T*>(AddNewComponentOfClass(entity, classId));
  }
  static Body2DCore& EngineOf(RigidBodyComponent2D* body) { return *body->GetEngineBody(); }
  void Steps(int count) {
    for (int i = 0; i < count; ++i) Step();
  }
};
