// BroadPhase2D: candidate pairs of proxies whose fat boxes overlap. Only proxies created, moved out
// of their fat box or touched since the last update are queried; the pairs are sorted by
// (proxy A, proxy B) and each is handed to the receiver once, an order later steps depend on.
#pragma once

#include <cstdint>

#include "physics2d/engine/bounds_tree.h"

struct BroadPhasePair2D {
  int32_t proxyA;
  int32_t proxyB;
};

// Orders pairs by the first proxy id, then by the second.
// Inline: the pair update's sort calls it for every comparison.
inline bool ProxyPairLess(const BroadPhasePair2D& a, const BroadPhasePair2D& b) {
  return a.proxyA < b.proxyA || (a.proxyA == b.proxyA && a.proxyB < b.proxyB);
}

class BroadPhase2D {
 public:
  BroadPhase2D();
  ~BroadPhase2D();
  BroadPhase2D(const BroadPhase2D&) = delete;
  BroadPhase2D& operator=(const BroadPhase2D&) = delete;

  int32_t CreateProxy(const Bounds2D& box, void* userData);
  void DestroyProxy(int32_t proxy);
  void MoveProxy(int32_t proxy, const Bounds2D& box, const Float2& displacement);
  void TouchProxy(int32_t proxy);

  // receiver->AddPair(userDataA, userDataB) once per overlapping pair around the moved proxies.
  template <typename Receiver>
  void UpdatePairs(Receiver* receiver);

  void* GetUserData(int32_t proxy) const { return tree_.GetUserData(proxy); }
  const Bounds2D& GetFatBox(int32_t proxy) const { return tree_.GetFatBox(proxy); }
  bool TestOverlap(int32_t proxyA, int32_t proxyB) const {
    return BoundsOverlap2D(tree_.GetFatBox(proxyA), tree_.GetFatBox(proxyB));
  }
  int32_t ProxyCount() const { return proxyCount_; }
  int32_t MoveCount() const { return moveCount_; }
  const BoundsTree2D& Tree() const { return tree_; }

  // The world's queries walk the same tree.
  template <typename Callback>
  void Query(Callback&& callback, const Bounds2D& box) const {
    tree_.Query(callback, box);
  }
  template <typename Callback>
  void CastRay(Callback&& callback, const RayInput2D& input) const {
    tree_.CastRay(callback, input);
  }

 private:
  void BufferMove(int32_t proxy);
  // Steps 1 to 4 of the update: collects and sorts the pairs around the moved proxies.
  void CollectPairs();
  bool AddQueryPair(int32_t proxy);

  BoundsTree2D tree_;
  int32_t proxyCount_;
  int32_t* moveBuffer_;
  int32_t moveCapacity_;
  int32_t moveCount_;
  // Per proxy id: its entry in the move buffer, or -1. A proxy is buffered once per update (its
  // query finds the same pairs), and destroying it clears its entry without a search, so that many
  // shapes removed and added between two updates cost no more than the first time.
  int32_t* moveSlots_;
  int32_t moveSlotCapacity_;
  BroadPhasePair2D* pairBuffer_;
  int32_t pairCapacity_;
  int32_t pairCount_;
  int32_t queryProxy_;
};

template <typename Receiver>
void BroadPhase2D::UpdatePairs(Receiver* receiver) {
  CollectPairs();
  for (int32_t i = 0; i < pairCount_;) {
    const BroadPhasePair2D pair = pairBuffer_[i];
    receiver->AddPair(tree_.GetUserData(pair.proxyA), tree_.GetUserData(pair.proxyB));
    ++i;
    while (i < pairCount_ && pairBuffer_[i].proxyA == pair.proxyA && pairBuffer_[i].proxyB == pair.proxyB) ++i;
  }
}
