/*
 * Writes new radiance into a cube texel buffer in place, rebuilds the smaller levels below it and
 * a closing mean, and sets up buffers for cube and object output. An update reads the format and
 * texel count from the buffer itself, so the buffer must be initialized first. Data then flows one
 * way: input to level 0, each level to the next, the 1 x 1 faces to the summary.
 */
#include "gi/data/solve/gi_cube_texel_update.h"

#include <cmath>
#include <cstring>

#include "gi/data/gi_blob_fields.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_data_validation.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/data/gi_texel_buffer_access.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

constexpr const char* kUpdateName = "UpdateCubeTexelBuffer";

void Add(float sum[4], const float value[4]) {
  for (int k = 0; k < 4; ++k) sum[k] += value[k];
}


}  // namespace

bool UpdateCubeTexelBuffer(uint8_t* buffer, const float* input, int32_t faceSize) {
  if (!GiRequireArgument(buffer, "buffer", kUpdateName) || !GiRequireArgument(input, "input", kUpdateName)) {
    return false;
  }
  if (faceSize < 0) {
    GiReport(kGiSeverityError, "%s: face size %d is negative", kUpdateName, faceSize);
    return false;
  }
  const int64_t a = faceSize;
  // Six faces over the full chain of levels, plus two texels: for a power-of-two face size this is
  // 8 a². Face size 4 gives 96 + 24 + 6 = 126 and so 128.
  const int64_t m = (24 * a * a - 6) / 3 + 2;
  if (a == 0) return false;
  const int32_t format = GiTexelBuffer::Format(buffer);
  // Tested before the count, so another format succeeds even when the face size does not match.
  if (format != 0 && format != 1) return true;  // nothing is stored
  const uint32_t stored = GiTexelBuffer::StoredTexelCount(buffer);
  if (int64_t{stored} != m) {
    GiReport(kGiSeverityError, "%s: face size %d, the buffer stores %u texels, expected %lld", kUpdateName, faceSize,
             stored, static_cast<long long>(m));
    return false;
  }
  // Level 0 with its change.
  const int64_t top = 6 * a * a;
  for (int64_t i = 0; i < top; ++i) {
    float old[4];
    // The old texel must be read before the store below overwrites it, since the change is
    // measured against it. The input's fourth float is ignored.
    GiLoadBufferTexel(buffer, static_cast<uint64_t>(i), old);
    const float* colour = input + 4 * i;
    const float change = kChangeChannelWeights[0] * std::fabs(old[0] - colour[0]) +
                         kChangeChannelWeights[1] * std::fabs(old[1] - colour[1]) +
                         kChangeChannelWeights[2] * std::fabs(old[2] - colour[2]);
    const float texel[4] = {colour[0], colour[1], colour[2], change};
    GiStoreBufferTexel(buffer, static_cast<uint64_t>(i), texel);
  }
  // Each level from the one above it, the change lane included.
  int64_t source = 0;
  for (int64_t s = a / 2; s > 0; s /= 2) {
    // Levels lie back to back, and 2 * s is the size of the level above when the face size is a
    // power of two. For face size 4, targets start at 96 and then 120.
    const int64_t above = 2 * s, target = source + 6 * above * above;
    for (int64_t face = 0; face < 6; ++face) {
      const int64_t from = source + face * above * above, to = target + face * s * s;
      for (int64_t y = 0; y < s; ++y) {
        for (int64_t x = 0; x < s; ++x) {
          float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f}, texel[4];
          for (int64_t dy = 0; dy < 2; ++dy) {
            for (int64_t dx = 0; dx < 2; ++dx) {
              GiLoadBufferTexel(buffer, static_cast<uint64_t>(from + (2 * y + dy) * above + 2 * x + dx), texel);
              Add(sum, texel);
            }
          }
          for (float& lane : sum) lane *= kQuarter;
          GiStoreBufferTexel(buffer, static_cast<uint64_t>(to + y * s + x), sum);
        }
      }
    }
    source = target;
  }
  // The summary: the mean of the six 1 x 1 faces.
  float summary[4] = {0.0f, 0.0f, 0.0f, 0.0f}, texel[4];
  // With face size 4 these are texels 120 to 125, and the mean goes to 126. Texel 127 is left
  // untouched.
  for (int64_t i = m - 8; i <= m - 3; ++i) {
    GiLoadBufferTexel(buffer, static_cast<uint64_t>(i), texel);
    Add(summary, texel);
  }
  for (float& lane : summary) lane *= kSixth;
  GiStoreBufferTexel(buffer, static_cast<uint64_t>(m - 2), summary);
  return true;
}

uint8_t* InitializeCubeTexelBuffer(uint8_t* buffer, int32_t faceSize, int32_t format) {
  if (!GiRequireArgument(buffer, "buffer", "InitializeCubeTexelBuffer")) return nullptr;
  return GiTexelBuffer::InitializeCube(buffer, faceSize, format);
}

uint8_t* InitializeIwOutputBuffer(uint8_t* buffer, const GiIwObject* object, int32_t format) {
  constexpr const char* kName = "InitializeIwOutputBuffer";
  // The object is checked first because the lines below read its blob slot and key.
  if (!ValidateBlobKindIW(object, kName, false) || !GiRequireArgument(buffer, "buffer", kName)) return nullptr;
  // The group table (at the offset in word 68) starts with w0, w1, g2, g3.
  const auto* blob = static_cast<const uint8_t*>(object->slots[kGiIwBlobSlot].blob);
  const uint8_t* groups = blob + GiBlobU32(blob + 68);
  // The sum is widened to 64 bits before adding; g2 = 10 and g3 = 5 give 16 texels.
  const int64_t count = int64_t{GiBlobU32(groups + 8)} + GiBlobU32(groups + 12) + 1;
  GiTexelBuffer::Initialize(buffer, object->key, static_cast<int32_t>(count), format);
  return buffer;
}
