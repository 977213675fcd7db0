/*
 * Each contact sits in three intrusive lists at once: the manager's own and the link lists of its
 * two bodies. The broad phase hands new pairs through AddPair to OnNewPair, which rejects them or
 * creates and links a contact. UpdateContacts later walks the manager's list and skips, refreshes
 * or destroys each entry. The duplicate check reads the body lists, so a contact must be in both
 * of them or in neither.
 */
#include "physics2d/engine/contact_manager.h"

namespace {

// What a contact manager holds until the world's owner installs its own.
class SilentContactCallbacks2D final : public ContactCallbacks2D {
 public:
  void OnContactBegin(Contact2D*) override {}
  void OnContactEnd(Contact2D*) override {}
  void OnBeforeSolve(Contact2D*, const ContactGeometry2D&) override {}
  void OnAfterSolve(Contact2D*, const ContactImpulses2D&) override {}
};

// Both are stateless, so every manager may share them.
DefaultCollisionFilter2D gDefaultCollisionFilter;
SilentContactCallbacks2D gSilentContactCallbacks;

// A static body does not count as active even when awake, so a contact is refreshed only if at
// least one of its bodies is awake and not static.
bool IsActiveBody(const Body2DCore* body) { return body->IsAwake() && body->bodyType != kBodyStatic; }

void PushContactLink(ContactLink2D* link, Body2DCore* body) {
  link->prev = nullptr;
  link->next = body->contactLinks;
  if (body->contactLinks != nullptr) body->contactLinks->prev = link;
  body->contactLinks = link;
}

bool LinkNamesPair(const ContactLink2D* link, const Body2DCore* other, const BodyShape2D* shapeA, int32_t childA,
                   const BodyShape2D* shapeB, int32_t childB) {
  if (link->other != other) return false;
  const Contact2D* c = link->contact;
  // Both orders are compared because the registry may have swapped the shapes when it made the
  // contact.
  return (c->shapeA == shapeA && c->childA == childA && c->shapeB == shapeB && c->childB == childB) ||
         (c->shapeA == shapeB && c->childA == childB && c->shapeB == shapeA && c->childB == childA);
}

// Whether the two shapes' children already have a contact. Such a contact is in both bodies'
// lists, so the two lists are walked side by side and the walk ends with the shorter one: a body
// touching thousands of others (a large area on the static body, say) costs no more than its
// partner's few contacts.
bool PairHasContact(const Body2DCore* bodyA, const BodyShape2D* shapeA, int32_t childA, const Body2DCore* bodyB,
                    const BodyShape2D* shapeB, int32_t childB) {
  const ContactLink2D* linkA = bodyA->contactLinks;
  const ContactLink2D* linkB = bodyB->contactLinks;
  while (linkA != nullptr && linkB != nullptr) {
    if (LinkNamesPair(linkA, bodyB, shapeA, childA, shapeB, childB)) return true;
    if (LinkNamesPair(linkB, bodyA, shapeA, childA, shapeB, childB)) return true;
    linkA = linkA->next;
    linkB = linkB->next;
  }
  return false;
}

void UnlinkContactLink(ContactLink2D* link, Body2DCore* body) {
  if (link->prev != nullptr) link->prev->next = link->next;
  if (link->next != nullptr) link->next->prev = link->prev;
  // The head has no predecessor to patch, so the body's own pointer has to move on instead.
  if (link == body->contactLinks) body->contactLinks = link->next;
}

}  // namespace

ContactManager2D::ContactManager2D()
    : contactList(nullptr),
      contactCount(0),
      filter(&gDefaultCollisionFilter),
      callbacks(&gSilentContactCallbacks),
      blockPool(nullptr),
      suppressNewPairs(0) {}

void ContactManager2D::GatherNewPairs() { broadPhase.UpdatePairs(this); }

void ContactManager2D::DiscardMoves() {
  // UpdatePairs still runs in full and calls back into OnNewPair, which returns at once while this
  // flag is set. The flag must be cleared afterwards, or later pairs would be dropped as well.
  suppressNewPairs = 1;
  broadPhase.UpdatePairs(this);
  suppressNewPairs = 0;
}

void ContactManager2D::OnNewPair(BodyShapeProxy2D* proxyA, BodyShapeProxy2D* proxyB) {
  if (suppressNewPairs) return;
  BodyShape2D* shapeA = proxyA->bodyShape;
  BodyShape2D* shapeB = proxyB->bodyShape;
  const int32_t childA = proxyA->childIndex;
  const int32_t childB = proxyB->childIndex;
  Body2DCore* bodyA = shapeA->body;
  Body2DCore* bodyB = shapeB->body;
  if (bodyA == bodyB) return;
  // This test comes before the filter, so the filter is not asked about a pair that already has
  // its contact.
  if (PairHasContact(bodyA, shapeA, childA, bodyB, shapeB, childB)) return;
  if (!bodyB->CanCollideWith(bodyA)) return;
  if (filter != nullptr && !filter->ShouldPairCollide(shapeA, shapeB)) return;
  Contact2D* contact = CreateContactForPair(shapeA, childA, shapeB, childB, blockPool);
  if (contact == nullptr) return;
  // The shapes may come back swapped, so shapes and bodies are read again; with the old values
  // linkA could end up in the list of body B.
  shapeA = contact->shapeA;
  shapeB = contact->shapeB;
  bodyA = shapeA->body;
  bodyB = shapeB->body;
  contact->contactFlags |= kContactFromPair;
  contact->prevContact = nullptr;
  contact->nextContact = contactList;
  if (contactList != nullptr) contactList->prevContact = contact;
  contactList = contact;
  contact->linkA.contact = contact;
  contact->linkA.other = bodyB;
  PushContactLink(&contact->linkA, bodyA);
  contact->linkB.contact = contact;
  contact->linkB.other = bodyA;
  PushContactLink(&contact->linkB, bodyB);
  // A trigger normally leaves sleeping bodies alone. The exception is a trigger on a static body,
  // where both bodies are woken as for a solid pair.
  const bool staticTrigger = (shapeA->trigger && bodyA->bodyType == kBodyStatic) ||
                             (shapeB->trigger && bodyB->bodyType == kBodyStatic);
  if ((!shapeA->trigger && !shapeB->trigger) || staticTrigger) {
    bodyA->Wake();
    bodyB->Wake();
  }
  ++contactCount;
}

void ContactManager2D::DestroyContact(Contact2D* contact) {
  // The end callback runs first, while the contact is still linked and its shapes can be read. A
  // contact that was not touching ends silently.
  if (callbacks != nullptr && contact->IsTouching()) callbacks->OnContactEnd(contact);
  if (contact->prevContact != nullptr) contact->prevContact->nextContact = contact->nextContact;
  if (contact->nextContact != nullptr) contact->nextContact->prevContact = contact->prevContact;
  if (contact == contactList) contactList = contact->nextContact;
  UnlinkContactLink(&contact->linkA, contact->shapeA->body);
  UnlinkContactLink(&contact->linkB, contact->shapeB->body);
  DestroyContactRecord(contact, blockPool);
  --contactCount;
}

void ContactManager2D::UpdateContacts() {
  Contact2D* contact = contactList;
  while (contact != nullptr) {
    // The successor is read up front because DestroyContact may release this record before the
    // loop moves on.
    Contact2D* next = contact->nextContact;
    BodyShape2D* shapeA = contact->shapeA;
    BodyShape2D* shapeB = contact->shapeB;
    Body2DCore* bodyA = shapeA->body;
    Body2DCore* bodyB = shapeB->body;
    // Refiltering comes before the activity test, so a pair that may no longer collide goes even
    // when both bodies sleep. The flag is cleared only on survival, so one request asks the filter
    // once.
    if (contact->contactFlags & kContactRefilter) {
      if (!bodyB->CanCollideWith(bodyA) || (filter != nullptr && !filter->ShouldPairCollide(shapeA, shapeB))) {
        DestroyContact(contact);
        contact = next;
        continue;
      }
      contact->contactFlags &= ~static_cast<uint32_t>(kContactRefilter);
    }
    // A skipped contact keeps its manifold and touching state, and its boxes are not tested for
    // overlap.
    if (!IsActiveBody(bodyA) && !IsActiveBody(bodyB)) {
      contact = next;
      continue;
    }
    const int32_t proxyA = shapeA->proxies[contact->childA].proxyId;
    const int32_t proxyB = shapeB->proxies[contact->childB].proxyId;
    if (!broadPhase.TestOverlap(proxyA, proxyB)) {
      DestroyContact(contact);
    } else {
      contact->Refresh(callbacks);
    }
    contact = next;
  }
}
