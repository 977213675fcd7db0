// The crowd's path searches: one request slot searched a budget of iterations per update, its result
// kept for two further updates for its owner to take, and the optional snapshot of a search's node
// tree for inspection.
#pragma once

#include <cstdint>

#include "navigation/core/navigation_query.h"

// A search's node tree: positions in pool walk order and each node's parent as a walk index.
struct SearchTreeSnapshot {
  int32_t AgentIndex;
  NavigationPolygonRef StartPolygon;
  NavigationPolygonRef EndPolygon;
  float StartPosition[3];
  float EndPosition[3];
  int32_t* Parents;
  float* Positions;
  int32_t NodeCount;

  // A holder owns at most one record.
  struct Holder {
    SearchTreeSnapshot* Record;
  };
  static Holder* CreateHolder();
  static void DestroyHolder(Holder* holder);
  static void Clear(Holder* holder);
  static void SetAgent(Holder* holder, int32_t agentIndex);
  // False when an allocation fails (the holder is then empty).
  static bool CopyFrom(Holder* holder, const Holder* source);
  static bool Capture(Holder* holder, NavigationPolygonRef startPolygon, NavigationPolygonRef endPolygon,
                      const float* startPosition, const float* endPosition, const NavigationQuery& query);
};
using SearchTreeHolder = SearchTreeSnapshot::Holder;

struct PathRequestSlot {
  int32_t Handle;
  float StartPosition[3];
  float EndPosition[3];
  NavigationPolygonRef StartPolygon;
  NavigationPolygonRef EndPolygon;
  NavigationPolygonRef* Result;
  int32_t ResultCount;
  int32_t ResultCapacity;
  NavigationStatus Status;
  int32_t KeepAlive;
  int32_t MeshStamp;
  PolygonFilter Filter;
  uint8_t Capture;
  SearchTreeHolder Snapshot;
};

class PathRequestQueue {
 public:
  PathRequestQueue();
  ~PathRequestQueue();
  PathRequestQueue(const PathRequestQueue&) = delete;
  PathRequestQueue& operator=(const PathRequestQueue&) = delete;

  bool Initialise(int32_t growthStep, int32_t nodeCount, const NavigationMesh* mesh);
  // Frees the query and the result buffer (the queue can be initialised again).
  void Release();
  int32_t Request(NavigationPolygonRef startPolygon, NavigationPolygonRef endPolygon, const float* startPosition,
                  const float* endPosition, const PolygonFilter& filter, uint8_t capture);
  void Update(int32_t budget, int32_t* outIterations);
  NavigationStatus GetStatus(int32_t handle) const;
  int32_t GetPathSize(int32_t handle) const;
  NavigationStatus TakeResult(int32_t handle, NavigationPolygonRef* outPolygons, int32_t* outCount,
                              float* outEndPosition, int32_t* outStamp, SearchTreeHolder* holder,
                              int32_t capacity);
  void MarkStale(int32_t handle);
  void ClearSlot();

  const PathRequestSlot& Slot() const { return slot_; }
  uint32_t NextHandle() const { return nextHandle_; }
  // Tests start the handle sequence elsewhere; 0 is never used.
  void SetNextHandle(uint32_t next) { nextHandle_ = next == 0 ? 1 : next; }

 private:
  PathRequestSlot slot_;
  // Unsigned so that the wrap is defined; handed out as int32.
  uint32_t nextHandle_;
  int32_t growthStep_;
  int32_t slotVisits_;
  NavigationQuery* query_;
};
