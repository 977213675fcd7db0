// The one check of a description read from outside, before anything walks it: every index in range,
// so that the evaluation can read the records in place without checks of its own.
#include "animation/rig/rig_description.h"

#include "foundation/reporting/report.h"

namespace {

// Returns false so that a check can report and fail in one statement. The wide parameters hold
// negative indices and full unsigned 32-bit counts without change.
bool Reject(const char* what, long long index, long long limit) {
  ENGINE_REPORT(kReportDataError, "The rig description is damaged: %s (%lld, limit %lld); it is not used", what, index, limit);
  return false;
}

// A missing skeleton passes; the checks that index into it then work with a node count of zero.
bool ValidateSkeleton(const Skeleton* skeleton, const char* which) {
  if (skeleton == nullptr) return true;
  // An empty skeleton may lack its arrays, but a count above zero needs them, since the loop below
  // reads the nodes at once.
  if (skeleton->nodeCount != 0 && (skeleton->Nodes() == nullptr || skeleton->Identifiers() == nullptr)) {
    return Reject(which, skeleton->nodeCount, 0);
  }
  if (skeleton->axesCount != 0 && skeleton->Axes() == nullptr) return Reject(which, skeleton->axesCount, 0);
  const SkeletonNode* nodes = skeleton->Nodes();
  for (uint32_t i = 0; i < skeleton->nodeCount; ++i) {
    // Parents must come before their children, so one forward pass meets each parent first and no
    // cycle can form. Node 0 can only have -1, and node 3 accepts -1 to 2. The limit is cast to a
    // signed 64-bit value because an unsigned comparison would turn -1 into a huge number and
    // reject each root.
    if (nodes[i].parent < -1 || nodes[i].parent >= static_cast<int64_t>(i)) {
      return Reject("a node's parent index is not below the node", nodes[i].parent, i);
    }
    // With no axes at all, -1 is the one value that passes.
    if (nodes[i].axesIndex < -1 || nodes[i].axesIndex >= static_cast<int64_t>(skeleton->axesCount)) {
      return Reject("a node's joint-axes index is outside the axes", nodes[i].axesIndex, skeleton->axesCount);
    }
  }
  return true;
}

// Treats a missing skeleton as one with zero nodes, so that an index into it can only be -1 and a
// pose for it can only be empty.
uint32_t NodeCount(const Skeleton* skeleton) { return skeleton != nullptr ? skeleton->nodeCount : 0; }

// A pose has one transform per node of its skeleton, or none.
bool ValidatePose(const SkeletonPose* pose, const Skeleton* skeleton) {
  if (pose == nullptr || pose->count == 0) return true;
  if (pose->Transforms() == nullptr) return Reject("a pose has no transforms", pose->count, 0);
  // Code that walks the skeleton's nodes can then index the pose by the same number without going
  // past its end.
  if (pose->count != NodeCount(skeleton)) return Reject("a pose's count differs from its skeleton's", pose->count, NodeCount(skeleton));
  return true;
}

// A map of one entry per node of its own skeleton (or none), each -1 or a node of the target.
bool ValidateMap(const BlobArray<int32_t>& map, uint32_t ownCount, uint32_t targetCount, const char* what) {
  if (map.count == 0) return true;
  // A map that has entries must cover its own skeleton exactly: with 5 nodes, a count of 4 or 6 is
  // refused.
  if (map.Elements() == nullptr || map.count != ownCount) return Reject(what, map.count, ownCount);
  const int32_t* entries = map.Elements();
  for (uint32_t i = 0; i < map.count; ++i) {
    // For a target of 4 nodes the accepted entries are -1 to 3, where -1 means no counterpart.
    if (entries[i] < -1 || entries[i] >= static_cast<int64_t>(targetCount)) return Reject(what, entries[i], targetCount);
  }
  return true;
}

// The same range rule for tables of fixed length, where there is no count to compare and the
// storage is part of the record.
bool ValidateNodeIndices(const int32_t* indices, int count, uint32_t nodeCount, const char* what) {
  for (int i = 0; i < count; ++i) {
    if (indices[i] < -1 || indices[i] >= static_cast<int64_t>(nodeCount)) return Reject(what, indices[i], nodeCount);
  }
  return true;
}

}  // namespace

// Stops at the first fault found, so one damaged description gives one report. A null description
// passes, as there is nothing in it to read.
bool ValidateRigDescription(const RigDescription* description) {
  if (description == nullptr) return true;
  const Skeleton* main = description->GetSkeleton();
  const Skeleton* chain = description->GetRootChainSkeleton();
  const HumanoidDescription* human = description->GetHuman();
  const Skeleton* humanSkeleton = human != nullptr ? human->GetSkeleton() : nullptr;
  const uint32_t mainCount = NodeCount(main);
  const uint32_t humanCount = NodeCount(humanSkeleton);
  const uint32_t chainCount = NodeCount(chain);
  // The skeletons are checked first because the node counts taken from them are the limits for the
  // poses, the maps and the bone tables below.
  if (!ValidateSkeleton(main, "the main skeleton's arrays are missing") ||
      !ValidateSkeleton(humanSkeleton, "the human skeleton's arrays are missing") ||
      !ValidateSkeleton(chain, "the root chain skeleton's arrays are missing")) {
    return false;
  }
  if (!ValidatePose(description->GetReferencePose(), main) || !ValidatePose(description->GetScenePose(), main) ||
      !ValidatePose(description->GetRootChainPose(), chain)) {
    return false;
  }
  if (description->nameHashes.count != 0 && description->nameHashes.Elements() == nullptr) {
    return Reject("the name hashes are missing", description->nameHashes.count, 0);
  }
  // Without a main skeleton the limit is zero, so the root node index has to be -1.
  if (description->rootNodeIndex < -1 || description->rootNodeIndex >= static_cast<int64_t>(mainCount)) {
    return Reject("the root node index is outside the main skeleton", description->rootNodeIndex, mainCount);
  }
  // The first two maps run in opposite directions, so their own and target counts trade places.
  if (!ValidateMap(description->humanToMainNodes, humanCount, mainCount, "the human-to-main node map") ||
      !ValidateMap(description->mainToHumanNodes, mainCount, humanCount, "the main-to-human node map") ||
      !ValidateMap(description->rootChainToMainNodes, chainCount, mainCount, "the root-chain node map")) {
    return false;
  }
  if (human != nullptr) {
    if (!ValidatePose(human->GetSkeletonPose(), humanSkeleton)) return false;
    // Bone and hand entries are nodes of the human skeleton, not of the main one, so its count is
    // the limit. Either hand may be missing.
    if (!ValidateNodeIndices(human->boneNodes, kBodyBoneCount, humanCount, "a human bone's node") ||
        (human->FirstHand() != nullptr &&
         !ValidateNodeIndices(human->FirstHand()->nodes, kHandBoneCount, humanCount, "a hand bone's node")) ||
        (human->SecondHand() != nullptr &&
         !ValidateNodeIndices(human->SecondHand()->nodes, kHandBoneCount, humanCount, "a hand bone's node"))) {
      return false;
    }
    if ((human->indexedTransforms.count != 0 && human->indexedTransforms.Elements() == nullptr) ||
        (human->weightedTransforms.count != 0 && human->weightedTransforms.Elements() == nullptr)) {
      return Reject("the human transform tables are missing", human->indexedTransforms.count, 0);
    }
  }
  return true;
}
