/*
 * Builds the reflection blend record for one object. Every probe box in the snapshot is measured
 * against the object's bounds, the two best candidates are kept in a single pass, and their data
 * is copied into the record together with a weight for the first. A forced slot skips the scan,
 * and the snapshot's default record is the answer when nothing qualifies. The weight is computed
 * from the probes' own boxes, and only afterwards are the boxes used for projection widened. The
 * functions keep no state between calls.
 */
#include "render/lighting/probes/probe_blending.h"

#include <algorithm>
#include <cstring>

#include "objects/rendering/renderable.h"
#include "render/lighting/probes/cube_probe_constants.h"

namespace {

constexpr int32_t kBlendFirstOnly = 3;
constexpr int32_t kBlendFadeToSky = 2;

Float3 Min(const ProbeBox& b) { return {b.centre.x - b.halfSize.x, b.centre.y - b.halfSize.y, b.centre.z - b.halfSize.z}; }
Float3 Max(const ProbeBox& b) { return {b.centre.x + b.halfSize.x, b.centre.y + b.halfSize.y, b.centre.z + b.halfSize.z}; }

float SquaredDistance(const Float3& a, const Float3& b) {
  const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return x * x + y * y + z * z;
}

// On every axis a's minimum is not below b's and its maximum not above.
bool Inside(const ProbeBox& a, const ProbeBox& b) {
  const Float3 amin = Min(a), amax = Max(a), bmin = Min(b), bmax = Max(b);
  return amin.x >= bmin.x && amin.y >= bmin.y && amin.z >= bmin.z && amax.x <= bmax.x && amax.y <= bmax.y &&
         amax.z <= bmax.z;
}

// The slot indexes two parallel arrays, so it must be below the size of both; ComputeBlendRecord
// ensures this by taking the smaller size as its count.
void FillEntry(const ProbeDataSnapshot& snapshot, int32_t slot, ProbeBlendEntry* entry) {
  const CubeProbeSample& sample = snapshot.cubeSamples.data[slot];
  entry->box = snapshot.cubeBoxes.data[slot];
  entry->texture = sample.texture;
  std::memcpy(entry->decode, sample.decode, sizeof entry->decode);
  entry->position = sample.position;
  entry->boxProjection = sample.boxProjection;
}

// The entry's box grown to hold the bounds: the minimum corner first, then the maximum.
void WidenToContain(ProbeBox* box, const ProbeBox& bounds) {
  Float3 lo = Min(*box), hi = Max(*box);
  for (const Float3& p : {Min(bounds), Max(bounds)}) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  box->centre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
  box->halfSize = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
}

}  // namespace

ProbeBox ProbeBoxFromAABB(const AABB& bounds) { return ProbeBox{bounds.center, bounds.extent}; }

float ComputeBoxOverlap(const ProbeBox& a, const ProbeBox& b) {
  const Float3 amin = Min(a), amax = Max(a), bmin = Min(b), bmax = Max(b);
  const float x = std::min(amax.x, bmax.x) - std::max(amin.x, bmin.x);
  const float y = std::min(amax.y, bmax.y) - std::max(amin.y, bmin.y);
  const float z = std::min(amax.z, bmax.z) - std::max(amin.z, bmin.z);
  // Written as a negated test so that a NaN extent also counts as no overlap. Boxes that merely
  // touch have a zero side and pass, which gives them kMinBlendVolume instead of zero.
  if (!(x >= 0.0f && y >= 0.0f && z >= 0.0f)) return kNoOverlapValue;
  return std::max(x * y * z, kMinBlendVolume);
}

bool CompareProbeCandidates(const Float3& query, const ProbeCandidate& x, const ProbeBox& xBox,
                            const ProbeCandidate& y, const ProbeBox& yBox) {
  if (x.importance != y.importance) return x.importance > y.importance;
  // Squaring drops the sign, so overlaps that differ only slightly in either direction count as
  // equal and the nearer box centre decides. Importance has already outranked both.
  const float difference = x.overlap - y.overlap;
  if (difference * difference > kMinBlendVolume) return x.overlap > y.overlap;
  return SquaredDistance(query, xBox.centre) < SquaredDistance(query, yBox.centre);
}

float ComputeBlendFactor(const ProbeBox& bounds, const BlendSide& first, const BlendSide* second, int32_t mode) {
  // Half sizes multiply to an eighth of the volume, hence the 8: half sizes of 1, 1, 1 give 8. The
  // floor keeps flat bounds from causing a division by zero below.
  const float v = std::max(8.0f * bounds.halfSize.x * bounds.halfSize.y * bounds.halfSize.z, kMinBlendVolume);
  if (second != nullptr && second->overlap > 0.0f) {
    // The more important probe gets the share of the object it covers and the other takes the
    // rest. With v at 8 and a first overlap of 6, the first weighs 0.75.
    if (second->importance < first.importance) return first.overlap / v;
    if (second->importance > first.importance) return 1.0f - second->overlap / v;
    // At equal importance a nested box is treated as the more important one. Inside accepts equal
    // faces, so two identical boxes end here, in favour of the first.
    if (Inside(first.box, second->box)) return first.overlap / v;
    if (Inside(second->box, first.box)) return 1.0f - second->overlap / v;
    // Boxes that merely cross share by overlap: 6 and 2 give the first 6 / 8 = 0.75.
    return first.overlap / (first.overlap + second->overlap);
  }
  if (mode == kBlendFadeToSky) return std::clamp(first.overlap / v, 0.0f, 1.0f);
  return 1.0f;
}

void ComputeBlendRecord(const ProbeDataSnapshot& snapshot, const AABB& aabb, int32_t forcedSlot,
                        int32_t forcedImportance, int32_t mode, ProbeBlendRecord* out) {
  const int32_t count = static_cast<int32_t>(std::min(snapshot.cubeBoxes.size, snapshot.cubeSamples.size));
  if (count == 0) {
    out->CopyFrom(snapshot.defaultBlend);
    return;
  }
  const ProbeBox bounds = ProbeBoxFromAABB(aabb);
  // Only the two best candidates are used: a scan that replaces on "strictly before" keeps the same
  // two a stable sort of all candidates would put first.
  ProbeCandidate best[2];
  int32_t found = 0;
  if (forcedSlot != -1) {
    // A forced slot outside the arrays gives the default record and does not fall back to the
    // scan.
    if (forcedSlot < 0 || forcedSlot >= count) {
      out->CopyFrom(snapshot.defaultBlend);
      return;
    }
    // The overlap of 1 is never read, since the mode set below fixes the blend factor at 1.
    best[0] = {forcedSlot, 1.0f, forcedImportance};
    found = 1;
    mode = kBlendFirstOnly;
  } else {
    const ProbeBox* boxes = snapshot.cubeBoxes.data;
    for (int32_t slot = 0; slot < count; ++slot) {
      const float overlap = ComputeBoxOverlap(boxes[slot], bounds);
      if (!(overlap > kProbeWeightThreshold)) continue;
      const ProbeCandidate c{slot, overlap, snapshot.cubeSamples.data[slot].importance};
      // The found tests come first so that an empty place in best is never used as a slot index.
      // With qualifying importances 1, 3, 2 in slots 0, 1, 2, the pair goes from 0, to 1 and 0, to
      // 1 and 2.
      if (found == 0 || CompareProbeCandidates(bounds.centre, c, boxes[slot], best[0], boxes[best[0].slot])) {
        best[1] = best[0];
        best[0] = c;
        found = std::min(found + 1, 2);
      } else if (found == 1 || CompareProbeCandidates(bounds.centre, c, boxes[slot], best[1], boxes[best[1].slot])) {
        best[1] = c;
        found = 2;
      }
    }
  }
  if (found == 0) {
    out->CopyFrom(snapshot.defaultBlend);
    return;
  }
  FillEntry(snapshot, best[0].slot, &out->entries[0]);
  if (found > 1) {
    FillEntry(snapshot, best[1].slot, &out->entries[1]);
  } else {
    // A single probe is paired with the default record's second entry, which is what shows through
    // when mode 2 lowers the factor below 1.
    out->entries[1] = snapshot.defaultBlend.entries[1];
  }
  if (mode == kBlendFirstOnly) {
    out->blendFactor = 1.0f;
  } else {
    const BlendSide first{out->entries[0].box, best[0].overlap, best[0].importance};
    const BlendSide second{out->entries[1].box, best[1].overlap, best[1].importance};
    out->blendFactor = ComputeBlendFactor(bounds, first, found > 1 ? &second : nullptr, mode);
  }
  // This must follow the blend factor: widened boxes would change the nesting tests. An entry with
  // box projection needs a box that holds the whole object.
  for (ProbeBlendEntry& entry : out->entries) {
    if (entry.boxProjection > kProbeWeightThreshold) WidenToContain(&entry.box, bounds);
  }
}

bool RenderNodeUsesLightProbes(const RenderNode& node, bool allowProbeMode, bool allowHintBit) {
  const uint32_t flags = node.block.flags;
  const bool byMode = allowProbeMode && (flags & (3u << kRenderableLightProbeShift)) != 0;
  const bool byHint = allowHintBit && (flags & kRenderableProbesByHint) != 0;
  // 0xFFFE and 0xFFFF both mean no lightmap: the low bit is ignored.
  const bool unlit = (node.block.lightmapIndices[0] | 1u) == kNoLightmap && (node.block.lightmapIndices[1] | 1u) == kNoLightmap;
  // Both lightmap indices must be free of a lightmap; one real index is enough to rule light
  // probes out.
  return (byMode || byHint) && unlit;
}

void ComputeBlendRecordForNode(const ProbeDataSnapshot& snapshot, const RenderNode& node,
                               const ProbeBlendRecord& defaultRecord, ProbeBlendRecord* out) {
  // Mode 0 copies the caller's defaultRecord, whereas the fallbacks inside ComputeBlendRecord use
  // the snapshot's own default.
  const auto mode = static_cast<int32_t>(GetFlagField(node.block.flags, kRenderableReflectionProbeShift, 3u));
  if (mode == 0) {
    out->CopyFrom(defaultRecord);
    return;
  }
  // The lookup box is the node's world bounds, or those its anchor moved them to.
  ComputeBlendRecord(snapshot, node.reflectionBox, node.reflectionProbeIndices[0], node.reflectionProbeIndices[1], mode,
                     out);
}
