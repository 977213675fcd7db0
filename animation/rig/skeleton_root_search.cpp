/*
 * Searches a transform hierarchy for the transform that best fits as a skeleton's root. The
 * subtree is flattened parent first, each transform in it is scored as a candidate, and the
 * highest score wins. The score is either the number of skeleton nodes reachable by matching path
 * hashes downwards, or the number of direct children whose name hashes are listed. Path hashes
 * travel down the recursion as unfinished CRC values, so a child's path extends its parent's
 * without rehashing.
 */
#include "animation/rig/skeleton_root_search.h"

#include <cstring>

#include "foundation/containers/dynamic_array.h"
#include "foundation/hashes/crc32.h"
#include "foundation/reporting/report.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"

namespace {

// Falls back to an empty string, so callers can pass the result straight to strlen.
const char* NameOf(const TransformComponent& transform) {
  const Entity* owner = transform.GetOwner();
  const char* name = owner != nullptr ? owner->GetName() : nullptr;
  return name != nullptr ? name : "";
}

// Depth first, the transform before its children.
bool CollectSubtree(TransformComponent& transform, DynamicArray<TransformComponent*>& out) {
  if (out.PushBack(&transform) == nullptr) return false;
  for (size_t i = 0; i < transform.GetChildCount(); ++i) {
    TransformComponent* child = transform.GetChild(i);
    if (child != nullptr && !CollectSubtree(*child, out)) return false;
  }
  return true;
}

}  // namespace

// The ReturnAllOnes() seed means an empty path and gets no separator: "Hips" from the seed hashes
// as "Hips", then "Spine" from that result as "Hips/Spine". The result is left uncomplemented so
// that it can be extended again.
uint32_t PathHashAppend(uint32_t parentHash, const char* name) {
  uint32_t hash = parentHash;
  if (hash != ReturnAllOnes()) hash = Crc32Update(hash, "/", 1);
  return Crc32Update(hash, name, std::strlen(name));
}

TransformComponent* FindChildByPathHash(const TransformComponent& transform, uint32_t parentHash, uint32_t targetHash,
                                        uint32_t startIndex, uint32_t* childHash) {
  const size_t count = transform.GetChildCount();
  for (size_t tried = 0; tried < count; ++tried) {
    // Wraps round, so startIndex affects only the order of the search; with no children the loop
    // never reaches the modulo.
    TransformComponent* child = transform.GetChild((startIndex + tried) % count);
    if (child == nullptr) continue;
    const uint32_t hash = PathHashAppend(parentHash, NameOf(*child));
    // Identifiers hold the finished CRC, hence the complement here, while childHash receives the
    // running value.
    if (BitwiseComplement(hash) != targetHash) continue;
    if (childHash != nullptr) *childHash = hash;
    return child;
  }
  return nullptr;
}

// The transform stands for parentNode and its own name is not checked. An unmatched node
// contributes nothing and its descendants are not visited.
int32_t CountSkeletonNodesBelow(const TransformComponent& transform, const Skeleton& skeleton, int32_t parentNode,
                                uint32_t parentHash) {
  const SkeletonNode* nodes = skeleton.Nodes();
  const uint32_t* ids = skeleton.Identifiers();
  if (nodes == nullptr || ids == nullptr || parentNode < 0) return 0;
  int32_t total = 0;
  uint32_t found = 0;
  // Starting at parentNode is enough because children have higher indices than their parent.
  for (uint32_t i = static_cast<uint32_t>(parentNode); i < skeleton.nodeCount; ++i) {
    if (nodes[i].parent != parentNode) continue;
    uint32_t childHash = 0;
    // Passing found as the start makes the first try succeed when children and nodes share the
    // same order.
    const TransformComponent* child = FindChildByPathHash(transform, parentHash, ids[i], found, &childHash);
    if (child == nullptr) continue;
    ++found;
    total += 1 + CountSkeletonNodesBelow(*child, skeleton, static_cast<int32_t>(i), childHash);
  }
  return total;
}

int32_t CountChildNameMatches(const TransformComponent& transform, const Skeleton& skeleton,
                              const BlobArray<uint32_t>& nameHashes) {
  const uint32_t* hashes = nameHashes.Elements();
  const uint32_t count = nameHashes.count < skeleton.nodeCount ? nameHashes.count : skeleton.nodeCount;
  if (hashes == nullptr) return 0;
  int32_t matches = 0;
  for (size_t c = 0; c < transform.GetChildCount(); ++c) {
    const TransformComponent* child = transform.GetChild(c);
    if (child == nullptr) continue;
    const uint32_t hash = Crc32(NameOf(*child), std::strlen(NameOf(*child)));
    for (uint32_t i = 0; i < count; ++i) matches += hashes[i] == hash ? 1 : 0;
  }
  return matches;
}

TransformComponent* FindSkeletonRootCandidate(const Skeleton* skeleton, const BlobArray<uint32_t>& nameHashes,
                                              TransformComponent* subtreeRoot, bool useNodePaths) {
  if (skeleton == nullptr || subtreeRoot == nullptr) return nullptr;
  DynamicArray<TransformComponent*> candidates;
  candidates.tag = kMemoryTagDefault;
  if (!candidates.ReserveElements(size_t{2} * skeleton->nodeCount) || !CollectSubtree(*subtreeRoot, candidates)) {
    ReportFormatted(kReportMemoryError, __FILE__, __LINE__, 0, "No memory to search for the root of a %u-node skeleton",
                    skeleton->nodeCount);
    candidates.FreeStorage();
    return nullptr;
  }
  TransformComponent* best = nullptr;
  int32_t bestScore = 0;
  for (size_t i = 0; i < candidates.size; ++i) {
    const TransformComponent& candidate = *candidates[i];
    const int32_t score = useNodePaths ? CountSkeletonNodesBelow(candidate, *skeleton, 0, ReturnAllOnes())
                                       : CountChildNameMatches(candidate, *skeleton, nameHashes);
    // Strictly greater, so the earliest candidate wins a tie and a zero score leaves the result
    // null.
    if (score > bestScore) {
      bestScore = score;
      best = candidates[i];
    }
    // No candidate left can score more than the transforms still below it.
    const size_t unscored = candidates.size - i - 1;
    // With 10 candidates and a best of 6 at index 3, 6 remain unscored and the search stops.
    if (static_cast<size_t>(bestScore) >= unscored) break;
  }
  candidates.FreeStorage();
  return best;
}
