// Probe-set interpolation: which probes light a world position, and with what weights. Inside one
// set (ComputeProbeWeights) the probes come from an octree of cells whose corners are probes, a
// regular grid, or a scattered list; across sets (SelectProbeSets, GatherProbeWeights) the sets are
// ranked by how far the position lies outside them and their spacing, and the per-set weights are
// scaled by the set weights into one (set, probe, weight) list. Pure functions of their arguments
// and the read-only set data; the octree and grid paths allocate nothing.
#pragma once
#include <cstdint>

#include "gi/data/probes/gi_sh_owner.h"

// One list entry: the owner's index in the caller's array (-1 until GatherProbeWeights fills it),
// the probe index (-1 while empty) and the weight (a distance or score while a list is built). Set
// candidates use the same layout: set index, -1, score and then set weight.
struct GiProbeWeight {
  int32_t setIndex;
  int32_t probeIndex;
  float weight;
};
static_assert(sizeof(GiProbeWeight) == 12);

// x C0 + y C1 + z C2 + w C3 of the column matrix, all four components.
void TransformPoint(float out[4], const float point[4], const float (&columns)[4][4]);
// The position as the owner's set sees it (the transform is skipped when flag bit 2 is set).
void GiOwnerPosition(float out[4], const float position[4], const GiShOwner& owner);
// (point - centre) on the owner's three unit axes, divided by the half extents; 0 fourth. Inside the
// box each coordinate lies in [-1, 1].
void BoxLocalCoordinates(float out[4], const float point[4], const GiShOwner& owner);
// Per axis max(|projection| - half extent, 0), squared and summed.
float BoxOutsideDistanceSquared(const float point[4], const GiShOwner& owner);

// Where a position falls in a kind-17 octree: the position inside the last recorded cell's unit
// cube, that cell's child entry (eight corner probe indices, a link and a level), the node's number
// and the child's.
struct GiOctreeCell {
  float local[3];
  const uint8_t* entry;
  int32_t node;
  int32_t child;
  int32_t level;
};
// The descent from the root: at each node the child holding the position; the root's child is
// always recorded, a deeper child only when it is a cell (its level is not 0xFFFF). An octree
// without nodes answers its single entry. size is the cube's edge (the box's a.x).
GiOctreeCell DescendProbeOctree(const float origin[4], const float position[4], float size, const uint8_t* octree);

// Adds weight for probe to the list (at most capacity entries); a probe at or above probeCount is
// virtual and passes half the weight to each probe of its pair in the octree's pair table. The
// weight taken: 0 when the list was full.
float AddProbeWeight(const uint8_t* octree, int32_t probeCount, int32_t probe, float weight, GiProbeWeight* list,
                     int32_t capacity, int32_t* count);

// The probes of one set around the position, weights summing to 1, set index -1; distance is how
// far the position lies outside what the set covers (0 when covered). False (one report) for a grid
// set with capacity below 8 or a scattered set without probe positions.
bool ComputeProbeWeights(const float position[4], const GiShOwner& owner, GiProbeWeight* list, int32_t capacity,
                         int32_t* count, float* distance);

// An octree set's rank (lower is better): the squared distance outside its box, or inside it
// -(2^level) / a.x of the cell the position falls in.
float ScoreOctreeProbeSet(const float position[4], const GiShOwner& owner);
// Inserts set index with score sqrt(outside distance squared) + spacing, keeping the candidates in
// ascending score (entries past count hold the float maximum); the slot, or capacity when dropped.
int32_t InsertProbeSetCandidate(const float position[4], const GiShOwner* owners, int32_t index,
                                GiProbeWeight* candidates, int32_t capacity, int32_t* count);
// The usable sets ranked and weighted, the weights summing to 1; octree sets compete for one place.
bool SelectProbeSets(const float position[4], const GiShOwner* owners, int32_t ownerCount, GiProbeWeight* candidates,
                     int32_t capacity, int32_t* count);
// The combined list in ascending weight; a set that covers the position drops the contributions of
// farther sets before it, and later sets that do not cover it are skipped.
bool GatherProbeWeights(const float position[4], const GiShOwner* owners, int32_t ownerCount, GiProbeWeight* list,
                        int32_t capacity, int32_t* count);
// GatherProbeWeights after the argument checks (non-null owners, list and count, a positive
// capacity, every owner valid), with denormals flushed for the call.
bool GiGetProbeWeights(const float position[4], const GiShOwner* owners, int32_t ownerCount, GiProbeWeight* list,
                       int32_t capacity, int32_t* count);

// Whether the set's probe holds data: its kind-18 validity byte is not 255, or without one the
// probe data do not mark it empty.
bool GiShProbeValid(const GiShObject& object, int32_t probe);
