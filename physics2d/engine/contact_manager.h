// The contact manager of a world: it owns the broad phase and the list of live contacts, turns new
// overlapping proxy pairs into contacts, updates every contact once per step and destroys those
// whose fat boxes no longer overlap or whose pair is filtered out.
#pragma once

#include <cstdint>

#include "physics2d/engine/broad_phase.h"
#include "physics2d/engine/contact.h"

class ContactManager2D {
 public:
  ContactManager2D();
  ContactManager2D(const ContactManager2D&) = delete;
  ContactManager2D& operator=(const ContactManager2D&) = delete;

  void GatherNewPairs();
  // Consumes the queued moves of the broad phase without creating contacts.
  void DiscardMoves();
  void OnNewPair(BodyShapeProxy2D* proxyA, BodyShapeProxy2D* proxyB);
  void DestroyContact(Contact2D* contact);
  void UpdateContacts();

  // The pair sink of BroadPhase2D::UpdatePairs.
  void AddPair(void* userDataA, void* userDataB) {
    OnNewPair(static_cast<BodyShapeProxy2D*>(userDataA), static_cast<BodyShapeProxy2D*>(userDataB));
  }

  BroadPhase2D broadPhase;
  Contact2D* contactList;
  int32_t contactCount;
  CollisionFilter2D* filter;
  ContactCallbacks2D* callbacks;
  BlockPool2D* blockPool;
  uint8_t suppressNewPairs;
};
