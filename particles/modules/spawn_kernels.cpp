/*
 * Gives new particles their start values, four at a time with one particle per SIMD lane, from the
 * curves, colours and random generator of a StartValuesModule. SpawnFromRequest appends the groups
 * of one timed request at a cursor and counts time already passed against their lifetimes.
 * SpawnGroups, behind two entry points, overwrites the slots from a first index up to the buffer's
 * count and applies the module's overrides. FillScriptParticles completes separate records that
 * are partly set already. These paths advance the same module.spawnRandom, each in its own draw
 * order, so adding, dropping or moving a draw changes the values that follow.
 */
#include "particles/modules/spawn_kernels.h"

#include <cassert>

#include "particles/modules/core_settings_module.h"
#include "particles/modules/start_values_module.h"
#include "particles/particle_constants.h"
#include "particles/values/particle_lanes.h"

namespace {

// Plain aligned stores, or stores that bypass the cache.
template <bool kStream>
inline void Put(float* at, __m128 v) {
  // Both stores need a 16-byte aligned address, so callers pass slots that are multiples of four.
  // The streaming form is weakly ordered and needs a fence after the last store, which SpawnGroups
  // issues.
  if constexpr (kStream) {
    _mm_stream_ps(at, v);
  } else {
    _mm_store_ps(at, v);
  }
}
template <bool kStream>
inline void PutWords(uint32_t* at, __m128i v) {
  if constexpr (kStream) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(at), v);
  } else {
    _mm_store_si128(reinterpret_cast<__m128i*>(at), v);
  }
}

inline __m128 FractionOf(__m128i words) {
  // The conversion reads each word as a signed integer, so the mask has to come before it; the
  // scale then turns the masked bits into a fraction.
  return _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(words, _mm_set1_epi32(static_cast<int>(kRandomMask)))),
                    _mm_set1_ps(kRandomScale));
}

using particle_lanes::RefinedReciprocal;

// The spawn direction: the transform's third column normalised, or zero when it has no length.
struct SpawnFrame {
  // Each member holds one value repeated in four lanes, as a whole spawn shares one direction,
  // origin and curve time. The direction is what the kernels store as the start velocity.
  __m128 dx, dy, dz;
  __m128 px, py, pz;
  // Spawn time divided by the duration, the point at which the start curves are sampled: time 1.5
  // with duration 5 gives 0.3.
  __m128 t;
};
SpawnFrame MakeFrame(const CoreSettingsModule& main, const Matrix44& transform, float time) {
  SpawnFrame f;
  const float x = transform.m[8], y = transform.m[9], z = transform.m[10];
  const float squared = x * x + y * y + z * z + kBaselineFloat;
  // A column too short to normalise gives a zero direction, which avoids scaling by a huge
  // reciprocal length.
  if (squared > kMinSpawnLifetime) {
    const __m128 s = _mm_set_ss(squared);
    __m128 r = _mm_rsqrt_ss(s);
    // Two Newton steps: full single precision.
    for (int k = 0; k < 2; ++k) {
      // Each step computes r = 0.5 * r * (3 - s * r * r), which closes in on 1 / sqrt(s). For s =
      // 4 and an estimate of 0.49 the steps give about 0.4997 and then 0.4999997.
      r = _mm_mul_ss(_mm_mul_ss(_mm_set_ss(0.5f), r),
                     _mm_sub_ss(_mm_set_ss(3.0f), _mm_mul_ss(_mm_mul_ss(s, r), r)));
    }
    const float inv = _mm_cvtss_f32(r);
    f.dx = _mm_set1_ps(x * inv);
    f.dy = _mm_set1_ps(y * inv);
    f.dz = _mm_set1_ps(z * inv);
  } else {
    f.dx = f.dy = f.dz = _mm_setzero_ps();
  }
  f.px = _mm_set1_ps(transform.m[12]);
  f.py = _mm_set1_ps(transform.m[13]);
  f.pz = _mm_set1_ps(transform.m[14]);
  f.t = _mm_set1_ps(static_cast<float>(static_cast<double>(time) / static_cast<double>(main.duration)));
  return f;
}

// The operand order matters: _mm_max_ps returns its second operand when either is NaN, so a NaN
// sample becomes 0 here, as a negative one does.
inline __m128 NonNegative(__m128 v) { return _mm_max_ps(v, _mm_setzero_ps()); }

// The seeds' per-group generator: its first fraction g picks the flip factor. Only that first
// draw is read, so the generator is never built (DrawOnce gives the same fraction).
inline __m128 FlipFactor(const StartValuesModule& module, __m128i seeds) {
  // The fraction depends on the seeds and a fixed offset alone. It takes nothing from
  // module.spawnRandom, and the same seeds give the same flip.
  const __m128 g =
      SimdRandom::DrawOnce(_mm_add_epi32(seeds, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSpawnSeedOffset))));
  // The compare is strict: with a chance of 0.25, g = 0.3 keeps the rotation, while g = 0.25 or
  // less mirrors it. The masks then pick one of the two factors per lane without a branch.
  const __m128 keep = _mm_cmplt_ps(_mm_set1_ps(module.flipRotationChance), g);
  return _mm_or_ps(_mm_and_ps(keep, _mm_set1_ps(kFlipKeep)), _mm_andnot_ps(keep, _mm_set1_ps(kFlipMirror)));
}

// Custom streams, the module and event bits and the script vectors of slots c..c+3.
template <bool kStream>
void ClearGroupExtras(ParticleBuffer& buffer, int32_t c) {
  // Whatever customStreamCount says, at most two custom streams are cleared.
  for (int32_t k = 0; k < buffer.customStreamCount && k < 2; ++k) {
    PutWords<kStream>(buffer.customStream[k].data + c, _mm_setzero_si128());
  }
  for (int32_t lane = 0; lane < 4; ++lane) {
    // A group can reach past the last particle, so each bit is checked against the size of its
    // array. With 6 bits and c = 4, lanes 0 and 1 are cleared and lanes 2 and 3 are skipped.
    const uint32_t slot = static_cast<uint32_t>(c + lane);
    if (buffer.hasModuleBits && slot < buffer.moduleBits.bitCount) BitArray::AssignBit(buffer.moduleBits[slot], false);
    if (buffer.eventBitsEnabled && slot < buffer.eventBits.bitCount) BitArray::AssignBit(buffer.eventBits[slot], false);
  }
  for (auto& vectors : buffer.scriptVectors) {
    if (vectors.data == nullptr) continue;
    for (int32_t lane = 0; lane < 4; ++lane) vectors.data[c + lane] = ParticleScriptVector{};
  }
}

// An ordinary aligned store for the request path, so c must be a multiple of four.
inline void StoreFill(float* at, int32_t c, __m128 v) { _mm_store_ps(at + c, v); }

}  // namespace

__m128i SampleSpawnColor(const ColorRange& colors, __m128 t, __m128 r) { return colors.Sample4(t, r); }

// Draws per group run lifetime, seeds, size x (then y and z), rotation z (then x and y), colour.
// The cursor is both the first free slot on entry and the result on return; a partial last group
// leaves it off a group boundary, so the caller has to align it before the next request.
void SpawnFromRequest(StartValuesModule& module, const CoreSettingsModule& main, ParticleBuffer& buffer,
                      const Matrix44& spawnTransform, const Float3& emitterVelocity, const SpawnRequest& request,
                      int32_t& cursor) {
  // Every request starts on a group boundary: the prefill path compacts the gaps afterwards.
  assert(cursor % 4 == 0);
  const SpawnFrame f = MakeFrame(main, spawnTransform, request.time);
  const __m128 vx = _mm_set1_ps(emitterVelocity.x);
  const __m128 vy = _mm_set1_ps(emitterVelocity.y);
  const __m128 vz = _mm_set1_ps(emitterVelocity.z);
  __m128 lanes = _mm_loadu_ps(kLaneIndex);
  const __m128 offsetCount = _mm_set1_ps(static_cast<float>(request.offsetCount));
  // Signed and wide, because subtracting 4 after a partial last group takes it below zero.
  int64_t remainingToSpawn = request.count;
  const __m128 zero = _mm_setzero_ps();
  for (uint32_t processed = 0; processed < request.count; processed += 4) {
    // Lanes below offsetCount get their own time offset and the others get 0. For lane indices 0
    // to 3, offsetCount 3, firstIndex 0.5 and interval 0.1, w is 0.05, 0.15, 0.25 and 0.
    const __m128 offsetLanes = _mm_cmplt_ps(lanes, offsetCount);
    const __m128 w = _mm_and_ps(
        offsetLanes, _mm_mul_ps(_mm_add_ps(_mm_set1_ps(request.firstIndex), lanes), _mm_set1_ps(request.interval)));
    lanes = _mm_add_ps(lanes, _mm_set1_ps(kLaneStep));
    const __m128 f1 = FractionOf(module.spawnRandom.NextWords());
    const __m128 L = _mm_max_ps(_mm_set1_ps(kMinSpawnLifetime), module.lifetimeAtSpawn.Sample4(f.t, f1));
    // What is left of each lifetime after the elapsed time and the lane's offset: a lifetime of 5
    // with 1 elapsed and w = 0.5 leaves 3.5.
    const __m128 remaining = _mm_sub_ps(_mm_sub_ps(L, _mm_set1_ps(request.elapsed)), w);
    // A group is dropped only when no lane has lifetime left. It then uses up its lifetime draw
    // but no slots and no further draws. A group with one live lane is stored whole, including its
    // expired lanes.
    if (_mm_movemask_ps(_mm_cmpgt_ps(remaining, _mm_set1_ps(kSpawnBase))) == 0) continue;
    const int32_t c = cursor;
    // The cursor counts particles, while the stores below write four lanes. With a count of 6 and
    // no dropped group it grows by 4 and then by 2, yet slots up to c + 3 are written both times,
    // so the streams need room for the rounded-up count.
    cursor += static_cast<int32_t>(remainingToSpawn < 4 ? remainingToSpawn : 4);
    remainingToSpawn -= 4;
    const __m128 inverse = RefinedReciprocal(L);
    const __m128i seeds = module.spawnRandom.NextWords();
    PutWords<false>(buffer.randomSeed.data + c, seeds);
    // One factor per lane serves the z, x and y rotations alike, so a mirrored particle is
    // mirrored on each axis it rotates about.
    const __m128 flip = FlipFactor(module, seeds);
    StoreFill(buffer.positionX.data, c, f.px);
    StoreFill(buffer.positionY.data, c, f.py);
    StoreFill(buffer.positionZ.data, c, f.pz);
    StoreFill(buffer.velocityX.data, c, f.dx);
    StoreFill(buffer.velocityY.data, c, f.dy);
    StoreFill(buffer.velocityZ.data, c, f.dz);
    StoreFill(buffer.moduleVelocityX.data, c, zero);
    StoreFill(buffer.moduleVelocityY.data, c, zero);
    StoreFill(buffer.moduleVelocityZ.data, c, zero);
    // Remaining times inverse is the share of the lifetime still left: 3.5 of 5 gives 0.7. The age
    // is derived from that share, so particles spawned late within a frame start part-way through
    // their life.
    StoreFill(buffer.normalizedAge.data, c,
              _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(kFlipKeep), _mm_mul_ps(remaining, inverse)),
                         _mm_set1_ps(kSpawnAgeFactor)));
    StoreFill(buffer.inverseLifetime.data, c, inverse);
    const __m128 sizeX = NonNegative(module.sizeAtSpawnX.Sample4(f.t, module.spawnRandom.NextFloats()));
    StoreFill(buffer.sizeX.data, c, sizeX);
    if (buffer.has3DSize) {
      if (module.sizePerAxis) {
        StoreFill(buffer.sizeY.data, c, NonNegative(module.sizeAtSpawnY.Sample4(f.t, module.spawnRandom.NextFloats())));
        StoreFill(buffer.sizeZ.data, c, NonNegative(module.sizeAtSpawnZ.Sample4(f.t, module.spawnRandom.NextFloats())));
      } else {
        // The x size is reused without new draws, so the generator advances less here than with
        // separate axes.
        StoreFill(buffer.sizeY.data, c, sizeX);
        StoreFill(buffer.sizeZ.data, c, sizeX);
      }
    }
    StoreFill(buffer.rotationZ.data, c,
              _mm_mul_ps(module.rotationAtSpawnZ.Sample4(f.t, module.spawnRandom.NextFloats()), flip));
    if (buffer.has3DRotation) {
      if (module.rotationPerAxis) {
        StoreFill(buffer.rotationX.data, c,
                  _mm_mul_ps(module.rotationAtSpawnX.Sample4(f.t, module.spawnRandom.NextFloats()), flip));
        StoreFill(buffer.rotationY.data, c,
                  _mm_mul_ps(module.rotationAtSpawnY.Sample4(f.t, module.spawnRandom.NextFloats()), flip));
      } else {
        StoreFill(buffer.rotationX.data, c, zero);
        StoreFill(buffer.rotationY.data, c, zero);
      }
    }
    if (buffer.hasAngularVelocity) {
      StoreFill(buffer.angularVelocityZ.data, c, _mm_set1_ps(kSpawnBase));
      if (buffer.has3DRotation) {
        StoreFill(buffer.angularVelocityX.data, c, zero);
        StoreFill(buffer.angularVelocityY.data, c, zero);
      }
    }
    if (buffer.hasZeroVectorGroup) {
      // This path records the emitter velocity in these streams; SpawnGroups fills the same
      // streams with zero.
      StoreFill(buffer.zeroVectorX.data, c, vx);
      StoreFill(buffer.zeroVectorY.data, c, vy);
      StoreFill(buffer.zeroVectorZ.data, c, vz);
    }
    PutWords<false>(buffer.color.data + c, SampleSpawnColor(module.colorAtSpawn, f.t, module.spawnRandom.NextFloats()));
    if (buffer.hasDefaultVectorGroup) {
      StoreFill(buffer.defaultVectorX.data, c, _mm_set1_ps(kDefaultVectorInit[0]));
      StoreFill(buffer.defaultVectorY.data, c, _mm_set1_ps(kDefaultVectorInit[1]));
      StoreFill(buffer.defaultVectorZ.data, c, _mm_set1_ps(kDefaultVectorInit[2]));
    }
    ClearGroupExtras<false>(buffer, c);
  }
}

namespace {

// Up to kChunkGroups groups at a time: every draw of a group first (in the kernel's order, group by
// group), then each stream's groups stored one after the other, so that non-temporal stores fill
// whole cache lines instead of 16 bytes of each of some 30 streams in turn.
constexpr int32_t kChunkGroups = 8;

// Overwrites slots first up to buffer.Count(), so the count must already include the new
// particles. The last group is written whole, up to three slots past the count. Draws per group
// run seeds, lifetime, sizes, rotations, colour, an order different from SpawnFromRequest, so the
// same generator state gives different particles on the two paths.
template <bool kStream>
void SpawnGroups(StartValuesModule& module, const CoreSettingsModule& main, ParticleBuffer& buffer,
                 const Matrix44& spawnTransform, int32_t first, float time) {
  assert(first % 4 == 0);
  const SpawnFrame f = MakeFrame(main, spawnTransform, time);
  const ParticleSpawnOverrides& o = module.spawnOverrides;
  const __m128i tint =
      _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(o.tint)), _mm_setzero_si128());  // 16-bit channels
  // Two pixels' worth of 16-bit channels, so one register multiplies both the low and the high
  // half of the four unpacked colours.
  const __m128i tint2 = _mm_unpacklo_epi64(tint, tint);
  const __m128i rounding = _mm_set1_epi16(kSpawnTintRounding);
  const __m128 scaleX = _mm_set1_ps(o.sizeScale.x), scaleY = _mm_set1_ps(o.sizeScale.y),
               scaleZ = _mm_set1_ps(o.sizeScale.z);
  const __m128 turnX = _mm_set1_ps(o.rotationOffset.x), turnY = _mm_set1_ps(o.rotationOffset.y),
               turnZ = _mm_set1_ps(o.rotationOffset.z);
  const double axisSquared = static_cast<double>(o.axis.x) * o.axis.x + static_cast<double>(o.axis.y) * o.axis.y +
                             static_cast<double>(o.axis.z) * o.axis.z;
  // An override axis that is practically zero counts as unset and the default takes its place. An
  // axis that passes is stored as given, without normalising.
  const bool ownAxis = axisSquared > kAxisEpsilon;
  const __m128 ax = _mm_set1_ps(ownAxis ? o.axis.x : kDefaultVectorInit[0]);
  const __m128 ay = _mm_set1_ps(ownAxis ? o.axis.y : kDefaultVectorInit[1]);
  const __m128 az = _mm_set1_ps(ownAxis ? o.axis.z : kDefaultVectorInit[2]);
  const __m128 zero = _mm_setzero_ps();
  const bool size3D = buffer.has3DSize;
  const bool rotation3D = buffer.has3DRotation;
  const int32_t count = buffer.Count();
  // The generator in a local for the loop: stores to the streams cannot alias it, so its words stay
  // in registers; it goes back to the module at the end.
  SimdRandom random = module.spawnRandom;
  // Prepared once per call instead of once per group, as the start curves stay the same throughout
  // the loop.
  const RangeCurveLanes lifetime(module.lifetimeAtSpawn), sizeCurveX(module.sizeAtSpawnX),
      sizeCurveY(module.sizeAtSpawnY), sizeCurveZ(module.sizeAtSpawnZ), rotationCurveX(module.rotationAtSpawnX),
      rotationCurveY(module.rotationAtSpawnY), rotationCurveZ(module.rotationAtSpawnZ);
  for (int32_t chunk = first; chunk < count; chunk += 4 * kChunkGroups) {
    // Groups still to do, rounded up. With first = 8 and a count of 45 the first chunk has 10 left
    // and takes 8; the next starts at slot 40 with (5 + 3) / 4 = 2 groups and ends at slot 47.
    const int32_t left = (count - chunk + 3) / 4;
    const int32_t groups = left < kChunkGroups ? left : kChunkGroups;
    __m128i seeds[kChunkGroups], colors[kChunkGroups];
    __m128 inverse[kChunkGroups], sizeX[kChunkGroups], sizeY[kChunkGroups], sizeZ[kChunkGroups];
    __m128 rotX[kChunkGroups], rotY[kChunkGroups], rotZ[kChunkGroups];
    for (int32_t g = 0; g < groups; ++g) {
      seeds[g] = random.NextWords();
      const __m128 flip = FlipFactor(module, seeds[g]);
      const __m128 f1 = FractionOf(random.NextWords());
      // The lower bound on the lifetime is applied before the reciprocal, which would otherwise
      // blow up for a sampled lifetime of 0.
      inverse[g] = RefinedReciprocal(
          _mm_max_ps(_mm_set1_ps(kMinSpawnLifetime), lifetime.Sample4(f.t, f1)));
      const __m128 x = NonNegative(sizeCurveX.Sample4(f.t, random.NextFloats()));
      sizeX[g] = _mm_mul_ps(x, scaleX);
      // y and z start from the unscaled x, so the per-axis scales still act on a uniform size: a
      // size of 2 with scales 1, 0.5 and 3 becomes 2, 1 and 6.
      __m128 y = x, z = x;
      if (size3D && module.sizePerAxis) {
        y = NonNegative(sizeCurveY.Sample4(f.t, random.NextFloats()));
        z = NonNegative(sizeCurveZ.Sample4(f.t, random.NextFloats()));
      }
      sizeY[g] = _mm_mul_ps(y, scaleY);
      sizeZ[g] = _mm_mul_ps(z, scaleZ);
      // The offset is added before the flip, so a mirrored particle has its rotation offset
      // mirrored as well.
      rotZ[g] = _mm_mul_ps(_mm_add_ps(rotationCurveZ.Sample4(f.t, random.NextFloats()), turnZ),
                           flip);
      // Without separate rotation axes x and y stay zero and take no draws, and the x and y
      // offsets play no part.
      rotX[g] = rotY[g] = zero;
      if (rotation3D && module.rotationPerAxis) {
        rotX[g] = _mm_mul_ps(
            _mm_add_ps(rotationCurveX.Sample4(f.t, random.NextFloats()), turnX), flip);
        rotY[g] = _mm_mul_ps(
            _mm_add_ps(rotationCurveY.Sample4(f.t, random.NextFloats()), turnY), flip);
      }
      // colour x tint per channel: x = c * t + rounding, (x + (x >> 8)) >> 8.
      const __m128i sampled = SampleSpawnColor(module.colorAtSpawn, f.t, random.NextFloats());
      // The product of two bytes is at most 255 * 255 = 65025, which fits 16 bits only as an
      // unsigned value.
      __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(sampled, _mm_setzero_si128()), tint2), rounding);
      __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(sampled, _mm_setzero_si128()), tint2), rounding);
      // Approximates a division by 255. A plain shift by 8 would turn 65025 into 254; with x >> 8
      // added first, a rounding term from 1 to 255 brings it to 255, so a full tint leaves a full
      // channel unchanged. The shifts must be logical, since these values can exceed 32767.
      lo = _mm_srli_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), 8);
      hi = _mm_srli_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), 8);
      colors[g] = _mm_packus_epi16(lo, hi);
    }
    // A full chunk writes 8 * 16 = 128 consecutive bytes of one stream before the next stream is
    // touched.
    auto fill = [&](ParticleStream& stream, __m128 value) {
      for (int32_t g = 0; g < groups; ++g) Put<kStream>(stream.data + chunk + 4 * g, value);
    };
    auto store = [&](ParticleStream& stream, const __m128* values) {
      for (int32_t g = 0; g < groups; ++g) Put<kStream>(stream.data + chunk + 4 * g, values[g]);
    };
    auto storeWords = [&](ParticleWordStream& stream, const __m128i* values) {
      for (int32_t g = 0; g < groups; ++g) PutWords<kStream>(stream.data + chunk + 4 * g, values[g]);
    };
    storeWords(buffer.randomSeed, seeds);
    fill(buffer.positionX, f.px);
    fill(buffer.positionY, f.py);
    fill(buffer.positionZ, f.pz);
    fill(buffer.velocityX, f.dx);
    fill(buffer.velocityY, f.dy);
    fill(buffer.velocityZ, f.dz);
    fill(buffer.moduleVelocityX, zero);
    fill(buffer.moduleVelocityY, zero);
    fill(buffer.moduleVelocityZ, zero);
    // These particles start at age zero; the time argument only selects where the start curves are
    // sampled.
    fill(buffer.normalizedAge, zero);
    store(buffer.inverseLifetime, inverse);
    store(buffer.sizeX, sizeX);
    if (size3D) {
      store(buffer.sizeY, sizeY);
      store(buffer.sizeZ, sizeZ);
    }
    store(buffer.rotationZ, rotZ);
    if (rotation3D) {
      store(buffer.rotationX, rotX);
      store(buffer.rotationY, rotY);
    }
    if (buffer.hasAngularVelocity) {
      fill(buffer.angularVelocityZ, zero);
      if (rotation3D) {
        fill(buffer.angularVelocityX, zero);
        fill(buffer.angularVelocityY, zero);
      }
    }
    if (buffer.hasZeroVectorGroup) {
      fill(buffer.zeroVectorX, zero);
      fill(buffer.zeroVectorY, zero);
      fill(buffer.zeroVectorZ, zero);
    }
    storeWords(buffer.color, colors);
    if (buffer.hasDefaultVectorGroup) {
      fill(buffer.defaultVectorX, ax);
      fill(buffer.defaultVectorY, ay);
      fill(buffer.defaultVectorZ, az);
    }
    for (int32_t g = 0; g < groups; ++g) {
      const int32_t c = chunk + 4 * g;
      ClearGroupExtras<kStream>(buffer, c);
      if (buffer.hasHistoryRings && buffer.historyRings.ringLength > 0) {
        ParticleHistoryRing& rings = buffer.historyRings;
        for (int32_t lane = 0; lane < 4; ++lane) {
          const uint32_t slot = static_cast<uint32_t>(c + lane);
          // The ring arrays may end inside the last group; the slots rise with the lane, so the
          // first one outside ends the loop.
          if (slot >= rings.head.size) break;
          // An empty ring has a count of 0, its start at 0 and its head on the last entry, so a
          // ring length of 8 puts the head at 7.
          rings.head.data[slot] = rings.ringLength - 1;
          rings.start.data[slot] = 0;
          rings.count.data[slot] = 0;
        }
      }
    }
  }
  // Without this copy back, the next spawn would repeat the same draws.
  module.spawnRandom = random;
  // Makes the streaming stores visible before any store that follows, so a thread told afterwards
  // that the particles are ready doesn't read stale memory.
  if constexpr (kStream) _mm_sfence();
}

}  // namespace

// Writes the same values and advances the generator exactly as SpawnWithCachedStores does. Its
// stores bypass the cache, which pays off for large spawns whose streams aren't read again at
// once.
void SpawnWithOverrides(StartValuesModule& module, const CoreSettingsModule& main, ParticleBuffer& buffer,
                        const Matrix44& spawnTransform, int32_t first, float time) {
  SpawnGroups<true>(module, main, buffer, spawnTransform, first, time);
}

// Leaves the written streams in the cache, which suits spawns that are read or updated soon
// afterwards.
void SpawnWithCachedStores(StartValuesModule& module, const CoreSettingsModule& main, ParticleBuffer& buffer,
                           const Matrix44& spawnTransform, int32_t first, float time) {
  SpawnGroups<false>(module, main, buffer, spawnTransform, first, time);
}

namespace {

// Lane k of four values.
inline float Lane(__m128 v, int k) {
  // The aligned store needs a 16-byte aligned target; k must be 0 to 3.
  alignas(16) float out[4];
  _mm_store_ps(out, v);
  return out[k];
}
inline uint32_t WordLane(__m128i v, int k) {
  alignas(16) uint32_t out[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(out), v);
  return out[k];
}

// Runs fill(group first record, lanes in it) for every group of four records.
template <class Fill>
void ForGroups(int32_t count, Fill fill) {
  // A count of 6 calls fill(0, 4) and then fill(4, 2); a count of 0 calls nothing. The short group
  // still draws four lanes, and the spare ones are thrown away.
  for (int32_t g = 0; g < count; g += 4) fill(g, count - g < 4 ? count - g : 4);
}

}  // namespace

// Fills the fields that the parameters don't mark as given and leaves the given ones as found, so
// the caller must have written those first. Each field is finished for the whole batch before the
// next one draws, in the order rotation, size, colour, seed, lifetime. A given field skips its
// draws, which shifts the random values of the fields after it.
void FillScriptParticles(StartValuesModule& module, const CoreSettingsModule&, const ParticleBuffer& buffer,
                         const Matrix44& spawnTransform, const ParticleEmitOverrides& parameters,
                         ScriptParticle* records, int32_t count) {
  // Script particles sample the start curves at this fixed time, not at the system's current time.
  const __m128 t = _mm_set1_ps(kSpawnBase);
  SimdRandom& random = module.spawnRandom;
  const Matrix44& m = spawnTransform;
  if (!parameters.hasPosition) {
    for (int32_t i = 0; i < count; ++i) {
      records[i].position[0] = m.m[12];
      records[i].position[1] = m.m[13];
      records[i].position[2] = m.m[14];
    }
  }
  if (!parameters.hasVelocity) {
    float v[3];
    for (int r = 0; r < 3; ++r) {
      // Rotates and scales the default axis by the transform's upper 3x3 part, leaving out the
      // translation. Unlike the direction from MakeFrame the result isn't normalised, so the
      // transform's scale carries into the speed.
      v[r] = static_cast<float>(static_cast<double>(m.m[r]) * kDefaultAxis[0] +
                                static_cast<double>(m.m[4 + r]) * kDefaultAxis[1] +
                                static_cast<double>(m.m[8 + r]) * kDefaultAxis[2]);
    }
    for (int32_t i = 0; i < count; ++i) {
      for (int r = 0; r < 3; ++r) records[i].velocity[r] = v[r];
    }
  }
  // In a buffer without these streams the record's axis field is left untouched.
  if (!parameters.hasAxis && buffer.hasDefaultVectorGroup) {
    for (int32_t i = 0; i < count; ++i) {
      for (int r = 0; r < 3; ++r) records[i].defaultVector[r] = kDefaultAxis[r];
    }
  }
  if (!parameters.hasRotation) {
    ForGroups(count, [&](int32_t g, int32_t lanes) {
      if (buffer.has3DRotation) {
        // Drawn z, y, x, the reverse of the order in which the record stores them; swapping these
        // statements would exchange the random values between axes.
        const __m128 z = module.rotationAtSpawnZ.Sample4(t, FractionOf(random.NextWords()));
        const __m128 y = module.rotationAtSpawnY.Sample4(t, FractionOf(random.NextWords()));
        const __m128 x = module.rotationAtSpawnX.Sample4(t, FractionOf(random.NextWords()));
        for (int k = 0; k < lanes; ++k) {
          records[g + k].rotation[0] = Lane(x, k);
          records[g + k].rotation[1] = Lane(y, k);
          records[g + k].rotation[2] = Lane(z, k);
        }
      } else {
        const __m128 z = module.rotationAtSpawnZ.Sample4(t, random.NextFloats());
        for (int k = 0; k < lanes; ++k) {
          records[g + k].rotation[0] = 0.0f;
          records[g + k].rotation[1] = 0.0f;
          records[g + k].rotation[2] = Lane(z, k);
        }
      }
    });
  }
  if (!parameters.hasAngularVelocity) {
    for (int32_t i = 0; i < count; ++i) {
      for (int r = 0; r < 3; ++r) records[i].angularVelocity[r] = kZeroVector[r];
    }
  }
  if (!parameters.hasSize) {
    ForGroups(count, [&](int32_t g, int32_t lanes) {
      __m128 x, y, z;
      if (buffer.has3DSize) {
        // Drawn Z, Y, X.
        z = NonNegative(module.sizeAtSpawnZ.Sample4(t, random.NextFloats()));
        y = NonNegative(module.sizeAtSpawnY.Sample4(t, random.NextFloats()));
        x = NonNegative(module.sizeAtSpawnX.Sample4(t, random.NextFloats()));
      } else {
        // One draw serves the three axes, so the record's y and z sizes are set even when the
        // buffer has no streams for them.
        x = y = z = NonNegative(module.sizeAtSpawnX.Sample4(t, random.NextFloats()));
      }
      for (int k = 0; k < lanes; ++k) {
        records[g + k].size[0] = Lane(x, k);
        records[g + k].size[1] = Lane(y, k);
        records[g + k].size[2] = Lane(z, k);
      }
    });
  }
  if (!parameters.hasColor) {
    ForGroups(count, [&](int32_t g, int32_t lanes) {
      const __m128i colors = SampleSpawnColor(module.colorAtSpawn, t, random.NextFloats());
      for (int k = 0; k < lanes; ++k) records[g + k].color = WordLane(colors, k);
    });
  }
  if (!parameters.hasSeed) {
    ForGroups(count, [&](int32_t g, int32_t lanes) {
      const __m128i seeds = random.NextWords();
      for (int k = 0; k < lanes; ++k) records[g + k].randomSeed = WordLane(seeds, k);
    });
  }
  if (parameters.hasLifetime) {
    // A given lifetime is taken as it is, without the lower bound used for sampled ones, and the
    // particle starts with all of it remaining.
    for (int32_t i = 0; i < count; ++i) records[i].remainingLifetime = records[i].startLifetime;
  } else {
    ForGroups(count, [&](int32_t g, int32_t lanes) {
      const __m128 L =
          _mm_max_ps(_mm_set1_ps(kMinSpawnLifetime), module.lifetimeAtSpawn.Sample4(t, random.NextFloats()));
      // Both fields take the same value, so the particle starts with its full lifetime ahead of
      // it.
      for (int k = 0; k < lanes; ++k) records[g + k].remainingLifetime = records[g + k].startLifetime = Lane(L, k);
    });
  }
}
