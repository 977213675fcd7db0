/*
 * Gathers the proxies that need a new overlap search and turns them into a sorted list of
 * candidate pairs. Creating, touching or moving a proxy out of its fat box puts its id in the move
 * buffer; CollectPairs then queries the tree around each buffered id and empties the buffer. While
 * an id is buffered, its slot holds its position in that buffer, and otherwise the slot is -1.
 */
#include "physics2d/engine/broad_phase.h"

#include <algorithm>

namespace {

constexpr int32_t kInitialBufferCapacity = 16;

// Copies raw bytes, so T must be trivially copyable. The old block is freed, so the caller must
// replace its pointer with the result; a capacity of zero would never grow.
template <typename T>
T* GrowBuffer(T* buffer, int32_t* capacity, int32_t count) {
  T* grown = static_cast<T*>(EngineAllocate(sizeof(T) * static_cast<size_t>(*capacity) * 2));
  std::memcpy(static_cast<void*>(grown), buffer, sizeof(T) * static_cast<size_t>(count));
  EngineFree(buffer);
  *capacity *= 2;
  return grown;
}

}  // namespace

BroadPhase2D::BroadPhase2D()
    : proxyCount_(0),
      moveBuffer_(static_cast<int32_t*>(EngineAllocate(sizeof(int32_t) * kInitialBufferCapacity))),
      moveCapacity_(kInitialBufferCapacity),
      moveCount_(0),
      moveSlots_(nullptr),
      moveSlotCapacity_(0),
      pairBuffer_(static_cast<BroadPhasePair2D*>(EngineAllocate(sizeof(BroadPhasePair2D) * kInitialBufferCapacity))),
      pairCapacity_(kInitialBufferCapacity),
      pairCount_(0),
      queryProxy_(kNullNode2D) {}

BroadPhase2D::~BroadPhase2D() {
  EngineFree(moveBuffer_);
  if (moveSlots_ != nullptr) EngineFree(moveSlots_);
  EngineFree(pairBuffer_);
}

int32_t BroadPhase2D::CreateProxy(const Bounds2D& box, void* userData) {
  const int32_t proxy = tree_.CreateProxy(box, userData);
  ++proxyCount_;
  BufferMove(proxy);
  return proxy;
}

void BroadPhase2D::DestroyProxy(int32_t proxy) {
  // The entry becomes a hole instead of being removed, because shifting the others would make
  // their slots wrong. Clearing the slot lets a later proxy with the same id be buffered again.
  if (proxy >= 0 && proxy < moveSlotCapacity_ && moveSlots_[proxy] >= 0) {
    moveBuffer_[moveSlots_[proxy]] = kNullNode2D;
    moveSlots_[proxy] = -1;
  }
  --proxyCount_;
  tree_.DestroyProxy(proxy);
}

void BroadPhase2D::MoveProxy(int32_t proxy, const Bounds2D& box, const Float2& displacement) {
  if (tree_.MoveProxy(proxy, box, displacement)) BufferMove(proxy);
}

void BroadPhase2D::TouchProxy(int32_t proxy) { BufferMove(proxy); }

void BroadPhase2D::BufferMove(int32_t proxy) {
  if (proxy >= moveSlotCapacity_) {
    // Doubles until the id is a valid index: for proxy 40, 16 becomes 32, then 64.
    int32_t capacity = moveSlotCapacity_ > 0 ? moveSlotCapacity_ : kInitialBufferCapacity;
    while (capacity <= proxy) capacity *= 2;
    auto* grown = static_cast<int32_t*>(EngineAllocate(sizeof(int32_t) * static_cast<size_t>(capacity)));
    if (moveSlotCapacity_ > 0) std::memcpy(grown, moveSlots_, sizeof(int32_t) * static_cast<size_t>(moveSlotCapacity_));
    for (int32_t i = moveSlotCapacity_; i < capacity; ++i) grown[i] = -1;
    if (moveSlots_ != nullptr) EngineFree(moveSlots_);
    moveSlots_ = grown;
    moveSlotCapacity_ = capacity;
  }
  if (moveSlots_[proxy] >= 0) return;
  if (moveCount_ == moveCapacity_) moveBuffer_ = GrowBuffer(moveBuffer_, &moveCapacity_, moveCount_);
  moveSlots_[proxy] = moveCount_;
  moveBuffer_[moveCount_++] = proxy;
}

bool BroadPhase2D::AddQueryPair(int32_t proxy) {
  if (proxy == queryProxy_) return true;
  if (pairCount_ == pairCapacity_) pairBuffer_ = GrowBuffer(pairBuffer_, &pairCapacity_, pairCount_);
  // Smaller id first: when 3 and 7 have both moved, the two queries each yield (3, 7), and sorting
  // puts the duplicates side by side for UpdatePairs to skip.
  pairBuffer_[pairCount_++] = {std::min(proxy, queryProxy_), std::max(proxy, queryProxy_)};
  return true;
}

void BroadPhase2D::CollectPairs() {
  pairCount_ = 0;
  for (int32_t i = 0; i < moveCount_; ++i) {
    queryProxy_ = moveBuffer_[i];
    if (queryProxy_ == kNullNode2D) continue;
    moveSlots_[queryProxy_] = -1;
    tree_.Query([this](int32_t proxy) { return AddQueryPair(proxy); }, tree_.GetFatBox(queryProxy_));
  }
  moveCount_ = 0;
  std::sort(pairBuffer_, pairBuffer_ + pairCount_,
            [](const BroadPhasePair2D& a, const BroadPhasePair2D& b) { return ProxyPairLess(a, b); });
}
