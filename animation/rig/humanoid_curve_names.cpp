/*
 * Generates the curve names of a humanoid clip and a table of their CRC-32 hashes, both in static
 * arrays. The order in which BuildHumanoidCurveNames writes the names defines the channel numbers,
 * so moving a group renumbers everything after it. Both look-ups first go through
 * InitHumanoidCurveTables, and the arrays are not written again after that.
 */
#include "animation/rig/humanoid_curve_names.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "animation/rig/humanoid_pose.h"
#include "animation/rig/humanoid_retargeting.h"
#include "animation/rig/humanoid_tables.h"
#include "foundation/hashes/crc32.h"

namespace {

// The channel travels with its hash because sorting moves the entries away from their original
// positions.
struct HumanoidCurveId {
  uint32_t channel;
  uint32_t hash;
};

char HumanoidCurveNames[kHumanoidCurveCount][kHumanoidCurveNameSize];
HumanoidCurveId HumanoidCurveIds[kHumanoidCurveCount];
std::once_flag curveTablesOnce;

constexpr const char* kMotionNames[7] = {"MotionT.x", "MotionT.y", "MotionT.z", "MotionQ.x",
                                         "MotionQ.y", "MotionQ.z", "MotionQ.w"};
constexpr const char* kRootTransformNames[6] = {"RootT.x", "RootT.y", "RootT.z", "RootQ.x", "RootQ.y", "RootQ.z"};
constexpr const char* kRootRotationW = "RootQ.w";
constexpr const char* kGoalSuffixes[7] = {"T.x", "T.y", "T.z", "Q.x", "Q.y", "Q.z", "Q.w"};
constexpr const char* kHandPrefixes[2] = {"LeftHand.", "RightHand."};
constexpr const char* kOffsetSuffix = "TDOF";
constexpr const char* kComponentSuffixes[3] = {".x", ".y", ".z"};

// Copies or appends within the 128 bytes, the terminator forced at byte 127 after every step.
void Copy(char* name, const char* text) {
  std::strncpy(name, text, kHumanoidCurveNameSize);
  name[kHumanoidCurveNameSize - 1] = '\0';
}
void Append(char* name, const char* text) {
  const size_t used = std::strlen(name);
  // strncat adds a terminator beyond its limit, hence the extra 1 taken off: with 9 characters
  // used, at most 118 more fit and the terminator lands on byte 127.
  std::strncat(name, text, kHumanoidCurveNameSize - 1 - used);
  name[kHumanoidCurveNameSize - 1] = '\0';
}

void BuildHumanoidCurveNames() {
  // Counts the slot being filled: 0..6 take the motion, 7..13 the root, and the goals start at 14.
  int c = 0;
  for (const char* name : kMotionNames) Copy(HumanoidCurveNames[c++], name);
  for (const char* name : kRootTransformNames) Copy(HumanoidCurveNames[c++], name);
  Copy(HumanoidCurveNames[c++], kRootRotationW);
  for (int32_t goal = 0; goal < kHumanoidGoalCount; ++goal) {
    for (const char* suffix : kGoalSuffixes) {
      Copy(HumanoidCurveNames[c], GetBodyBoneName(GetLimbRow(goal).goalBone));
      // Only the last append of a name steps c, so that all the pieces land in the same slot.
      Append(HumanoidCurveNames[c++], suffix);
    }
  }
  for (int32_t channel = 0; channel < kHumanoidBodyChannelCount; ++channel) {
    Copy(HumanoidCurveNames[c++], GetBodyChannelName(channel));
  }
  for (const char* prefix : kHandPrefixes) {
    for (int32_t finger = 0; finger < kFingerCount; ++finger) {
      for (int32_t channel = 0; channel < kChannelsPerFinger; ++channel) {
        Copy(HumanoidCurveNames[c], prefix);
        Append(HumanoidCurveNames[c], GetFingerName(finger));
        Append(HumanoidCurveNames[c], ".");
        Append(HumanoidCurveNames[c++], GetFingerChannelName(channel));
      }
    }
  }
  for (int32_t offset = 0; offset < kHumanoidTranslationOffsetCount; ++offset) {
    for (const char* component : kComponentSuffixes) {
      Copy(HumanoidCurveNames[c], GetBodyBoneName(GetTranslationOffsetBone(offset)));
      Append(HumanoidCurveNames[c], kOffsetSuffix);
      Append(HumanoidCurveNames[c++], component);
    }
  }
}

void BuildHumanoidCurveIds() {
  for (uint32_t i = 0; i < kHumanoidCurveCount; ++i) {
    // The hash covers the characters without the terminator; a caller must hash its name the same
    // way to find it.
    HumanoidCurveIds[i] = {i, Crc32(HumanoidCurveNames[i], std::strlen(HumanoidCurveNames[i]))};
  }
  std::sort(std::begin(HumanoidCurveIds), std::end(HumanoidCurveIds),
            [](const HumanoidCurveId& a, const HumanoidCurveId& b) { return a.hash < b.hash; });
}

}  // namespace

void InitHumanoidCurveTables() {
  std::call_once(curveTablesOnce, [] {
    // The names must come first, because the ids are hashes of them. Concurrent first callers wait
    // in call_once until both tables are complete.
    BuildHumanoidCurveNames();
    BuildHumanoidCurveIds();
  });
}

const char* GetHumanoidCurveName(int32_t channel) {
  InitHumanoidCurveTables();
  // The cast sends negative channels out of range too, giving null. The pointer refers to static
  // storage, so the caller must not free it.
  return static_cast<uint32_t>(channel) < kHumanoidCurveCount ? HumanoidCurveNames[channel] : nullptr;
}

int32_t FindHumanoidCurveIndex(uint32_t hash) {
  InitHumanoidCurveTables();
  for (const HumanoidCurveId& id : HumanoidCurveIds) {
    // Answers the channel kept in the entry, not the entry's position in the sorted table.
    if (id.hash == hash) return static_cast<int32_t>(id.channel);
  }
  return -1;
}
