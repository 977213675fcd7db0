// Finding the transform that plays a skeleton's root: skeleton nodes are named by the CRC-32 of their
// path below the root (names joined by '/', the root contributing nothing), so a candidate scores by
// how many nodes its subtree holds at their paths, or, without node paths, by how many of its direct
// children carry a node's name.
#pragma once

#include <cstdint>

#include "animation/rig/rig_description.h"

class TransformComponent;

// The running (uncomplemented) hash of a path extended by name: a '/' first unless parentHash is
// all ones (the empty path). Complement it to compare it with a node identifier.
uint32_t PathHashAppend(uint32_t parentHash, const char* name);
// The first direct child, trying each once from startIndex modulo the child count, whose path
// (parentHash extended by its name, complemented) is targetHash; its running hash goes to
// childHash. Null when none matches or there are no children.
TransformComponent* FindChildByPathHash(const TransformComponent& transform, uint32_t parentHash, uint32_t targetHash,
                                        uint32_t startIndex, uint32_t* childHash);
// How many skeleton nodes below parentNode are found at their paths below transform.
int32_t CountSkeletonNodesBelow(const TransformComponent& transform, const Skeleton& skeleton, int32_t parentNode,
                                uint32_t parentHash);
// The pairs of a direct child and a skeleton node whose name hash is the CRC-32 of the child's name.
int32_t CountChildNameMatches(const TransformComponent& transform, const Skeleton& skeleton,
                              const BlobArray<uint32_t>& nameHashes);
// The best-scoring transform of subtreeRoot's subtree (subtreeRoot first, depth first): the first of
// the highest score, scored by node paths or by child names; null when none scores above 0 or
// memory for the candidate list runs out (reported).
TransformComponent* FindSkeletonRootCandidate(const Skeleton* skeleton, const BlobArray<uint32_t>& nameHashes,
                                              TransformComponent* subtreeRoot, bool useNodePaths);
