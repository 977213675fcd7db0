/*
 * Keeps the particles of one system in parallel arrays, where slot i of each active stream belongs
 * to the same particle and the size of positionX serves as the count. Switching on an optional
 * group sets its flag and creates its streams at the current count and capacity;
 * ForEachActiveStream reads those flags, so Reserve, Resize and MoveParticle all treat the same
 * set. Scripts exchange whole records with these streams, by slot range or through the event
 * lists. A spawn is a pair of calls: BeginParticleSpawn opens slots from a multiple of four, and
 * EndParticleSpawn closes the gap before them and sets the final count.
 */
#include "particles/core/particle_buffer.h"

#include <xmmintrin.h>
#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "foundation/reporting/report.h"
#include "particles/particle_constants.h"

namespace {

// Overwrites the fields without freeing anything, so it is meant for an array that owns no storage
// yet; on a filled one the pointer would be lost.
template <class T, size_t A>
void InitArray(DynamicArray<T, A>& array, MemoryTag tag) {
  array.data = nullptr;
  array.tag = tag;
  array.size = 0;
  array.capacity = 0;
}

// Sets the element count of a stream, new elements a copy of fill; reserves exactly count when the
// capacity is smaller.
template <class T, size_t A>
bool ResizeStream(DynamicArray<T, A>& stream, size_t count, const T& fill) {
  // On a failed reservation the size and the elements stay as they were, and the caller learns of
  // it only from the result.
  if (count > stream.Capacity() && !stream.ReserveElements(count)) return false;
  // The fill starts at the old size, not at the old capacity. A stream cut from 8 to 5 and grown
  // back to 8 gets slots 5 to 7 filled again, so values of removed particles do not come back.
  for (size_t i = stream.size; i < count; ++i) stream.data[i] = fill;
  stream.size = count;
  return true;
}

// A new stream group member: as many elements as the buffer holds, reserved to its capacity.
template <class T, size_t A>
void CreateStream(DynamicArray<T, A>& stream, size_t count, size_t capacity, const T& fill) {
  // With the size at 0, the fill covers every element, even when the stream was in use before and
  // still has storage.
  stream.size = 0;
  if (stream.ReserveElements(capacity)) ResizeStream(stream, count, fill);
}

// The x and y angular velocities are kept only while both 3D rotation and angular velocity are on:
// whichever of the two is switched on second creates them.
void CreateAngularVelocityXY(ParticleBuffer& buffer, size_t count, size_t capacity) {
  CreateStream(buffer.angularVelocityX, count, capacity, 0.0f);
  CreateStream(buffer.angularVelocityY, count, capacity, 0.0f);
}

}  // namespace

// The array members get their empty state here by hand. A new stream member has to be added to
// this list and to the one in Destroy, and to ForEachActiveStream if it is to follow the particle
// count.
ParticleBuffer::ParticleBuffer() : moduleBits(kMemoryTagParticleBits), eventBits(kMemoryTagParticleBits) {
  ParticleStream* streams[] = {&positionX,        &positionY,        &positionZ,        &velocityX,
                               &velocityY,        &velocityZ,        &moduleVelocityX,  &moduleVelocityY,
                               &moduleVelocityZ,  &zeroVectorX,      &zeroVectorY,      &zeroVectorZ,
                               &defaultVectorX,   &defaultVectorY,   &defaultVectorZ,   &rotationX,
                               &rotationY,        &rotationZ,        &angularVelocityX, &angularVelocityY,
                               &angularVelocityZ, &sizeX,            &sizeY,            &sizeZ,
                               &normalizedAge,    &inverseLifetime};
  for (ParticleStream* stream : streams) InitArray(*stream, kMemoryTagParticleStream);
  InitArray(color, kMemoryTagParticleStream);
  InitArray(randomSeed, kMemoryTagParticleStream);
  for (ParticleWordStream& stream : customStream) InitArray(stream, kMemoryTagParticleStream);
  InitArray(moduleRecords, kMemoryTagParticleStream);
  for (DynamicArray<int32_t>& list : eventLists) InitArray(list, kMemoryTagParticleStream);
  for (auto& vectors : scriptVectors) InitArray(vectors, kMemoryTagParticleStream);
  InitArray(historyRings.points, kMemoryTagParticleStream);
  InitArray(historyRings.head, kMemoryTagParticleStream);
  InitArray(historyRings.start, kMemoryTagParticleStream);
  InitArray(historyRings.count, kMemoryTagParticleStream);
}

// The one place that decides which streams follow the particle count. The callback must accept
// both float and word streams. A stream left out here would be neither grown by Resize nor copied
// by MoveParticle, and its slots would no longer match the particles.
template <class F>
void ParticleBuffer::ForEachActiveStream(F&& f) {
  ParticleStream* always[] = {&positionX, &positionY,       &positionZ,       &velocityX,       &velocityY,
                              &velocityZ, &moduleVelocityX, &moduleVelocityY, &moduleVelocityZ, &rotationZ,
                              &sizeX,     &normalizedAge,   &inverseLifetime};
  for (ParticleStream* stream : always) f(*stream);
  f(color);
  f(randomSeed);
  if (hasZeroVectorGroup) {
    f(zeroVectorX);
    f(zeroVectorY);
    f(zeroVectorZ);
  }
  if (hasDefaultVectorGroup) {
    f(defaultVectorX);
    f(defaultVectorY);
    f(defaultVectorZ);
  }
  if (has3DRotation) {
    f(rotationX);
    f(rotationY);
  }
  if (hasAngularVelocity) {
    f(angularVelocityZ);
    // Must stay the same condition under which Enable3DRotation and EnableAngularVelocity create
    // the x and y streams; visiting them earlier would make Resize allocate streams that no reader
    // uses.
    if (has3DRotation) {
      f(angularVelocityX);
      f(angularVelocityY);
    }
  }
  if (has3DSize) {
    f(sizeY);
    f(sizeZ);
  }
  for (int32_t i = 0; i < customStreamCount; ++i) f(customStream[i]);
}

// Goes through all streams by name instead of the active ones, since a stream can hold storage
// while inactive: SetCustomStreamCount lowers the count without freeing. The group flags are left
// as they are.
void ParticleBuffer::Destroy() {
  ParticleStream* streams[] = {&positionX,        &positionY,        &positionZ,        &velocityX,
                               &velocityY,        &velocityZ,        &moduleVelocityX,  &moduleVelocityY,
                               &moduleVelocityZ,  &zeroVectorX,      &zeroVectorY,      &zeroVectorZ,
                               &defaultVectorX,   &defaultVectorY,   &defaultVectorZ,   &rotationX,
                               &rotationY,        &rotationZ,        &angularVelocityX, &angularVelocityY,
                               &angularVelocityZ, &sizeX,            &sizeY,            &sizeZ,
                               &normalizedAge,    &inverseLifetime};
  for (ParticleStream* stream : streams) {
    stream->FreeStorage();
    stream->size = 0;
    stream->capacity = 0;
  }
  auto freeArray = [](auto& array) {
    array.FreeStorage();
    array.size = 0;
    array.capacity = 0;
  };
  freeArray(color);
  freeArray(randomSeed);
  for (ParticleWordStream& stream : customStream) freeArray(stream);
  freeArray(moduleRecords);
  for (DynamicArray<int32_t>& list : eventLists) freeArray(list);
  for (auto& vectors : scriptVectors) freeArray(vectors);
  freeArray(historyRings.points);
  freeArray(historyRings.head);
  freeArray(historyRings.start);
  freeArray(historyRings.count);
  moduleBits.Resize(0, false);
  eventBits.Resize(0, false);
}

bool ParticleBuffer::Reserve(int32_t capacity) {
  // Storage only grows here; a smaller request is a success that changes nothing.
  if (capacity <= Capacity()) return true;
  const size_t n = static_cast<size_t>(capacity);
  bool ok = true;
  // The call stands before "&& ok" on purpose: with the operands swapped, the first failure would
  // skip the reservation of all later streams.
  ForEachActiveStream([&](auto& stream) { ok = stream.ReserveElements(n) && ok; });
  for (auto& vectors : scriptVectors) {
    // Script vectors have no flag of their own; a non-null data pointer marks them as in use.
    if (vectors.data != nullptr) ok = vectors.ReserveElements(n) && ok;
  }
  if (hasModuleBits && moduleBits.bitCount < n) ok = moduleBits.Resize(static_cast<uint32_t>(n), false) && ok;
  if (eventBitsEnabled && eventBits.bitCount < n) ok = eventBits.Resize(static_cast<uint32_t>(n), false) && ok;
  // The rings are sized by particle capacity, so they are laid out again once positionX has grown.
  // Running this before the streams grow would size them to the old capacity.
  if (hasHistoryRings) EnableHistoryRings();
  return ok;
}

// A negative count is taken as 0. Shrinking lowers the sizes and keeps the storage, while growing
// past the capacity reserves exactly the new count, so callers that grow often should call Reserve
// with some headroom first.
bool ParticleBuffer::Resize(int32_t count) {
  if (count < 0) count = 0;
  if (count == Count()) return true;
  const size_t n = static_cast<size_t>(count);
  bool ok = true;
  ForEachActiveStream([&](auto& stream) {
    using Element = std::remove_reference_t<decltype(stream.data[0])>;
    // Element{} is zero, so new particles start with zero in every active stream, the default
    // vector and the y and z sizes included, until someone writes them.
    ok = ResizeStream(stream, n, Element{}) && ok;
  });
  // The bit arrays grow with the count but are not cut when it falls, so bitCount may be larger
  // than the number of particles.
  if (hasModuleBits && moduleBits.bitCount < n) ok = moduleBits.Resize(static_cast<uint32_t>(n), false) && ok;
  if (eventBitsEnabled && eventBits.bitCount < n) ok = eventBits.Resize(static_cast<uint32_t>(n), false) && ok;
  for (auto& vectors : scriptVectors) {
    if (vectors.data != nullptr) ok = ResizeStream(vectors, n, ParticleScriptVector{}) && ok;
  }
  return ok;
}

// Copies one particle over another and leaves the source and the count as they are; the caller
// drops the source slot afterwards. Both slots must lie inside the streams, as the stream copies
// do no range check here.
void ParticleBuffer::MoveParticle(int32_t destination, int32_t source) {
  ForEachActiveStream([&](auto& stream) { stream.data[destination] = stream.data[source]; });
  if (hasModuleBits) {
    BitArray::AssignBit(moduleBits[static_cast<uint32_t>(destination)], moduleBits.Test(static_cast<uint32_t>(source)));
  }
  // Resize can raise the count past the ring storage, which only follows on Reserve or a ring
  // resize. Slots beyond particleCapacity have no ring to copy.
  if (hasHistoryRings && historyRings.ringLength > 0 &&
      static_cast<uint32_t>(std::max(destination, source)) < historyRings.particleCapacity) {
    const uint32_t r = historyRings.ringLength;
    const uint32_t d = static_cast<uint32_t>(destination), s = static_cast<uint32_t>(source);
    // The ring is copied slot for slot, not unrolled, so head, start and count can be taken over
    // unchanged.
    for (uint32_t k = 0; k < r; ++k) historyRings.points[d * r + k] = historyRings.points[s * r + k];
    historyRings.head[d] = historyRings.head[s];
    historyRings.start[d] = historyRings.start[s];
    historyRings.count[d] = historyRings.count[s];
  }
  for (auto& vectors : scriptVectors) {
    if (vectors.data != nullptr && static_cast<size_t>(std::max(destination, source)) < vectors.size) {
      vectors.data[destination] = vectors.data[source];
    }
  }
}

// Fills the hole with the last particle, so order is not kept. With count 5 and slot 1, particle 4
// lands in slot 1 and count becomes 4; a loop going upwards must look at slot 1 again. Only the
// caller's count changes: Count() stays until the caller passes the new value to Resize.
void ParticleBuffer::RemoveParticle(int32_t slot, int32_t& count) {
  // The death sub-emission of the system joins here with the sub-emitter step.
  const int32_t last = count - 1;
  if (slot != last) MoveParticle(slot, last);
  count = last;
}

void ParticleBuffer::Enable3DRotation() {
  if (has3DRotation) return;
  has3DRotation = true;
  // Count and capacity come from positionX, so the new streams match the others at once and
  // existing particles start with zero x and y rotation. The z rotation has a stream from the
  // beginning.
  const size_t n = positionX.size, cap = positionX.Capacity();
  CreateStream(rotationX, n, cap, 0.0f);
  CreateStream(rotationY, n, cap, 0.0f);
  if (hasAngularVelocity) CreateAngularVelocityXY(*this, n, cap);
}

void ParticleBuffer::EnableAngularVelocity() {
  if (hasAngularVelocity) return;
  hasAngularVelocity = true;
  const size_t n = positionX.size, cap = positionX.Capacity();
  CreateStream(angularVelocityZ, n, cap, 0.0f);
  if (has3DRotation) CreateAngularVelocityXY(*this, n, cap);
}

void ParticleBuffer::Enable3DSize() {
  if (has3DSize) return;
  has3DSize = true;
  const size_t n = positionX.size, cap = positionX.Capacity();
  // Both streams are created empty and sized below, where the result of each resize can be checked
  // before the copy writes into them.
  CreateStream(sizeY, 0, cap, 0.0f);
  CreateStream(sizeZ, 0, cap, 0.0f);
  if (ResizeStream(sizeY, n, 0.0f) && ResizeStream(sizeZ, n, 0.0f)) {
    // Existing particles keep their uniform size: y and z take the x value, which is also what
    // GetParticle reports for them while the group is off.
    for (size_t i = 0; i < n; ++i) sizeY.data[i] = sizeZ.data[i] = sizeX.data[i];
  }
}

void ParticleBuffer::EnableZeroVectorGroup() {
  if (hasZeroVectorGroup) return;
  hasZeroVectorGroup = true;
  const size_t n = positionX.size, cap = positionX.Capacity();
  CreateStream(zeroVectorX, n, cap, 0.0f);
  CreateStream(zeroVectorY, n, cap, 0.0f);
  CreateStream(zeroVectorZ, n, cap, 0.0f);
}

void ParticleBuffer::EnableDefaultVectorGroup() {
  if (hasDefaultVectorGroup) return;
  hasDefaultVectorGroup = true;
  const size_t n = positionX.size, cap = positionX.Capacity();
  // Only particles present now get these initial values; slots that Resize adds later start at
  // zero like those of any other stream.
  CreateStream(defaultVectorX, n, cap, kDefaultVectorInit[0]);
  CreateStream(defaultVectorY, n, cap, kDefaultVectorInit[1]);
  CreateStream(defaultVectorZ, n, cap, kDefaultVectorInit[2]);
}

void ParticleBuffer::EnableModuleBitArray() {
  if (hasModuleBits) return;
  hasModuleBits = true;
  moduleBits.Resize(0, false);
  // Sized to the capacity, not the count, so that growing within the capacity needs no new bits.
  moduleBits.Resize(static_cast<uint32_t>(std::max(positionX.Capacity(), positionX.size)), false);
}

void ParticleBuffer::SetScriptBitArrayEnabled(bool enabled) {
  if (enabled == eventBitsEnabled) return;
  eventBitsEnabled = enabled;
  // Both directions drop the old bits first. While disabled the array has no bits, and after
  // enabling it has one for each present particle; Resize extends it as the count grows.
  eventBits.Resize(0, false);
  if (enabled) eventBits.Resize(static_cast<uint32_t>(positionX.size), false);
}

void ParticleBuffer::SetCustomStreamCount(int32_t count) {
  // Two is the limit of both the customStream array and the custom words of a script record.
  count = std::clamp(count, 0, 2);
  const size_t n = positionX.size, cap = positionX.Capacity();
  // Runs only for streams that are being added. Going from 2 to 1 and back to 2 gives stream 1
  // zeros again, not its former values.
  for (int32_t i = customStreamCount; i < count; ++i) CreateStream(customStream[i], n, cap, 0u);
  customStreamCount = count;
}

void ParticleBuffer::EnableHistoryRings() {
  hasHistoryRings = true;
  // A ring has at least 4 points: a length of 0 becomes 4, a length of 6 stays 6. Reserve calls
  // this again with the rings already on, so a longer length set earlier must survive.
  ResizeHistoryRings(historyRings.ringLength > 3 ? historyRings.ringLength : 4);
}

// Lays out r points per particle in one block, particle i owning slots i * r to i * r + r - 1.
// Since a new r moves every ring, the points are copied into fresh storage instead of being grown
// in place.
bool ParticleBuffer::ResizeHistoryRings(uint32_t r) {
  ParticleHistoryRing& rings = historyRings;
  const uint32_t c = static_cast<uint32_t>(std::max(positionX.Capacity(), positionX.size));
  if (rings.particleCapacity == c && rings.ringLength == r) return true;
  DynamicArray<ParticleScriptVector> points;
  InitArray(points, kMemoryTagParticleStream);
  if (!points.ReserveElements(static_cast<size_t>(c) * r)) return false;
  points.size = static_cast<size_t>(c) * r;
  // An empty buffer has no storage yet: its rings are made with its first particles.
  if (points.size > 0) std::memset(static_cast<void*>(points.data), 0, points.size * sizeof(ParticleScriptVector));
  const uint32_t oldParticles = rings.particleCapacity;
  // An empty ring has its head at r - 1, so one step forward, modulo r, arrives at slot 0.
  if (!ResizeStream(rings.head, c, r - 1) || !ResizeStream(rings.start, c, 0u) || !ResizeStream(rings.count, c, 0u)) {
    points.FreeStorage();
    return false;
  }
  // A shorter ring keeps its newest points.
  for (uint32_t i = 0; i < std::min(oldParticles, c); ++i) {
    const uint32_t held = std::min(rings.count[i], r);
    const uint32_t skip = rings.count[i] - held;
    for (uint32_t k = 0; k < held; ++k) {
      // Unrolls the old ring oldest first. With old length 6, count 6, start 2 and r 4, held is 4
      // and skip is 2: old slots 4, 5, 0, 1 become new slots 0 to 3, and the head becomes 3. An
      // empty ring skips the loop, so an old length of 0 is never used as a divisor.
      points[i * r + k] = rings.points[i * rings.ringLength + (rings.start[i] + skip + k) % rings.ringLength];
    }
    rings.count[i] = held;
    rings.start[i] = 0;
    rings.head[i] = held == 0 ? r - 1 : (held - 1) % r;
  }
  // The old points may be freed only now, after the loop has read them; the length and capacity
  // that describe their layout change last for the same reason.
  rings.points.FreeStorage();
  rings.points = points;
  rings.particleCapacity = c;
  rings.ringLength = r;
  return true;
}

void ParticleBuffer::SetModuleListActive(bool active) {
  if (active == moduleListActive) return;
  moduleListActive = active;
  // Switching off discards the records, so a later activation starts with an empty list.
  if (!active) moduleRecords.Clear();
}

void ParticleBuffer::ClearAll() {
  // Sets the sizes to 0 but keeps the storage and the enabled groups, so the system can fill up
  // again without allocating.
  Resize(0);
  for (DynamicArray<int32_t>& list : eventLists) list.Clear();
  if (eventBits.words != nullptr) std::memset(eventBits.words, 0, eventBits.wordCount * sizeof(uint32_t));
}

void ParticleBuffer::GetParticle(int32_t i, ScriptParticle& out) const {
  // Cleared first, so the words of groups that are off read as zero. The default vector is the
  // exception and falls back to kReferenceUp below.
  out = ScriptParticle{};
  out.position[0] = positionX[i], out.position[1] = positionY[i], out.position[2] = positionZ[i];
  out.velocity[0] = velocityX[i], out.velocity[1] = velocityY[i], out.velocity[2] = velocityZ[i];
  out.moduleVelocity[0] = moduleVelocityX[i], out.moduleVelocity[1] = moduleVelocityY[i];
  out.moduleVelocity[2] = moduleVelocityZ[i];
  if (hasZeroVectorGroup) {
    out.zeroVector[0] = zeroVectorX[i], out.zeroVector[1] = zeroVectorY[i], out.zeroVector[2] = zeroVectorZ[i];
  }
  if (hasDefaultVectorGroup) {
    out.defaultVector[0] = defaultVectorX[i], out.defaultVector[1] = defaultVectorY[i];
    out.defaultVector[2] = defaultVectorZ[i];
  } else {
    std::memcpy(out.defaultVector, kReferenceUp, sizeof(out.defaultVector));
  }
  if (has3DRotation) out.rotation[0] = rotationX[i], out.rotation[1] = rotationY[i];
  out.rotation[2] = rotationZ[i];
  if (hasAngularVelocity) {
    out.angularVelocity[2] = angularVelocityZ[i];
    if (has3DRotation) out.angularVelocity[0] = angularVelocityX[i], out.angularVelocity[1] = angularVelocityY[i];
  }
  out.size[0] = sizeX[i];
  out.size[1] = has3DSize ? sizeY[i] : sizeX[i];
  out.size[2] = has3DSize ? sizeZ[i] : sizeX[i];
  out.color = color[i];
  out.randomSeed = randomSeed[i];
  const double inverse = inverseLifetime[i];
  // Age is stored as a fraction of the lifetime and the lifetime as its inverse. With the unit and
  // both age factors at 1, age 0.25 and inverse 0.5 give 1.5 remaining of a start lifetime of 2.
  // The work is done in double and rounded once at the end.
  out.remainingLifetime =
      static_cast<float>((kUnitDouble - static_cast<double>(normalizedAge[i]) * kAgeReadFactor / kAgeEnd) / inverse);
  out.startLifetime = static_cast<float>(kUnitDouble / inverse);
  for (int32_t k = 0; k < customStreamCount; ++k) out.custom[k] = customStream[k][i];
}

// Words whose group is off are dropped, not stored: without 3D size only size[0] counts, and a
// default vector is lost unless its group was enabled before. Writing a particle also clears its
// event bit and its module bit.
void ParticleBuffer::SetParticle(int32_t i, const ScriptParticle& in) {
  positionX[i] = in.position[0], positionY[i] = in.position[1], positionZ[i] = in.position[2];
  velocityX[i] = in.velocity[0], velocityY[i] = in.velocity[1], velocityZ[i] = in.velocity[2];
  moduleVelocityX[i] = in.moduleVelocity[0], moduleVelocityY[i] = in.moduleVelocity[1];
  moduleVelocityZ[i] = in.moduleVelocity[2];
  if (hasZeroVectorGroup) {
    zeroVectorX[i] = in.zeroVector[0], zeroVectorY[i] = in.zeroVector[1], zeroVectorZ[i] = in.zeroVector[2];
  }
  if (hasDefaultVectorGroup) {
    defaultVectorX[i] = in.defaultVector[0], defaultVectorY[i] = in.defaultVector[1];
    defaultVectorZ[i] = in.defaultVector[2];
  }
  if (has3DRotation) rotationX[i] = in.rotation[0], rotationY[i] = in.rotation[1];
  rotationZ[i] = in.rotation[2];
  if (hasAngularVelocity) {
    angularVelocityZ[i] = in.angularVelocity[2];
    if (has3DRotation) angularVelocityX[i] = in.angularVelocity[0], angularVelocityY[i] = in.angularVelocity[1];
  }
  sizeX[i] = in.size[0];
  if (has3DSize) sizeY[i] = in.size[1], sizeZ[i] = in.size[2];
  color[i] = in.color;
  randomSeed[i] = in.randomSeed;
  // A remaining lifetime above the start is stored as the start (age 0).
  const float start = in.startLifetime;
  const float remaining = std::min(in.remainingLifetime, start);
  inverseLifetime[i] = static_cast<float>(kUnitDouble / start);
  // The inverse of GetParticle's formula: with factors of 1, start 2 and remaining 1.5 give age
  // 0.25. A start of 0 would divide 0 by 0, so the age is set to 0 instead.
  normalizedAge[i] =
      (start == 0.0f || start == kHuge) ? 0.0f : static_cast<float>((start - remaining) / start * kAgeEnd / kAgeReadFactor);
  for (int32_t k = 0; k < customStreamCount; ++k) customStream[k][i] = in.custom[k];
  if (eventBitsEnabled && static_cast<uint32_t>(i) < eventBits.bitCount) {
    BitArray::AssignBit(eventBits[static_cast<uint32_t>(i)], false);
  }
  if (hasModuleBits && static_cast<uint32_t>(i) < moduleBits.bitCount) {
    BitArray::AssignBit(moduleBits[static_cast<uint32_t>(i)], false);
  }
}

int32_t ParticleBuffer::GetParticles(ScriptParticle* out, int32_t count, int32_t first) const {
  if (out == nullptr || count <= 0 || first < 0 || first >= Count()) return 0;
  // With 10 particles, first 8 and count 5, n is 2.
  const int32_t n = std::min(count, Count() - first);
  // Scripts read whole systems every frame, so four records are built at a time: the 30 words of
  // four particles are loaded stream by stream and transposed into the records, four words a
  // store. A word without a stream reads four copies of its constant; the lifetimes' double
  // divisions go two at a time (the same correctly rounded quotients as GetParticle's).
  static_assert(sizeof(ScriptParticle) == 30 * sizeof(float), "a record is 30 words");
  // Four values wide because each load takes four words, also from a constant.
  alignas(16) static const float kZeros[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  alignas(16) const float up[3][4] = {{kReferenceUp[0], kReferenceUp[0], kReferenceUp[0], kReferenceUp[0]},
                                      {kReferenceUp[1], kReferenceUp[1], kReferenceUp[1], kReferenceUp[1]},
                                      {kReferenceUp[2], kReferenceUp[2], kReferenceUp[2], kReferenceUp[2]}};
  alignas(16) float lifetimes[2][4];
  const float* words[30];
  bool streamed[30];
  // Entry w of both tables describes word w of ScriptParticle, so the indices below must follow
  // the field order of that struct. A streamed word is read at the particle's slot, any other from
  // the start of its four constants.
  auto set = [&](int w, const float* stream) {
    words[w] = stream != nullptr ? stream : kZeros;
    streamed[w] = stream != nullptr;
  };
  // The bits are only loaded, shuffled and stored, with no arithmetic on them, so colors, seeds
  // and custom words arrive unchanged although they travel as floats.
  const auto asFloats = [](const ParticleWordStream& stream) { return reinterpret_cast<const float*>(stream.data); };
  set(0, positionX.data), set(1, positionY.data), set(2, positionZ.data);
  set(3, velocityX.data), set(4, velocityY.data), set(5, velocityZ.data);
  set(6, moduleVelocityX.data), set(7, moduleVelocityY.data), set(8, moduleVelocityZ.data);
  set(9, hasZeroVectorGroup ? zeroVectorX.data : nullptr), set(10, hasZeroVectorGroup ? zeroVectorY.data : nullptr);
  set(11, hasZeroVectorGroup ? zeroVectorZ.data : nullptr);
  for (int c = 0; c < 3; ++c) {
    const ParticleStream* group[3] = {&defaultVectorX, &defaultVectorY, &defaultVectorZ};
    words[12 + c] = hasDefaultVectorGroup ? group[c]->data : up[c];
    streamed[12 + c] = hasDefaultVectorGroup;
  }
  set(15, has3DRotation ? rotationX.data : nullptr), set(16, has3DRotation ? rotationY.data : nullptr);
  set(17, rotationZ.data);
  set(18, hasAngularVelocity && has3DRotation ? angularVelocityX.data : nullptr);
  set(19, hasAngularVelocity && has3DRotation ? angularVelocityY.data : nullptr);
  set(20, hasAngularVelocity ? angularVelocityZ.data : nullptr);
  set(21, sizeX.data), set(22, has3DSize ? sizeY.data : sizeX.data), set(23, has3DSize ? sizeZ.data : sizeX.data);
  set(24, asFloats(color)), set(25, asFloats(randomSeed));
  // The lifetimes have no stream of their own. They point at this small array, which lifetimePair
  // refills before each group of four is loaded.
  words[26] = lifetimes[0], streamed[26] = false;
  words[27] = lifetimes[1], streamed[27] = false;
  set(28, customStreamCount > 0 ? asFloats(customStream[0]) : nullptr);
  set(29, customStreamCount > 1 ? asFloats(customStream[1]) : nullptr);
  const __m128d one = _mm_set1_pd(kUnitDouble);
  // Computes remaining and start lifetime for slots i and i + 1 into the given lane and the next.
  // Two calls with lanes 0 and 2 fill all four; the 8-byte loads read just the two floats needed.
  auto lifetimePair = [&](int32_t i, int lane) {
    const __m128d inverse =
        _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&inverseLifetime[i]))));
    const __m128d age =
        _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&normalizedAge[i]))));
    // With both factors 1 (multiplying and dividing by 1 are exact) the age is used as it is.
    const __m128d scaledAge = kAgeReadFactor == 1.0f && kAgeEnd == 1.0f
                                  ? age
                                  : _mm_div_pd(_mm_mul_pd(age, _mm_set1_pd(kAgeReadFactor)), _mm_set1_pd(kAgeEnd));
    const __m128d remaining = _mm_div_pd(_mm_sub_pd(one, scaledAge), inverse);
    const __m128d start = _mm_div_pd(one, inverse);
    _mm_storel_pi(reinterpret_cast<__m64*>(&lifetimes[0][lane]), _mm_cvtpd_ps(remaining));
    _mm_storel_pi(reinterpret_cast<__m64*>(&lifetimes[1][lane]), _mm_cvtpd_ps(start));
  };
  int32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const int32_t i = first + k;
    lifetimePair(i, 0);
    lifetimePair(i + 2, 2);
    float* records[4];
    for (int r = 0; r < 4; ++r) records[r] = reinterpret_cast<float*>(&out[k + r]);
    // Unaligned loads, because first can be any slot: from first = 3 the groups begin at slots 3,
    // 7, 11.
    auto load = [&](int w) { return _mm_loadu_ps(words[w] + (streamed[w] ? i : 0)); };
    for (int w = 0; w < 28; w += 4) {
      __m128 r0 = load(w), r1 = load(w + 1), r2 = load(w + 2), r3 = load(w + 3);
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      _mm_storeu_ps(records[0] + w, r0), _mm_storeu_ps(records[1] + w, r1);
      _mm_storeu_ps(records[2] + w, r2), _mm_storeu_ps(records[3] + w, r3);
    }
    // Words 28 and 29 are the rest after seven groups of four. Only half a register is stored,
    // since a full store would run two words past the record, into its neighbor or beyond the end
    // of out.
    __m128 r0 = load(28), r1 = load(29), r2 = _mm_setzero_ps(), r3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storel_pi(reinterpret_cast<__m64*>(records[0] + 28), r0);
    _mm_storel_pi(reinterpret_cast<__m64*>(records[1] + 28), r1);
    _mm_storel_pi(reinterpret_cast<__m64*>(records[2] + 28), r2);
    _mm_storel_pi(reinterpret_cast<__m64*>(records[3] + 28), r3);
  }
  // The 1 to 3 particles left over go one by one: with n = 10 the loop above handles 8 and
  // GetParticle the last 2.
  for (; k < n; ++k) GetParticle(first + k, out[k]);
  return n;
}

int32_t ParticleBuffer::SetParticles(const ScriptParticle* in, int32_t count, int32_t first) {
  if (in == nullptr || count <= 0 || first < 0 || first >= Count()) return 0;
  const int32_t n = std::min(count, Count() - first);
  // Goes through SetParticle, so the event and module bits of each written slot are cleared as
  // well.
  for (int32_t k = 0; k < n; ++k) SetParticle(first + k, in[k]);
  return n;
}

void ParticleBuffer::PadToMultipleOfFour() {
  const int32_t count = Count();
  if (count == 0) return;
  // Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8 with nothing to fill.
  const int32_t padded = (count + 3) & ~3;
  if (padded > Capacity()) Reserve(padded);
  // If the storage could not be had, the padding is skipped rather than written past the end.
  if (padded > Capacity()) return;
  const int32_t last = count - 1;
  // Room for the 12 streams that are always present plus two each for 3D size and 3D rotation;
  // another optional group needs a larger array.
  ParticleStream* streams[16] = {&positionX,       &positionY,       &positionZ,       &velocityX,
                                 &velocityY,       &velocityZ,       &moduleVelocityX, &moduleVelocityY,
                                 &moduleVelocityZ, &sizeX,           &rotationZ,       &normalizedAge};
  int streamCount = 12;
  if (has3DSize) streams[streamCount++] = &sizeY, streams[streamCount++] = &sizeZ;
  if (has3DRotation) streams[streamCount++] = &rotationX, streams[streamCount++] = &rotationY;
  for (int s = 0; s < streamCount; ++s) {
    // These slots lie past the count, which does not change. The copies hold only until the
    // particles move or the count changes, since Resize overwrites them with zeros when it grows,
    // so padding has to be repeated after that.
    for (int32_t slot = count; slot < padded; ++slot) streams[s]->data[slot] = streams[s]->data[last];
  }
}

int32_t GetEventListParticles(const ParticleBuffer& buffer, int32_t kind, ScriptParticle* out, int32_t count) {
  if (kind < 0 || kind > 3 || out == nullptr || count <= 0) return 0;
  const DynamicArray<int32_t>& list = buffer.eventLists[kind];
  int32_t written = 0;
  for (size_t k = 0; k < list.size && written < count; ++k) {
    const int32_t slot = list[k];
    // A list can still name a slot that no longer exists. Such entries are skipped and not
    // counted, so out is filled without gaps, and record k need not belong to list entry k.
    if (slot < 0 || slot >= buffer.Count()) continue;
    buffer.GetParticle(slot, out[written++]);
  }
  return written;
}

int32_t SetEventListParticles(ParticleBuffer& buffer, int32_t kind, const ScriptParticle* in, int32_t count,
                              int32_t first) {
  if (kind < 0 || kind > 3 || in == nullptr || count <= 0) return 0;
  // Gives the default vector and both custom words of the records a stream to land in. Words of
  // the other optional groups are still dropped while those groups are off.
  buffer.EnableDefaultVectorGroup();
  buffer.SetCustomStreamCount(2);
  const bool eventBits = buffer.eventBitsEnabled;
  // Only the flag is turned off, because SetScriptBitArrayEnabled would discard the bits
  // themselves. Errors leave the loop with break, so the flag is restored below on that path too;
  // a return from inside the loop would leave it off.
  buffer.eventBitsEnabled = false;
  const DynamicArray<int32_t>& list = buffer.eventLists[kind];
  int32_t written = 0;
  for (; written < count; ++written) {
    // Added in 64 bits so that a large first cannot overflow; a negative sum is rejected with the
    // positions past the end.
    const int64_t position = static_cast<int64_t>(first) + written;
    if (position < 0 || position >= static_cast<int64_t>(list.size)) {
      ENGINE_ERROR("particles: event list %d has %zu particles; position %lld is outside it", kind, list.size,
                   static_cast<long long>(position));
      break;
    }
    const int32_t slot = list[static_cast<size_t>(position)];
    if (slot < 0 || slot >= buffer.Count()) {
      ENGINE_ERROR("particles: event list %d names particle %d of %d", kind, slot, buffer.Count());
      break;
    }
    buffer.SetParticle(slot, in[written]);
  }
  buffer.eventBitsEnabled = eventBits;
  return written;
}

// With 5 particles, limit 100 and request 6, the request stays 6, first is 8, end is 16 and
// startIndex is 5; the new particles belong in slots 8 to 13. With limit 8 the request is cut to
// 3. The caller must note the old count beforehand, because Count() returns the padded end
// afterwards.
int32_t BeginParticleSpawn(ParticleBuffer& buffer, int32_t limit, int32_t& request, int32_t& startIndex) {
  const int32_t n = buffer.Count();
  const int64_t wanted = static_cast<int64_t>(n) + std::max(request, 0);
  const int32_t cut = static_cast<int32_t>(std::min<int64_t>(limit, wanted));
  request = cut > n ? cut - n : 0;
  const int32_t first = (n + 3) & ~3;
  const int32_t end = (first + request + 3) & ~3;
  // Storage is reserved in steps of 32 particles, so a run of small spawns does not reallocate
  // each time.
  buffer.Reserve((end + 31) & ~31);
  // Runs even when the request was cut to 0, and then rounds 5 particles up to 8. EndParticleSpawn
  // is therefore needed after every begin, with spawned 0 if nothing was made.
  buffer.Resize(end);
  startIndex = std::min(cut, n);
  return first;
}

void EndParticleSpawn(ParticleBuffer& buffer, int32_t alignedFirst, int32_t oldCount, int32_t spawned) {
  const int32_t a = alignedFirst, n = oldCount, c = spawned;
  if (a != n) {
    // The gap is filled from the tail of the new particles, moving at most as many as there are
    // gap slots. With first slot 8, old count 5 and 6 spawned, slots 11 to 13 move to 5 to 7,
    // leaving 5 to 10 in use. With 2 spawned, slots 8 and 9 move to 5 and 6.
    const int32_t k = std::min(c, a - n);
    const int32_t end = std::min(buffer.Count(), a + c);
    int32_t destination = n;
    for (int32_t slot = a - k + c; slot < end; ++slot) buffer.MoveParticle(destination++, slot);
  }
  // Cuts off the moved sources and the rounding slots; without it they would count as live
  // particles.
  buffer.Resize(n + c);
}
