/*
 * Runs an initialised AudioEngine whose room reverb is replaced by an effect that writes down its
 * parameters, and checks listener poses, 3D scales, reverb properties, areas and sends. A property
 * record goes from the engine to a ReverbArea, which clamps it, compares it with what it holds and
 * passes the changes to the effect unit, where RecordParameter puts them in the list behind
 * Sent(). Areas take another way: Update weighs them by the listener's distance and blends them
 * into the engine's 3D reverb. The list is shared by the whole process, so SetUp empties it, and
 * tests that count parameters clear it again after their first call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/core/reverb_area.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/filter_effect_support.h"
#include "audio/engine/tests/core/engine_test_support.h"

namespace {

// A room reverb stand-in that records every parameter it is given.
struct SentParameter {
  int32_t index;
  float value;
};

// The parameter callback is a plain function with no place for a fixture pointer, so the list is a
// static that both the callback and the tests can reach. It outlives each test.
std::vector<SentParameter>& Sent() {
  static std::vector<SentParameter> sent;
  return sent;
}

// The handle is ignored: parameters of different units end up in one list, in the order they were
// sent.
int32_t RecordParameter(EffectHandle, int32_t index, float value) {
  Sent().push_back({index, value});
  return kAudioOk;
}

// Gives the 14 parameters a range of -100000 to 100000, wide enough for the values used here, such
// as -10000 millibels or 8000 Hz. The array is static because the descriptor is handed a pointer
// to it, which has to stay valid after this function returns.
const EffectParameterDescription* WideParameters() {
  static EffectParameterDescription parameters[14];
  for (EffectParameterDescription& p : parameters) {
    std::memset(static_cast<void*>(&p), 0, sizeof(p));
    p.minimum = -100000.0f;
    p.maximum = 100000.0f;
  }
  return parameters;
}

// The count of 14 has to match the array in WideParameters. Apart from setParameter, the
// descriptor stays as the built-in helper fills it.
EffectDescriptor RecordingReverb() {
  EffectDescriptor d = MakeBuiltInEffectDescriptor("recorded reverb", kEffectTypeRoomReverb, kEffectStateOffset + 16, 14,
                                                   WideParameters());
  d.setParameter = RecordParameter;
  return d;
}

class ListenersAndReverbTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Sent().clear();
  }
  // An initialised engine with a software mixer, four voices and, when asked, the recording reverb.
  AudioEngine* MakeMixing(uint32_t flags = 0, bool withReverb = true) {
    AudioEngine* engine = Make();
    // The buffer size is chosen before Init, while the engine has no mixer yet.
    EXPECT_EQ(engine->SetMixBufferSize(256, 4), kAudioOk);
    EXPECT_EQ(engine->Init(4, kAudioInitNoStreamThread | flags, nullptr), kAudioOk);
    // The built-in room reverb makes way for the recording one.
    const EffectDescriptor* builtIn = engine->plugins->FindEffectByType(kEffectTypeRoomReverb);
    // With the built-in effect gone, a lookup by type finds the recording reverb or, when
    // withReverb is false, nothing at all.
    if (builtIn != nullptr) { EXPECT_EQ(engine->plugins->Unregister(static_cast<uint32_t>(builtIn->pluginHandle)), kAudioOk); }
    if (withReverb) {
      const EffectDescriptor reverb = RecordingReverb();
      EXPECT_EQ(engine->plugins->RegisterEffect(&reverb, nullptr), kAudioOk);
    }
    return engine;
  }
  // The default record has environment -1, which by itself creates no unit. Setting it to 0 makes
  // the record count as a real room, so SetGlobalReverb creates the unit even when its second
  // argument is false.
  static ReverbProperties Room(int32_t room, int32_t instance = 0) {
    ReverbProperties record = DefaultReverbProperties(instance);
    record.environment = 0;
    record.roomLevel = room;
    return record;
  }
};

TEST_F(ListenersAndReverbTest, ListenerPoseChecksDerivesRightAndClearsMovedOnUpdate) {
  AudioEngine* engine = MakeMixing();
  const float forward[3] = {0.0f, 0.0f, 1.0f};
  const float up[3] = {0.0f, 1.0f, 0.0f};
  const float where[3] = {1.0f, 2.0f, 3.0f};
  // Indices 6 and -1 both lie outside the listener array and are refused before anything is
  // stored.
  EXPECT_EQ(engine->SetListenerPose(6, where, nullptr, forward, up), kAudioInvalidArgument);
  EXPECT_EQ(engine->SetListenerPose(-1, where, nullptr, nullptr, nullptr), kAudioInvalidArgument);
  ASSERT_EQ(engine->SetListenerPose(0, where, nullptr, forward, up), kAudioOk);
  // The right axis is up x forward: (0, 1, 0) x (0, 0, 1) = (1, 0, 0).
  EXPECT_FLOAT_EQ(engine->listeners[0].right[0], 1.0f);
  EXPECT_FLOAT_EQ(engine->listeners[0].right[1], 0.0f);
  EXPECT_FLOAT_EQ(engine->listeners[0].right[2], 0.0f);
  EXPECT_TRUE(engine->listeners[0].moved);
  // The moved flag stays set until Update has used it.
  ASSERT_EQ(engine->Update(), kAudioOk);
  EXPECT_FALSE(engine->listeners[0].moved);
  // The same position again is no move.
  ASSERT_EQ(engine->SetListenerPose(0, where, nullptr, nullptr, nullptr), kAudioOk);
  EXPECT_FALSE(engine->listeners[0].moved);
  ASSERT_EQ(engine->Update(), kAudioOk);
  EXPECT_FALSE(engine->listeners[0].moved);
  // A new forward turns the listener.
  const float left[3] = {-1.0f, 0.0f, 0.0f};
  // A null vector leaves that part of the pose as it was. The up vector set earlier still holds,
  // and without a position the call counts as a turn and not as a move.
  ASSERT_EQ(engine->SetListenerPose(0, nullptr, nullptr, left, nullptr), kAudioOk);
  EXPECT_TRUE(engine->listeners[0].turned);
  EXPECT_FALSE(engine->listeners[0].moved);

  int32_t count = 0;
  ASSERT_EQ(engine->GetListenerCount(&count), kAudioOk);
  EXPECT_EQ(count, 1);
  ListenerRecord record;
  // One listener is in use, so index 0 is the last valid one for reading.
  EXPECT_EQ(engine->GetListenerRecord(1, &record), kAudioInvalidArgument);
  EXPECT_EQ(engine->GetListenerRecord(0, nullptr), kAudioInvalidArgument);
  EXPECT_EQ(engine->GetListenerCount(nullptr), kAudioInvalidArgument);
}

TEST_F(ListenersAndReverbTest, RightHandedCoordinatesNegateTheRightAxis) {
  AudioEngine* engine = MakeMixing(kAudioInitNegateZ);
  const float forward[3] = {0.0f, 0.0f, 1.0f};
  const float up[3] = {0.0f, 1.0f, 0.0f};
  ASSERT_EQ(engine->SetListenerPose(0, nullptr, nullptr, forward, up), kAudioOk);
  // The same forward and up vectors gave +1 without kAudioInitNegateZ; the flag flips the sign of
  // the derived axis and leaves the two zeros alone.
  EXPECT_FLOAT_EQ(engine->listeners[0].right[0], -1.0f);
  EXPECT_FLOAT_EQ(engine->listeners[0].right[1], 0.0f);
  EXPECT_FLOAT_EQ(engine->listeners[0].right[2], 0.0f);
}

TEST_F(ListenersAndReverbTest, ThreeDScalesRefuseOutOfRangeValues) {
  AudioEngine* engine = MakeMixing();
  // The distance scale must be above 0, while the other two may be 0 but not negative.
  EXPECT_EQ(engine->Set3DScales(0.0f, 0.0f, 0.0f), kAudioInvalidArgument);
  EXPECT_EQ(engine->Set3DScales(-0.5f, 1.0f, 0.0f), kAudioInvalidArgument);
  EXPECT_EQ(engine->Set3DScales(0.0f, 1.0f, -0.1f), kAudioInvalidArgument);
  // Comparisons with NaN are false, so a check written as "refuse if at most 0" would let this
  // value through.
  EXPECT_EQ(engine->Set3DScales(0.0f, NAN, 0.0f), kAudioInvalidArgument);
  ASSERT_EQ(engine->Set3DScales(0.0f, 1.0f, 0.0f), kAudioOk);
  ASSERT_EQ(engine->Set3DScales(2.0f, 3.0f, 0.5f), kAudioOk);
  float doppler = 0.0f, distance = 0.0f, attenuation = 0.0f;
  ASSERT_EQ(engine->Get3DScales(&doppler, &distance, &attenuation), kAudioOk);
  EXPECT_EQ(doppler, 2.0f);
  EXPECT_EQ(distance, 3.0f);
  EXPECT_EQ(attenuation, 0.5f);
  // Each output is optional, and asking for none of them is still a success.
  EXPECT_EQ(engine->Get3DScales(nullptr, nullptr, nullptr), kAudioOk);
}

TEST_F(ListenersAndReverbTest, GlobalReverbChecksAndCreatesUnitsOnlyWhenNeeded) {
  AudioEngine* engine = MakeMixing();
  EXPECT_EQ(engine->SetGlobalReverb(nullptr, false), kAudioInvalidArgument);
  ReverbProperties off = DefaultReverbProperties(0);
  // Instances run from 0 to 3, so 4 is the first bad one. This gives an error code of its own,
  // unlike the null record above.
  off.instance = 4;
  EXPECT_EQ(engine->SetGlobalReverb(&off, true), kAudioBadReverbInstance);
  off.instance = 0;
  // Environment -1 and no request to create: the record is accepted, but no unit is made and no
  // parameter goes out.
  ASSERT_EQ(engine->SetGlobalReverb(&off, false), kAudioOk);
  EXPECT_EQ(engine->globalReverb->instances[0].unit, nullptr);
  EXPECT_TRUE(Sent().empty());

  const ReverbProperties room = Room(-1000, 2);
  // The second argument is false here too, so it is environment 0 that brings the unit into being.
  ASSERT_EQ(engine->SetGlobalReverb(&room, false), kAudioOk);
  EffectUnit* unit = engine->globalReverb->instances[2].unit;
  ASSERT_NE(unit, nullptr);
  EXPECT_NE(unit->flags & kUnitActive, 0u);
  EffectUnit* input = nullptr;
  int32_t inputs = 0;
  ASSERT_EQ(engine->masterUnit->GetInputCount(&inputs, true), kAudioOk);
  bool connected = false;
  // The master unit may have other inputs besides the reverb, so the search goes through them all
  // instead of expecting a fixed index.
  for (int32_t i = 0; i < inputs; ++i) {
    ASSERT_EQ(engine->masterUnit->GetInput(i, &input, nullptr, true), kAudioOk);
    connected = connected || input == unit;
  }
  EXPECT_TRUE(connected);
  // The dry level went out, and the room level as the record holds it.
  bool dry = false, roomSent = false;
  // Parameter 0 carries the dry level and parameter 1 the room level. Others are sent as well, so
  // the loop looks for these two and does not rely on their place in the list.
  for (const SentParameter& p : Sent()) {
    dry = dry || (p.index == 0 && p.value == kInstanceDryLevel);
    roomSent = roomSent || (p.index == 1 && p.value == -1000.0f);
  }
  EXPECT_TRUE(dry);
  EXPECT_TRUE(roomSent);
  // The game's 0x1000 flag keeps a missing unit missing.
  ReverbProperties noUnit = Room(-500, 1);
  // The flag wins although the environment is 0 and the call asks for creation. The call still
  // reports success.
  noUnit.flags |= kReverbFlagNoSoftwareUnit;
  ASSERT_EQ(engine->SetGlobalReverb(&noUnit, true), kAudioOk);
  EXPECT_EQ(engine->globalReverb->instances[1].unit, nullptr);
}

TEST_F(ListenersAndReverbTest, WithoutARoomReverbRegisteredTheUnitIsNotFound) {
  AudioEngine* engine = MakeMixing(0, false);
  const ReverbProperties room = Room(-1000);
  // Creating the unit needs a registered effect of the room reverb type. The error is passed up to
  // the caller, and the instance keeps its null unit.
  EXPECT_EQ(engine->SetGlobalReverb(&room, false), kAudioNotFound);
  EXPECT_EQ(engine->globalReverb->instances[0].unit, nullptr);
}

TEST_F(ListenersAndReverbTest, PropertiesAreClampedAndOnlyChangedFieldsAreSentInOrder) {
  AudioEngine* engine = MakeMixing();
  const ReverbProperties first = Room(-2000);
  ASSERT_EQ(engine->SetGlobalReverb(&first, true), kAudioOk);
  // The first call creates the unit and sends its starting values. Clearing the list leaves just
  // what the following calls send.
  Sent().clear();
  // The same record again differs in no field from the stored one, so nothing is sent.
  ASSERT_EQ(engine->SetGlobalReverb(&first, true), kAudioOk);
  EXPECT_TRUE(Sent().empty());

  ReverbProperties next = first;
  // Four fields change but three parameters go out: the environment is clamped from 30 to 25 and
  // stored without a parameter of its own.
  next.environment = 30;
  next.roomLevel = 500;          // above 0: stored as 0
  next.density = 50.0f;
  next.decayTime = 0.0f;         // below the least decay time
  ASSERT_EQ(engine->SetGlobalReverb(&next, true), kAudioOk);
  ReverbProperties stored{};
  // GetProperties reads the instance from the record it is about to fill, so this must be set
  // before the call.
  stored.instance = 0;
  ASSERT_EQ(engine->globalReverb->GetProperties(&stored), kAudioOk);
  EXPECT_EQ(stored.environment, 25);
  EXPECT_EQ(stored.roomLevel, 0);
  EXPECT_EQ(stored.decayTime, kDecayTimeMin);
  ASSERT_EQ(Sent().size(), 3u);
  // Changed fields go out by rising index, here 1 for the room level, 3 for the decay time and 10
  // for the density, and with their clamped values instead of those passed in.
  EXPECT_EQ(Sent()[0].index, 1);
  EXPECT_EQ(Sent()[0].value, 0.0f);
  EXPECT_EQ(Sent()[1].index, 3);
  EXPECT_EQ(Sent()[1].value, kDecayTimeMin);
  EXPECT_EQ(Sent()[2].index, 10);
  // The lower bound of the environment is -1, the value for no room, so -5 becomes -1.
  next.environment = -5;
  ASSERT_EQ(engine->globalReverb->SetProperties(&next), kAudioOk);
  ASSERT_EQ(engine->globalReverb->GetProperties(&stored), kAudioOk);
  EXPECT_EQ(stored.environment, -1);
  stored.instance = 7;
  EXPECT_EQ(engine->globalReverb->GetProperties(&stored), kAudioBadReverbInstance);
  EXPECT_EQ(engine->globalReverb->GetProperties(nullptr), kAudioInvalidArgument);
}

// GetWeights gives two weights for one distance: the first follows an exponential curve, the
// second is linear. Both are 1 up to the minimum distance and 0 from the maximum on.
TEST_F(ListenersAndReverbTest, AreaWeightsFollowTheDistanceRange) {
  ReverbArea area;
  const float centre[3] = {0.0f, 0.0f, 0.0f};
  ASSERT_EQ(area.Set3DPosition(centre, 10.0f, 20.0f), kAudioOk);
  struct Case {
    float at;
    float first;
    float second;
  };
  // At 15 with a range of 10 to 20 the linear weight is (20 - 15) / 10 = 0.5, and the first weight
  // puts the same half through the curve. Both ends are tested exactly on their limits, 10 and 20.
  const Case cases[] = {{15.0f, std::pow(kAreaCurveBase, 0.5f * kAreaCurveScale), 0.5f},
                        {25.0f, 0.0f, 0.0f},
                        {20.0f, 0.0f, 0.0f},
                        {5.0f, 1.0f, 1.0f},
                        {10.0f, 1.0f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    const float listener[3] = {c.at, 0.0f, 0.0f};
    // No case expects -1, so an output that was left unwritten would be noticed.
    float first = -1.0f, second = -1.0f;
    ASSERT_EQ(area.GetWeights(listener, &first, &second), kAudioOk);
    EXPECT_NEAR(first, c.first, 1e-6f);
    EXPECT_NEAR(second, c.second, 1e-6f);
  }
  // A minimum above the maximum is lowered to it: range 0, full weight at every distance.
  ASSERT_EQ(area.Set3DPosition(nullptr, 10.0f, 5.0f), kAudioOk);
  // The null position keeps the centre set before. The minimum becomes min(10, 5) = 5, and the
  // range 5 - 5 = 0.
  EXPECT_EQ(area.minimum, 5.0f);
  EXPECT_EQ(area.range, 0.0f);
  // A range of 0 leaves nothing to divide the distance by, so it has to be handled apart. Even
  // 100, far past the maximum of 5, gets full weight.
  for (float at : {0.0f, 5.0f, 7.0f, 100.0f}) {
    const float listener[3] = {at, 0.0f, 0.0f};
    float first = 0.0f, second = 0.0f;
    ASSERT_EQ(area.GetWeights(listener, &first, &second), kAudioOk);
    EXPECT_EQ(first, 1.0f) << at;
    EXPECT_EQ(second, 1.0f) << at;
  }
  // Without a position the area weighs fully everywhere.
  ReverbArea everywhere;
  const float far[3] = {1000.0f, 0.0f, 0.0f};
  float first = 0.0f, second = 0.0f;
  ASSERT_EQ(everywhere.GetWeights(far, &first, &second), kAudioOk);
  EXPECT_EQ(first, 1.0f);
  EXPECT_EQ(second, 1.0f);
}

TEST_F(ListenersAndReverbTest, AccumulationConvertsBackToMillibels) {
  ReverbAccumulator empty;
  ReverbProperties out;
  // An empty sum has amplitude 0, which has no logarithm. The levels fall to the floor of -10000
  // millibels instead.
  ReverbArea::PropertiesFromAccumulator(&out, empty, 1.0f);
  EXPECT_EQ(out.roomLevel, -10000);
  EXPECT_EQ(out.reverbLevel, -10000);

  // Two halves: -2000 mB and 0 mB average in amplitude, (0.1 + 1) / 2 = 0.55 -> -519 mB.
  ReverbProperties a = DefaultReverbProperties(0);
  ReverbProperties b = a;
  a.roomLevel = -2000;
  b.roomLevel = 0;
  a.highFrequencyReference = 2000.0f;
  b.highFrequencyReference = 8000.0f;
  a.decayTime = 1.0f;
  b.decayTime = 3.0f;
  ReverbAccumulator sum;
  // Levels are summed as amplitudes, 10^(mB / 2000): -2000 gives 0.1 and 0 gives 1, each then
  // multiplied by its weight of 0.5.
  ReverbArea::AccumulateProperties(&sum, 0.5f, a);
  ReverbArea::AccumulateProperties(&sum, 0.5f, b);
  ReverbArea::PropertiesFromAccumulator(&out, sum, 1.0f);
  EXPECT_EQ(out.roomLevel, static_cast<int32_t>(std::lround(2000.0 * std::log10(0.55))));
  // Times are averaged directly, 0.5 * 1 + 0.5 * 3 = 2. Frequencies are averaged by their
  // logarithms, so 2000 and 8000 give sqrt(2000 * 8000) = 4000 and not 5000.
  EXPECT_NEAR(out.decayTime, 2.0f, 1e-6f);
  EXPECT_NEAR(out.highFrequencyReference, 4000.0f, 0.5f);  // the geometric mean
  ReverbAccumulator roomOnly;
  // This variant adds the room level and leaves the other sums at 0, which is why the decay time
  // comes back as 0 although b holds 3.
  ReverbArea::AccumulateRoomOnly(&roomOnly, 1.0f, b);
  ReverbArea::PropertiesFromAccumulator(&out, roomOnly, 1.0f);
  EXPECT_EQ(out.roomLevel, 0);
  EXPECT_EQ(out.decayTime, 0.0f);
}

TEST_F(ListenersAndReverbTest, AreasBlendIntoTheThreeDReverbEachUpdate) {
  AudioEngine* engine = MakeMixing();
  ReverbArea* area = nullptr;
  // The first blend area also switches the 3D reverb on, as the query below shows; nothing else in
  // this test asks for it.
  ASSERT_EQ(engine->CreateReverbArea(&area), kAudioOk);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(engine->CountReverbAreas(kReverbAreaKindBlend), 1);
  EXPECT_EQ(engine->CountReverbAreas(kReverbAreaKindWeight), 0);
  bool present = false;
  ASSERT_EQ(engine->Get3DReverbActive(&present), kAudioOk);
  EXPECT_TRUE(present);
  const ReverbProperties room = Room(-1000);
  ASSERT_EQ(area->SetProperties(&room), kAudioOk);
  const float centre[3] = {0.0f, 0.0f, 0.0f};
  ASSERT_EQ(area->Set3DPosition(centre, 10.0f, 20.0f), kAudioOk);

  // Inside the minimum: the area's own room level.
  ASSERT_EQ(engine->Update(), kAudioOk);
  // The unit appears during Update, when the blended record is applied to instance 0.
  ASSERT_NE(engine->reverb3D->instances[0].unit, nullptr);
  ReverbProperties got{};
  ASSERT_EQ(engine->reverb3D->GetProperties(&got), kAudioOk);
  EXPECT_EQ(got.roomLevel, -1000);

  // Half way: the other half comes from the default record (its room only, environment -1).
  const float halfway[3] = {15.0f, 0.0f, 0.0f};
  ASSERT_EQ(engine->SetListenerPose(0, halfway, nullptr, nullptr, nullptr), kAudioOk);
  ASSERT_EQ(engine->Update(), kAudioOk);
  ASSERT_EQ(engine->reverb3D->GetProperties(&got), kAudioOk);
  // The weight here is the linear one, 0.5. The sum is 0.5 * 0.31623 + 0.5 * 0.00001 = 0.15812,
  // and 2000 * log10(0.15812) is about -1602 millibels. The default record's share hardly shows.
  const double amplitude = 0.5 * std::pow(10.0, -1000.0 / 2000.0) + 0.5 * std::pow(10.0, -10000.0 / 2000.0);
  EXPECT_EQ(got.roomLevel, static_cast<int32_t>(std::lround(2000.0 * std::log10(amplitude))));

  // An inactive area adds nothing: only the default's room is left.
  ASSERT_EQ(area->SetActive(false), kAudioOk);
  ASSERT_EQ(engine->Update(), kAudioOk);
  ASSERT_EQ(engine->reverb3D->GetProperties(&got), kAudioOk);
  EXPECT_EQ(got.roomLevel, -10000);

  // With its last blend area gone, the 3D reverb is no longer active either.
  ASSERT_EQ(area->Release(true), kAudioOk);
  EXPECT_EQ(engine->CountReverbAreas(kReverbAreaKindBlend), 0);
  ASSERT_EQ(engine->Get3DReverbActive(&present), kAudioOk);
  EXPECT_FALSE(present);
}

TEST_F(ListenersAndReverbTest, ThreeDReverbFollowsTheEnvironmentAndCreateFlag) {
  AudioEngine* engine = MakeMixing();
  const ReverbProperties off = DefaultReverbProperties(0);
  // The same record is given twice and differs in the create argument alone: false leaves the
  // instance without a unit, true makes one in spite of environment -1.
  ASSERT_EQ(engine->Set3DReverb(&off, false), kAudioOk);
  EXPECT_EQ(engine->reverb3D->instances[0].unit, nullptr);
  ASSERT_EQ(engine->Set3DReverb(&off, true), kAudioOk);
  EXPECT_NE(engine->reverb3D->instances[0].unit, nullptr);
  EXPECT_EQ(engine->Set3DReverb(nullptr, true), kAudioInvalidArgument);
  // Switching the reverb off explicitly is the other way to end it, without an area being
  // released.
  ASSERT_EQ(engine->Set3DReverbActive(false), kAudioOk);
  bool present = true;
  ASSERT_EQ(engine->Get3DReverbActive(&present), kAudioOk);
  EXPECT_FALSE(present);
}

TEST_F(ListenersAndReverbTest, SendsForceTheInstanceBitAndCheckSlots) {
  AudioEngine* engine = MakeMixing();
  const ReverbProperties room = Room(-1000, 3);
  // Setting the properties of instance 3 makes its unit and, with it, a send array with one slot
  // for each of the four voices.
  ASSERT_EQ(engine->SetGlobalReverb(&room, true), kAudioOk);
  ReverbArea* global = engine->globalReverb;
  ReverbSendRecord send;
  send.level = -300;
  // Bit 0x10 is dropped on the way in and 0x80 is added: (0x1F & 0x0F) | 0x80 = 0x8F.
  send.flags = 0x1F;
  ASSERT_EQ(global->SetSend(3, 1, &send, nullptr), kAudioOk);
  ReverbSendRecord got;
  ASSERT_EQ(global->GetSend(3, 1, &got, nullptr), kAudioOk);
  EXPECT_EQ(got.level, -300);
  EXPECT_EQ(got.flags, 0x0Fu | 0x80u);
  // The instance and the voice slot are checked apart and fail with different codes: instance 4
  // does not exist, and slot 4 is one past the four voices.
  EXPECT_EQ(global->SetSend(4, 0, &send, nullptr), kAudioBadReverbInstance);
  EXPECT_EQ(global->SetSend(3, 4, &send, nullptr), kAudioInvalidArgument);
  // Instance 1 never made its send array.
  EXPECT_EQ(global->SetSend(1, 0, &send, nullptr), kAudioBadReverbInstance);
  // A reset clears level and gain, but the forced 0x80 bit survives it.
  ASSERT_EQ(global->ResetSend(3, 1), kAudioOk);
  ASSERT_EQ(global->GetSend(3, 1, &got, nullptr), kAudioOk);
  EXPECT_EQ(got.level, 0);
  EXPECT_EQ(got.flags, 0x80u);
  EXPECT_EQ(got.gain, 0.0f);
  ASSERT_EQ(global->SetSendGain(3, 2, 0.25f), kAudioOk);
  float gain = 0.0f;
  ASSERT_EQ(global->GetSendGain(3, 2, &gain), kAudioOk);
  EXPECT_EQ(gain, 0.25f);
  EXPECT_EQ(global->GetSendGain(3, 2, nullptr), kAudioInvalidArgument);
  EXPECT_EQ(global->SetSendGain(5, 2, 1.0f), kAudioBadReverbInstance);
  // More voices than the send array was made for: their slots are refused, never read past it.
  ASSERT_EQ(engine->InitVoices(8), kAudioOk);
  ReverbSendRecord* found = nullptr;
  // The engine now has eight voices, but the array of instance 3 was made for four. Slot 6 must be
  // checked against the array's own size, not the engine's voice count.
  EXPECT_EQ(global->Find(3, 6, &found), kAudioInvalidArgument);
  EXPECT_EQ(found, nullptr);
  // Creating the unit again sizes the send array for the eight voices, so slot 6 can be found.
  ASSERT_EQ(global->CreateInstanceUnit(3), kAudioOk);
  EXPECT_EQ(global->Find(3, 6, &found), kAudioOk);
  EXPECT_NE(found, nullptr);
}

TEST_F(ListenersAndReverbTest, SendBuffersComeWithTheFirstUnitUnderTheirFlag) {
  AudioEngine* engine = MakeMixing(kAudioInitReverbSendBuffers);
  EXPECT_EQ(engine->reverbSendBuffers, nullptr);
  const ReverbProperties room = Room(-1000);
  ASSERT_EQ(engine->SetGlobalReverb(&room, true), kAudioOk);
  ASSERT_NE(engine->reverbSendBuffers, nullptr);
  int32_t records = 0;
  // The free list is a ring closed by the engine's own node, which is no record; coming back to it
  // ends the count. Right after creation there is one free record for each mixer channel.
  for (AudioListNode* node = engine->reverbSendFree.next; node != &engine->reverbSendFree; node = node->next) ++records;
  EXPECT_EQ(records, engine->mixerChannelCount);
}

TEST_F(ListenersAndReverbTest, RefusedAllocationsLeaveNoReverbBehind) {
  TestHeap::Get().Install();
  AudioEngine* engine = MakeMixing();
  bool made = false;
  for (int fail = 0; fail < 16 && !made; ++fail) {
    SCOPED_TRACE(fail);
    // Refuses one allocation counted from here. With 100 made so far and fail = 2, number 102 is
    // refused, the third one that CreateReverbArea asks for.
    TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size()) + fail;
    ReverbArea* area = nullptr;
    const int32_t result = engine->CreateReverbArea(&area);
    // Lifts the refusal at once, so that the checks and the next round can allocate.
    TestHeap::Get().failAllocation = -1;
    // Success means that creation needed no more than fail allocations, so each of its failure
    // points has been tried in an earlier round.
    if (result == kAudioOk) {
      made = true;
      EXPECT_EQ(area->Release(true), kAudioOk);
      continue;
    }
    EXPECT_EQ(result, kAudioOutOfMemory);
    EXPECT_EQ(area, nullptr);
    EXPECT_EQ(engine->CountReverbAreas(kReverbAreaKindBlend), 0);
    // Starts as true so that the false below must have been written by the query. A 3D reverb made
    // on the way to the failure has to be taken down again.
    bool present = true;
    ASSERT_EQ(engine->Get3DReverbActive(&present), kAudioOk);
    EXPECT_FALSE(present);
  }
  // Guards against the loop running out after 16 rounds without reaching a success.
  EXPECT_TRUE(made);
}

}  // namespace
