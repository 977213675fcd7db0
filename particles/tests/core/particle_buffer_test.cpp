/*
 * Checks the particle buffer, which keeps each particle property in a stream of its own, indexed
 * by slot. Most tests fill it through FillNumbered, whose values tell which particle a slot holds,
 * and then check where particles end up after a spawn, a removal or a copy. Spawning is a pair of
 * calls: BeginParticleSpawn hands out slots, the test writes them, and EndParticleSpawn closes the
 * gap and settles the count. The script record tests cover the conversion to and from
 * ScriptParticle and the clipping of counts and slots.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/tests/report_capture.h"
#include "particles/core/particle_buffer.h"
#include "particles/particle_constants.h"

namespace {

// Fills count particles whose every value is distinct and derived from the particle number.
void FillNumbered(ParticleBuffer& buffer, int32_t count, float base = 0.0f) {
  // New particles go after those already held, and their values restart at base whatever slot they
  // land in.
  const int32_t first = buffer.Count();
  // Capacity is asked for in multiples of 32: 5 particles reserve 32 slots, 33 reserve 64.
  ASSERT_TRUE(buffer.Reserve((first + count + 31) & ~31));
  ASSERT_TRUE(buffer.Resize(first + count));
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = first + k;
    const float n = base + static_cast<float>(k);
    buffer.positionX[i] = n;
    buffer.positionY[i] = n + 0.1f;
    buffer.positionZ[i] = n + 0.2f;
    buffer.velocityX[i] = n + 0.3f;
    buffer.velocityY[i] = n + 0.4f;
    buffer.velocityZ[i] = n + 0.5f;
    buffer.moduleVelocityX[i] = n + 0.6f;
    buffer.moduleVelocityY[i] = n + 0.7f;
    buffer.moduleVelocityZ[i] = n + 0.8f;
    buffer.sizeX[i] = n + 1.0f;
    buffer.rotationZ[i] = n + 2.0f;
    // Ages stay small fractions of a lifetime: particle 20 gets 0.2 when base is 0.
    buffer.normalizedAge[i] = 0.01f * n;
    buffer.inverseLifetime[i] = 1.0f;
    buffer.color[i] = 0x11223344u + static_cast<uint32_t>(k);
    buffer.randomSeed[i] = 1000u + static_cast<uint32_t>(k);
  }
}

// New particles start at the next multiple of four, which can leave unused slots behind the
// existing ones. EndParticleSpawn fills these from the tail of the new particles, so only as many
// move as the gap needs.
TEST(ParticleBufferTest, SpawnIntoAlignedSlotsClosesTheGap) {
  struct Case {
    int32_t existing, request, limit;
    int32_t firstSlot, finalCount;
    // old slot -> new slot of the spawned particles (number k written to firstSlot + k)
    int32_t movedFrom[3], movedTo[3], movedCount;
  };
  // In the third case 5 particles exist, so the 6 new ones are written to slots 8 to 13. The gap
  // is 5 to 7, so 11, 12 and 13 move there, 8 to 10 stay, and the count ends at 5 + 6 = 11.
  const Case cases[] = {
      {7, 2, 1000, 8, 9, {9}, {7}, 1},
      {5, 3, 1000, 8, 8, {8, 9, 10}, {5, 6, 7}, 3},
      {5, 6, 1000, 8, 11, {11, 12, 13}, {5, 6, 7}, 3},
      {8, 3, 1000, 8, 11, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.existing << " + " << c.request);
    ParticleBuffer buffer;
    FillNumbered(buffer, c.existing);
    // Both variables are passed by reference: request may be cut to the free room, and start, set
    // to -1 here, must come back as the count before the spawn.
    int32_t request = c.request, start = -1;
    const int32_t first = BeginParticleSpawn(buffer, c.limit, request, start);
    EXPECT_EQ(first, c.firstSlot);
    EXPECT_EQ(request, c.request);
    EXPECT_EQ(start, c.existing);
    // Between the two calls the count is a whole number of groups of four, so it can exceed the
    // particles really there; only EndParticleSpawn makes it exact.
    EXPECT_EQ(buffer.Count() % 4, 0);
    EXPECT_EQ(buffer.Capacity() % 32, 0);
    // Each new particle carries its slot number plus 100, so after the move its value still tells
    // where it was written.
    for (int32_t k = 0; k < request; ++k) buffer.positionX[first + k] = 100.0f + static_cast<float>(first + k);
    EndParticleSpawn(buffer, first, start, request);
    EXPECT_EQ(buffer.Count(), c.finalCount);
    for (int32_t m = 0; m < c.movedCount; ++m) {
      EXPECT_EQ(buffer.positionX[c.movedTo[m]], 100.0f + static_cast<float>(c.movedFrom[m]));
    }
    // Closing the gap must not disturb the particles that were there before.
    for (int32_t i = 0; i < c.existing; ++i) EXPECT_EQ(buffer.positionX[i], static_cast<float>(i));
  }
}

TEST(ParticleBufferTest, LimitCutsTheRequestAndTheSystem) {
  ParticleBuffer buffer;
  // With 6 particles and a limit of 9 there is room for 9 - 6 = 3 of the 10 requested.
  FillNumbered(buffer, 6);
  int32_t request = 10, start = -1;
  int32_t first = BeginParticleSpawn(buffer, 9, request, start);
  EXPECT_EQ(request, 3);  // the free room under the limit
  EndParticleSpawn(buffer, first, start, request);
  EXPECT_EQ(buffer.Count(), 9);

  // A limit below the count spawns nothing and cuts the system to the limit.
  request = 4;
  first = BeginParticleSpawn(buffer, 5, request, start);
  EXPECT_EQ(request, 0);
  EXPECT_EQ(start, 5);
  // The call is needed even when nothing was granted, since the count is expected at the limit
  // only after it.
  EndParticleSpawn(buffer, first, start, request);
  EXPECT_EQ(buffer.Count(), 5);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(buffer.positionX[i], static_cast<float>(i));
}

// Removal doesn't keep the order: particles 0, 1, 2 become 2, 1. A caller that removes while
// looping has to look at the same slot again, as it now holds a particle not yet visited.
TEST(ParticleBufferTest, RemoveMovesTheLastParticleIn) {
  ParticleBuffer buffer;
  buffer.EnableModuleBitArray();
  FillNumbered(buffer, 3);
  // Only particle 2 has its bit set, so finding the bit at slot 0 afterwards shows that it moved
  // with the particle.
  BitArray::AssignBit(buffer.moduleBits[2], true);
  int32_t count = 3;
  buffer.RemoveParticle(0, count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(buffer.positionX[0], 2.0f);
  // The colour of particle 2 is 0x11223344 + 2.
  EXPECT_EQ(buffer.color[0], 0x11223346u);
  EXPECT_TRUE(buffer.moduleBits.Test(0));
  EXPECT_EQ(buffer.positionX[1], 1.0f);
}

// Code that works on four lanes at a time reads whole groups, so the slots behind the last
// particle need usable values. With 5 particles, slots 5 to 7 must repeat slot 4.
TEST(ParticleBufferTest, PaddingRepeatsTheLastParticle) {
  for (bool wide : {false, true}) {
    ParticleBuffer buffer;
    if (wide) {
      buffer.Enable3DSize();
      buffer.Enable3DRotation();
    }
    FillNumbered(buffer, 5);
    if (wide) {
      // FillNumbered doesn't write these streams, so the last particle gets a different value in
      // each; a padding copy from the wrong stream would show.
      buffer.sizeY[4] = 7.0f, buffer.sizeZ[4] = 8.0f, buffer.rotationX[4] = 9.0f, buffer.rotationY[4] = 10.0f;
    }
    buffer.PadToMultipleOfFour();
    // Padding fills slots past the end without counting them as particles.
    EXPECT_EQ(buffer.Count(), 5);
    for (int32_t slot = 5; slot < 8; ++slot) {
      const ParticleStream* streams[] = {&buffer.positionX,       &buffer.positionY,       &buffer.positionZ,
                                         &buffer.velocityX,       &buffer.velocityY,       &buffer.velocityZ,
                                         &buffer.moduleVelocityX, &buffer.moduleVelocityY, &buffer.moduleVelocityZ,
                                         &buffer.sizeX,           &buffer.rotationZ,       &buffer.normalizedAge};
      // These slots lie beyond the count, so they are read through the raw data pointer.
      for (const ParticleStream* stream : streams) EXPECT_EQ(stream->data[slot], stream->data[4]) << slot;
      if (wide) {
        EXPECT_EQ(buffer.sizeY.data[slot], 7.0f);
        EXPECT_EQ(buffer.sizeZ.data[slot], 8.0f);
        EXPECT_EQ(buffer.rotationX.data[slot], 9.0f);
        EXPECT_EQ(buffer.rotationY.data[slot], 10.0f);
      }
    }
  }
}

// The groups are switched on after the particles exist, so each new stream has to be given
// starting values for them. Size Y and Z copy size X, which keeps a particle's look unchanged,
// while angular velocity and custom data start at zero.
TEST(ParticleBufferTest, OptionalGroupsStartWithTheirValues) {
  ParticleBuffer buffer;
  FillNumbered(buffer, 3);
  buffer.Enable3DSize();
  buffer.EnableDefaultVectorGroup();
  buffer.EnableAngularVelocity();
  buffer.Enable3DRotation();
  buffer.SetCustomStreamCount(2);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(buffer.sizeY[i], buffer.sizeX[i]);
    EXPECT_EQ(buffer.sizeZ[i], buffer.sizeX[i]);
    EXPECT_EQ(buffer.defaultVectorX[i], kDefaultVectorInit[0]);
    EXPECT_EQ(buffer.defaultVectorZ[i], kDefaultVectorInit[2]);
    EXPECT_EQ(buffer.angularVelocityX[i], 0.0f);
    EXPECT_EQ(buffer.customStream[1][i], 0u);
  }
  // Every active stream follows the count.
  ASSERT_TRUE(buffer.Resize(9));
  // FillNumbered reserved 32 slots for its 3 particles, so growing to 9 fits, and streams added
  // later must have grown along with the rest.
  EXPECT_EQ(buffer.angularVelocityY.size, 9u);
  EXPECT_EQ(buffer.customStream[1].size, 9u);
  EXPECT_EQ(buffer.sizeZ.size, 9u);
}

// The buffer holds an age from 0 to 1 and the inverse lifetime instead of the two times in the
// record. Remaining 2 of 3 becomes age 1/3 and inverse 1/3, and reads back as (1 - 1/3) x 3 = 2.
TEST(ParticleBufferTest, ScriptParticlesRoundTripTheLifetimes) {
  ParticleBuffer buffer;
  FillNumbered(buffer, 4);
  ScriptParticle in[4] = {};
  const float lifetimes[4][2] = {{2.0f, 3.0f}, {5.0f, 4.0f}, {1.0f, 0.0f}, {0.5f, 8.0f}};  // remaining, start
  for (int k = 0; k < 4; ++k) {
    in[k].position[0] = 10.0f + static_cast<float>(k);
    in[k].size[0] = 3.0f;
    in[k].size[1] = 99.0f;  // ignored without 3D size
    in[k].remainingLifetime = lifetimes[k][0];
    in[k].startLifetime = lifetimes[k][1];
    in[k].color = 0xAABBCCDDu;
  }
  EXPECT_EQ(buffer.SetParticles(in, 4, 0), 4);
  ScriptParticle out[4];
  EXPECT_EQ(buffer.GetParticles(out, 4, 0), 4);
  // The times pass through a division and back, so they are compared with a rounding tolerance;
  // position and colour are copied and must match exactly.
  EXPECT_FLOAT_EQ(out[0].remainingLifetime, 2.0f);
  EXPECT_FLOAT_EQ(out[0].startLifetime, 3.0f);
  EXPECT_FLOAT_EQ(out[1].remainingLifetime, 4.0f);  // remaining above start is stored as start
  EXPECT_FLOAT_EQ(out[1].startLifetime, 4.0f);
  EXPECT_EQ(buffer.normalizedAge[2], 0.0f);  // start 0 gives age 0
  EXPECT_FLOAT_EQ(out[3].remainingLifetime, 0.5f);
  EXPECT_FLOAT_EQ(out[3].startLifetime, 8.0f);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(out[k].position[0], 10.0f + static_cast<float>(k));
    EXPECT_EQ(out[k].size[1], 3.0f);  // words 22 and 23 read size X
    EXPECT_EQ(out[k].size[2], 3.0f);
    EXPECT_EQ(out[k].color, 0xAABBCCDDu);
    // The default vector group is off in this buffer, so the record gets the reference up vector
    // in its place.
    EXPECT_EQ(out[k].defaultVector[2], kReferenceUp[2]);
  }
}

// The copy of many records (built four at a time) gives each particle's record word for word as the
// one-record read does, with every optional group off and on, and for a count that is no multiple
// of four.
TEST(ParticleBufferTest, ManyRecordsReadAsEachAlone) {
  for (int groups = 0; groups < 2; ++groups) {
    SCOPED_TRACE(groups);
    ParticleBuffer buffer;
    if (groups == 1) {
      buffer.Enable3DSize();
      buffer.EnableDefaultVectorGroup();
      buffer.EnableAngularVelocity();
      buffer.Enable3DRotation();
      buffer.SetCustomStreamCount(2);
    }
    FillNumbered(buffer, 21);
    for (int32_t i = 0; i < 21; ++i) {
      // Lifetimes run from 1.5 to 6.5 and differ for each particle, so a value taken from a
      // neighbouring lane can't go unnoticed.
      buffer.inverseLifetime[i] = 1.0f / (1.5f + 0.25f * static_cast<float>(i));
      if (groups == 1) {
        buffer.sizeY[i] = 40.0f + static_cast<float>(i);
        buffer.angularVelocityX[i] = -1.0f - static_cast<float>(i);
        buffer.defaultVectorY[i] = 0.5f * static_cast<float>(i);
        buffer.customStream[1][i] = 7u * static_cast<uint32_t>(i);
      }
    }
    // 21 records: blocks of eight and of four and a last one alone.
    ScriptParticle many[21];
    // The fill pattern makes a word that the block copy leaves unwritten show up in the byte
    // comparison.
    std::memset(many, 0xCD, sizeof many);
    ASSERT_EQ(buffer.GetParticles(many, 21, 0), 21);
    for (int32_t i = 0; i < 21; ++i) {
      ScriptParticle one;
      buffer.GetParticle(i, one);
      EXPECT_EQ(std::memcmp(&many[i], &one, sizeof one), 0) << i;
    }
    // From a later first slot too.
    ASSERT_EQ(buffer.GetParticles(many, 13, 6), 13);
    // Slot 6 is no multiple of four, so the blocks start off the group boundary, and 13 = 8 + 4 +
    // 1 splits as before.
    for (int32_t i = 0; i < 13; ++i) {
      ScriptParticle one;
      buffer.GetParticle(6 + i, one);
      EXPECT_EQ(std::memcmp(&many[i], &one, sizeof one), 0) << 6 + i;
    }
  }
}

// Requests are clipped to the particles that exist: 8 records from slot 2 of 4 give 2. A negative
// count, a negative first slot or one at or past the count gives 0.
TEST(ParticleBufferTest, ScriptCopiesStayInsideTheBuffer) {
  ParticleBuffer buffer;
  FillNumbered(buffer, 4);
  ScriptParticle records[8];
  std::memset(records, 0xEE, sizeof(records));
  EXPECT_EQ(buffer.GetParticles(records, 8, 2), 2);
  EXPECT_EQ(records[1].position[0], 3.0f);
  uint32_t untouched;
  std::memcpy(&untouched, &records[2], sizeof(untouched));
  // The third record must keep its fill pattern, as only two were returned.
  EXPECT_EQ(untouched, 0xEEEEEEEEu);
  EXPECT_EQ(buffer.GetParticles(records, -3, 0), 0);
  EXPECT_EQ(buffer.GetParticles(records, 2, -1), 0);
  EXPECT_EQ(buffer.GetParticles(records, 2, 4), 0);
  ScriptParticle in[8] = {};
  for (ScriptParticle& p : in) p.startLifetime = 1.0f;
  // Writing from slot 3 has room for one record, since SetParticles overwrites existing particles
  // and doesn't add new ones.
  EXPECT_EQ(buffer.SetParticles(in, 8, 3), 1);
  EXPECT_EQ(buffer.SetParticles(in, -1, 0), 0);
  EXPECT_EQ(buffer.SetParticles(in, 1, 9), 0);
  EXPECT_EQ(buffer.Count(), 4);
  EXPECT_EQ(buffer.positionX[2], 2.0f);
}

// An event list holds slot numbers, and record k is written to the slot in entry k. With entries 4
// and 1, the first two of the three records go to slots 4 and 1, and the third is dropped with a
// report.
TEST(ParticleBufferTest, EventListWriteBackStopsAtTheListEnd) {
  ParticleBuffer buffer;
  FillNumbered(buffer, 6);
  buffer.SetScriptBitArrayEnabled(true);
  BitArray::AssignBit(buffer.eventBits[4], true);
  for (int32_t slot : {4, 1}) buffer.eventLists[2].PushBack(slot);
  ScriptParticle records[3] = {};
  for (int k = 0; k < 3; ++k) {
    records[k].position[0] = 50.0f + static_cast<float>(k);
    records[k].startLifetime = 1.0f;
  }
  // The capture begins just before the call, so the one report counted below comes from the
  // write-back.
  ReportCapture capture;
  EXPECT_EQ(SetEventListParticles(buffer, 2, records, 3, 0), 2);
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_NE(capture.Last().find("event list 2"), std::string::npos) << capture.Last();
  // Written up to the end, the rest of the buffer untouched, the event bit kept.
  EXPECT_EQ(buffer.positionX[4], 50.0f);
  EXPECT_EQ(buffer.positionX[1], 51.0f);
  EXPECT_EQ(buffer.positionX[5], 5.0f);
  EXPECT_TRUE(buffer.eventBits.Test(4));
  EXPECT_EQ(buffer.customStreamCount, 2);
  ScriptParticle out[4];
  EXPECT_EQ(GetEventListParticles(buffer, 2, out, 4), 2);
  EXPECT_EQ(out[1].position[0], 51.0f);
  // The maximum cuts the copy short, and list number 7 gives 0 records.
  EXPECT_EQ(GetEventListParticles(buffer, 2, out, 1), 1);
  EXPECT_EQ(GetEventListParticles(buffer, 7, out, 4), 0);
}

TEST(ParticleBufferTest, FourLaneStoresAndAdds) {
  ParticleBuffer buffer;
  FillNumbered(buffer, 8);
  const ParticleStreamGroup velocity = buffer.Velocity();
  // _mm_setr_ps takes its lanes lowest first, so slot 4 + k gets Z = k. The add below then gives X
  // = 1 + 0.5, leaves Y at 2 and makes Z = k + 10.
  ParticleBuffer::StoreVector4(velocity, 4, _mm_set1_ps(1.0f), _mm_set1_ps(2.0f), _mm_setr_ps(0, 1, 2, 3));
  ParticleBuffer::AddVector4(velocity, 4, _mm_set1_ps(0.5f), _mm_setzero_ps(), _mm_set1_ps(10.0f));
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(buffer.velocityX[4 + k], 1.5f);
    EXPECT_EQ(buffer.velocityY[4 + k], 2.0f);
    EXPECT_EQ(buffer.velocityZ[4 + k], 10.0f + static_cast<float>(k));
  }
  // Slot 3, just below the group written, keeps the value from FillNumbered.
  EXPECT_EQ(buffer.velocityX[3], 3.3f);
}

// One AddReference is matched by two releases, so a new buffer already counts its creator. The
// buffer is a local here, so the last release can only report that it was the last; deleting the
// object is the owner's task.
TEST(ParticleBufferTest, ReferenceCountFreesOnTheLastRelease) {
  ParticleBuffer buffer;
  buffer.AddReference();
  EXPECT_FALSE(buffer.ReleaseReference());
  EXPECT_TRUE(buffer.ReleaseReference());
}

}  // namespace
