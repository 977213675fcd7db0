/*
 * Runs one path search at a time, spread over updates, and can copy the finished search's node
 * tree into a snapshot. A non-zero Handle marks the slot as taken, and Status 0 on a taken slot
 * means the search has not begun. Request fills the slot, Update begins, continues and finishes
 * the search, and TakeResult hands the path over and frees the slot. Snapshots are read from the
 * query's node pool, so Capture has to run before another search reuses it.
 */
#include "navigation/crowd/path_request_queue.h"

#include <cstring>

#include "navigation/core/navigation_memory.h"

SearchTreeHolder* SearchTreeSnapshot::CreateHolder() {
  auto* holder = static_cast<SearchTreeHolder*>(NavigationAllocate(sizeof(SearchTreeHolder)));
  if (holder != nullptr) holder->Record = nullptr;
  return holder;
}

// Frees the record but not the holder. The holder embedded in the request slot needs exactly this,
// as it was not allocated on its own.
void SearchTreeSnapshot::Clear(SearchTreeHolder* holder) {
  if (holder == nullptr || holder->Record == nullptr) return;
  NavigationFree(holder->Record->Parents);
  NavigationFree(holder->Record->Positions);
  NavigationFree(holder->Record);
  holder->Record = nullptr;
}

void SearchTreeSnapshot::DestroyHolder(SearchTreeHolder* holder) {
  if (holder == nullptr) return;
  Clear(holder);
  NavigationFree(holder);
}

void SearchTreeSnapshot::SetAgent(SearchTreeHolder* holder, int32_t agentIndex) {
  if (holder != nullptr && holder->Record != nullptr) holder->Record->AgentIndex = agentIndex;
}

namespace {

SearchTreeSnapshot* NewRecord() {
  auto* record = static_cast<SearchTreeSnapshot*>(NavigationAllocate(sizeof(SearchTreeSnapshot)));
  if (record != nullptr) {
    std::memset(record, 0, sizeof(*record));
    record->AgentIndex = -1;
  }
  return record;
}

// On false one of the two arrays may still have been allocated, so the record must already hang on
// a holder that the caller then clears.
bool AllocateNodes(SearchTreeSnapshot& record, int32_t count) {
  record.Parents = static_cast<int32_t*>(NavigationAllocate(sizeof(int32_t) * static_cast<size_t>(count)));
  record.Positions = static_cast<float*>(NavigationAllocate(sizeof(float) * 3 * static_cast<size_t>(count)));
  record.NodeCount = count;
  return record.Parents != nullptr && record.Positions != nullptr;
}

}  // namespace

// The target is cleared first, so source must be a different holder. An empty source counts as
// success and leaves the target empty. AgentIndex is not copied: it stays -1 until SetAgent is
// called on the target.
bool SearchTreeSnapshot::CopyFrom(SearchTreeHolder* holder, const SearchTreeHolder* source) {
  Clear(holder);
  if (source == nullptr || source->Record == nullptr) return true;
  const SearchTreeSnapshot& from = *source->Record;
  SearchTreeSnapshot* record = NewRecord();
  if (record == nullptr) return false;
  holder->Record = record;
  record->StartPolygon = from.StartPolygon;
  record->EndPolygon = from.EndPolygon;
  std::memcpy(record->StartPosition, from.StartPosition, sizeof(record->StartPosition));
  std::memcpy(record->EndPosition, from.EndPosition, sizeof(record->EndPosition));
  if (from.NodeCount > 0) {
    if (!AllocateNodes(*record, from.NodeCount)) {
      Clear(holder);
      return false;
    }
    std::memcpy(record->Parents, from.Parents, sizeof(int32_t) * static_cast<size_t>(from.NodeCount));
    std::memcpy(record->Positions, from.Positions, sizeof(float) * 3 * static_cast<size_t>(from.NodeCount));
  }
  return true;
}

bool SearchTreeSnapshot::Capture(SearchTreeHolder* holder, NavigationPolygonRef startPolygon,
                                 NavigationPolygonRef endPolygon, const float* startPosition,
                                 const float* endPosition, const NavigationQuery& query) {
  if (holder == nullptr) return false;
  // Read before Clear frees the old record, so that a new capture stays assigned to the same
  // agent.
  const int32_t agent = holder->Record != nullptr ? holder->Record->AgentIndex : -1;
  Clear(holder);
  SearchTreeSnapshot* record = NewRecord();
  if (record == nullptr) return false;
  holder->Record = record;
  record->AgentIndex = agent;
  record->StartPolygon = startPolygon;
  record->EndPolygon = endPolygon;
  std::memcpy(record->StartPosition, startPosition, sizeof(record->StartPosition));
  std::memcpy(record->EndPosition, endPosition, sizeof(record->EndPosition));
  const SearchNodePool& pool = query.NodePool;
  if (pool.Count <= 0) return true;
  if (!AllocateNodes(*record, pool.Count)) {
    Clear(holder);
    SearchTreeSnapshot* empty = NewRecord();
    holder->Record = empty;
    if (empty != nullptr) empty->AgentIndex = agent;
    return false;
  }
  // Walk order: bucket by bucket, each chain in order. walkIndex maps a pool index to its place.
  int32_t* walkIndex = static_cast<int32_t*>(NavigationAllocateTemporary(sizeof(int32_t) * pool.Count));
  if (walkIndex == nullptr) {
    Clear(holder);
    return false;
  }
  int32_t n = 0;
  for (int32_t b = 0; b < pool.BucketCount; ++b)
    for (uint16_t i = pool.First[b]; i != kSearchNodeNone && n < pool.Count; i = pool.Next[i]) {
      walkIndex[i] = n;
      std::memcpy(record->Positions + n * 3, pool.Nodes[i].Position, sizeof(float) * 3);
      ++n;
    }
  // Parents need a second pass because a parent can come later in the walk than its child. If pool
  // node 2 is walked first and node 0 second, node 2 with Parent() 1 gets walkIndex[0], which is 1
  // and was unknown when node 2 was first visited.
  n = 0;
  for (int32_t b = 0; b < pool.BucketCount; ++b)
    for (uint16_t i = pool.First[b]; i != kSearchNodeNone && n < pool.Count; i = pool.Next[i]) {
      // Parent() counts from 1 with 0 for none, hence the minus one; a root is stored as -1.
      const uint32_t parent = pool.Nodes[i].Parent();
      record->Parents[n++] = parent != 0 ? walkIndex[parent - 1] : -1;
    }
  record->NodeCount = n;
  NavigationFreeTemporary(walkIndex);
  return true;
}

PathRequestQueue::PathRequestQueue() : nextHandle_(1), growthStep_(0), slotVisits_(0), query_(nullptr) {
  std::memset(&slot_, 0, sizeof(slot_));
  for (float& cost : slot_.Filter.AreaCost) cost = 1.0f;
  slot_.Filter.IncludeMask = 0xFFFFFFFFu;
}

PathRequestQueue::~PathRequestQueue() { Release(); }

// The pointers are nulled so that Release can run again, from Initialise or the destructor. Handle
// and Status stay, and a request still unfinished then fails in the next Update because query_ is
// null.
void PathRequestQueue::Release() {
  NavigationQuery::Delete(query_);
  query_ = nullptr;
  NavigationFree(slot_.Result);
  slot_.Result = nullptr;
  slot_.ResultCount = 0;
  slot_.ResultCapacity = 0;
  SearchTreeSnapshot::Clear(&slot_.Snapshot);
}

bool PathRequestQueue::Initialise(int32_t growthStep, int32_t nodeCount, const NavigationMesh* mesh) {
  Release();
  query_ = NavigationQuery::Create(mesh, nodeCount);
  if (query_ == nullptr) return false;
  growthStep_ = growthStep;
  slot_.Handle = 0;
  slot_.Status = 0;
  slot_.Result =
      static_cast<NavigationPolygonRef*>(NavigationAllocate(sizeof(NavigationPolygonRef) * static_cast<size_t>(growthStep)));
  if (slot_.Result == nullptr) return false;
  slot_.ResultCapacity = growthStep;
  slotVisits_ = 0;
  return true;
}

int32_t PathRequestQueue::Request(NavigationPolygonRef startPolygon, NavigationPolygonRef endPolygon,
                                  const float* startPosition, const float* endPosition, const PolygonFilter& filter,
                                  uint8_t capture) {
  if (slot_.Handle != 0) return 0;
  // Handles past 2147483647 come out negative, so a caller should test for 0 and not for a
  // positive value. The sequence skips 0 on wrap because 0 marks a free slot.
  slot_.Handle = static_cast<int32_t>(nextHandle_);
  ++nextHandle_;
  if (nextHandle_ == 0) nextHandle_ = 1;
  std::memcpy(slot_.StartPosition, startPosition, sizeof(slot_.StartPosition));
  std::memcpy(slot_.EndPosition, endPosition, sizeof(slot_.EndPosition));
  slot_.StartPolygon = startPolygon;
  slot_.EndPolygon = endPolygon;
  slot_.Status = 0;
  slot_.ResultCount = 0;
  // The search is given the address of this copy, so the caller's filter need not outlive the
  // call.
  slot_.Filter = filter;
  slot_.KeepAlive = 0;
  slot_.Capture = capture;
  SearchTreeSnapshot::Clear(&slot_.Snapshot);
  return slot_.Handle;
}

void PathRequestQueue::Update(int32_t budget, int32_t* outIterations) {
  const int32_t given = budget;
  if (outIterations != nullptr) *outIterations = 0;
  if (slot_.Handle == 0) {
    ++slotVisits_;
    return;
  }
  if (NavigationSucceeded(slot_.Status) || NavigationFailed(slot_.Status)) {
    // Counts the updates after the one that finished the search. The result can still be taken
    // after the first and second; the third makes KeepAlive 3 and frees the slot, after which the
    // handle reports failure.
    if (++slot_.KeepAlive > 2) {
      slot_.Handle = 0;
      slot_.Status = 0;
    }
    ++slotVisits_;
    return;
  }
  if (query_ == nullptr) {
    slot_.Status = kNavigationFailure;
    ++slotVisits_;
    return;
  }
  if (slot_.Status == 0) {
    slot_.Status = query_->BeginPathSearch(slot_.StartPolygon, slot_.EndPolygon, slot_.StartPosition,
                                           slot_.EndPosition, &slot_.Filter);
    // Stamped at the start of the search, so a point-link change while it runs leaves the result
    // with an older version than the mesh.
    slot_.MeshStamp = query_->Mesh != nullptr ? static_cast<int32_t>(query_->Mesh->PointLinkVersion) : 0;
  }
  if (NavigationInProgress(slot_.Status)) {
    int32_t done = 0;
    slot_.Status = query_->ContinuePathSearch(budget, &done);
    budget -= done;
  }
  if (NavigationSucceeded(slot_.Status)) {
    // The low 24 bits carry details such as running out of nodes. They are saved here because
    // GetSlicedPath's status replaces slot_.Status below.
    const NavigationStatus detail = slot_.Status & 0x00FFFFFFu;
    int32_t length = 0;
    query_->FinishPathSearch(&length);
    if (length > slot_.ResultCapacity && growthStep_ > 0) {
      // Rounds up to whole growth steps: length 300 with step 256 gives 512. If the reallocation
      // fails, the old buffer and capacity stay in use and limit the path that is fetched.
      const int32_t grown = (length + growthStep_ - 1) / growthStep_ * growthStep_;
      void* block = NavigationReallocate(slot_.Result, sizeof(NavigationPolygonRef) * static_cast<size_t>(grown));
      if (block != nullptr) {
        slot_.Result = static_cast<NavigationPolygonRef*>(block);
        slot_.ResultCapacity = grown;
      }
    }
    slot_.ResultCount = 0;
    slot_.Status = query_->GetSlicedPath(slot_.Result, &slot_.ResultCount, slot_.ResultCapacity) | detail;
    if (slot_.Capture != 0)
      SearchTreeSnapshot::Capture(&slot_.Snapshot, slot_.StartPolygon, slot_.EndPolygon, slot_.StartPosition,
                                  slot_.EndPosition, *query_);
  }
  ++slotVisits_;
  if (outIterations != nullptr) *outIterations = given - budget;
}

// The test for 0 keeps a zero handle from matching a free slot. A request that has not begun
// returns 0, which is neither success nor failure.
NavigationStatus PathRequestQueue::GetStatus(int32_t handle) const {
  return slot_.Handle != 0 && slot_.Handle == handle ? slot_.Status : kNavigationFailure;
}

int32_t PathRequestQueue::GetPathSize(int32_t handle) const {
  return slot_.Handle != 0 && slot_.Handle == handle ? slot_.ResultCount : 0;
}

// Succeeds for any matching handle, even if the search failed or is unfinished, so ask GetStatus
// first. The slot is freed, so a result can be taken once. A path longer than capacity loses its
// tail; GetPathSize gives the length needed. On a wrong handle the outputs are untouched.
NavigationStatus PathRequestQueue::TakeResult(int32_t handle, NavigationPolygonRef* outPolygons, int32_t* outCount,
                                              float* outEndPosition, int32_t* outStamp, SearchTreeHolder* holder,
                                              int32_t capacity) {
  if (slot_.Handle == 0 || slot_.Handle != handle) return kNavigationFailure;
  slot_.Handle = 0;
  // Kept before the slot is reset, because the out-of-nodes bit decides the stamp: such a path
  // goes out with 0, which marks a route as stale.
  const NavigationStatus status = slot_.Status;
  slot_.Status = 0;
  const int32_t n = slot_.ResultCount < capacity ? slot_.ResultCount : capacity;
  if (n > 0) std::memcpy(outPolygons, slot_.Result, sizeof(NavigationPolygonRef) * static_cast<size_t>(n));
  *outCount = n;
  std::memcpy(outEndPosition, slot_.EndPosition, sizeof(slot_.EndPosition));
  *outStamp = (status & kNavigationOutOfNodes) != 0 ? 0 : slot_.MeshStamp;
  if (holder != nullptr) {
    SearchTreeSnapshot::CopyFrom(holder, &slot_.Snapshot);
    SearchTreeSnapshot::Clear(&slot_.Snapshot);
  }
  return kNavigationSuccess | (status & 0x00FFFFFFu);
}

// Update writes the stamp only when a search begins, so the 0 set here lasts until TakeResult. A
// request that has not begun needs no mark, as it will take the current version.
void PathRequestQueue::MarkStale(int32_t handle) {
  if (slot_.Handle != 0 && slot_.Handle == handle && NavigationInProgress(slot_.Status)) slot_.MeshStamp = 0;
}

// Drops the request but keeps the query, the result buffer and the handle sequence, so the old
// handle does not match the next request.
void PathRequestQueue::ClearSlot() {
  slot_.Handle = 0;
  slot_.Status = 0;
  slotVisits_ = 0;
}
