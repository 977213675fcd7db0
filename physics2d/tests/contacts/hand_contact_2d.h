// An engine contact between two body shapes that a test or benchmark begins, updates and ends by
// hand through the tracker's callbacks (touching and enabled from the start, no manifold).
#pragma once

#include "physics2d/engine/contact.h"

class HandContact2D : public Contact2D {
 public:
  HandContact2D(BodyShape2D* a, BodyShape2D* b) : Contact2D(a, 0, b, 0) {
    contactFlags = kContactTouching | kContactEnabled;
    geometry = ContactGeometry2D{};
  }
  void BuildManifold(ContactGeometry2D*, const Transform2D&, const Transform2D&) override {}
};
