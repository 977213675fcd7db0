/*
 * Exercises the audio filter components directly: cases write fields on bare filters, call the
 * clamping, activation or reading step under test, and compare fields with what the engine was
 * sent. Cases that call Start get an engine double that records parameters, bypass states and
 * calls per effect unit; the others look at fields only. A filter needs its effect unit before its
 * parameters can show up in those records. The last case cuts or alters stored bytes and checks
 * that a failed read leaves the settings of the receiving filter alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/components/audio_filters.h"
#include "audio/components/reverb_properties.h"
#include "audio/tests/support/audio_test_fixture.h"
#include "foundation/tests/report_capture.h"
#include "serialization/tests/stored_object.h"

namespace {

// Filters made by a case are destroyed before the base fixture takes its engine and manager down.
class AudioFilterTest : public AudioTest {
 protected:
  // No reset is called here, so the defaults that cases expect, such as the one-key low-pass
  // curve, are those the creation itself leaves.
  template <class T>
  T* Make() {
    auto* filter = static_cast<T*>(CreateObjectOfType(&T::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    made.push_back(filter);
    return filter;
  }
  void TearDown() override {
    for (Object* object : made) DestroyObjectNow(object);
    AudioTest::TearDown();
  }
  std::vector<Object*> made;
};

TEST_F(AudioFilterTest, EchoDelayIsClampedAsSignedAndSentAsUnsigned) {
  auto* echo = Make<EchoFilter>();
  const struct {
    // Read as signed, 4294967295 is -1 and 2147483648 is the lowest 32-bit value, so both rise to
    // 10. An unsigned clamp would have brought them down to 5000.
    uint32_t stored, expected;
  } cases[] = {{0, 10}, {6000, 5000}, {4294967295u, 10}, {2147483648u, 10}, {700, 700}};
  for (const auto& c : cases) {
    echo->delay = c.stored;
    echo->CheckConsistency();
    EXPECT_EQ(echo->delay, c.expected) << c.stored;
  }
  Start();
  echo->delay = 0x80000000u;  // not clamped yet: the engine gets 2^31 as a float
  echo->CreateEffectUnit();
  ASSERT_NE(echo->PeekEffectUnit(), nullptr);
  echo->ApplyParameters();
  const auto& parameters = engine.parameters[echo->PeekEffectUnit()];
  // 2^31 is exact as a float. Sent as signed it would arrive as -2147483648.
  EXPECT_EQ(parameters.at(0), 2147483648.0f);
  EXPECT_EQ(parameters.count(2), 0u) << "parameter 2 is never set";
  EXPECT_EQ(parameters.at(3), echo->dryMix);
  EXPECT_EQ(parameters.at(4), echo->wetMix);
}

TEST_F(AudioFilterTest, ChorusAndOtherFieldsStayInRange) {
  auto* chorus = Make<ChorusFilter>();
  // Each value lies outside its range on a known side, wetMix1 and delay above and dryMix below,
  // so the results are the bounds themselves.
  chorus->wetMix1 = 1.5f;
  chorus->dryMix = -0.1f;
  chorus->delay = 1e9f;
  chorus->CheckConsistency();
  EXPECT_EQ(chorus->wetMix1, 1.0f);
  EXPECT_EQ(chorus->dryMix, 0.0f);
  EXPECT_EQ(chorus->delay, kChorusDelayMax);
  auto* highPass = Make<HighPassFilter>();
  highPass->highpassCutoff = 0.0f;
  highPass->highpassResonance = 100.0f;
  highPass->CheckConsistency();
  EXPECT_EQ(highPass->highpassCutoff, kHighPassCutoffMin);
  EXPECT_EQ(highPass->highpassResonance, kFilterResonanceMax);
}

TEST_F(AudioFilterTest, AFilterNotLiveAtUnitCreationStartsBypassed) {
  Start();
  auto* distortion = Make<DistortionFilter>();
  distortion->SetEnabled(false);
  // GetEffectUnit makes the unit when there is none, whereas PeekEffectUnit only returns what
  // exists. The filter is already disabled here, so the unit has to begin bypassed.
  EffectUnit* unit = distortion->GetEffectUnit();
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(engine.NameOf(unit), "effect8");
  EXPECT_TRUE(engine.bypass[unit]);
  // Activation lifts the bypass and sends the parameters; 0.5 is the level the filter was created
  // with.
  distortion->BecameActive();
  EXPECT_FALSE(engine.bypass[unit]);
  EXPECT_EQ(engine.parameters[unit].at(0), 0.5f);
  distortion->BecameInactive();
  EXPECT_TRUE(engine.bypass[unit]);
  // The engine keeps running and only the flag changes. A new filter is needed because the first
  // one already has its unit.
  manager->disableAudio = true;
  auto* other = Make<EchoFilter>();
  EXPECT_EQ(other->GetEffectUnit(), nullptr) << "no unit while audio is disabled";
}

TEST_F(AudioFilterTest, LowPassCurveScalingSkipsDegenerateDivisors) {
  auto* lowPass = Make<LowPassFilter>();
  KeyframeCurve<float> curve;
  curve.AddKey({0.0f, 1.0f, 0.0f, 0.0f});
  curve.AddKey({25.0f, 0.5f, 0.0f, 0.0f});
  curve.AddKey({100.0f, 0.0f, 0.0f, 0.0f});
  // Direct assignment goes round the normalisation in SetCutoffCurve, so the last key stays at
  // 100.
  lowPass->cutoffCurve = curve;
  // Times are divided by the argument: 25 / 50 gives 0.5 and 100 / 50 gives 2.
  lowPass->RescaleCurve(50.0f);
  EXPECT_FLOAT_EQ(lowPass->cutoffCurve.keys.data[1].time, 0.5f);
  EXPECT_FLOAT_EQ(lowPass->cutoffCurve.keys.data[2].time, 2.0f);
  // Each of these has to leave the curve as the last valid call left it. Carried out, they would
  // turn the 2 into infinity, -2, 0 and not a number.
  for (float divisor : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    lowPass->RescaleCurve(divisor);
    EXPECT_FLOAT_EQ(lowPass->cutoffCurve.keys.data[2].time, 2.0f) << divisor;
  }
  lowPass->SetCutoffCurve(curve);
  EXPECT_FLOAT_EQ(lowPass->cutoffCurve.keys.data[2].time, 1.0f) << "normalised to end at 1";
  // Frequencies are clamped before they become a curve value: 1 lies below the base and is stored
  // as 0, which reads back as the base, and 1e6 lies above the span and is stored as 1.
  lowPass->SetCutoffFrequency(1.0f);
  EXPECT_EQ(lowPass->cutoffCurve.keys.data[0].value, 0.0f);
  EXPECT_EQ(lowPass->GetCutoffFrequency(), kLowPassCutoffBase);
  lowPass->SetCutoffFrequency(1e6f);
  EXPECT_EQ(lowPass->cutoffCurve.keys.data[0].value, 1.0f);
  KeyframeCurve<float> constant;
  SetCurveToConstant(constant, 0.3f);
  lowPass->SetCutoffCurve(constant);
  ASSERT_EQ(lowPass->cutoffCurve.keys.size, 1u);
  EXPECT_EQ(lowPass->cutoffCurve.keys.data[0].time, 0.0f) << "a one-key curve is not divided by 0";
}

TEST_F(AudioFilterTest, VersionTwoLowPassOnAnEmitterIsRescaledAtActivation) {
  // The query is global, so it is taken out again at the end, or later cases would get 50 too.
  SetEmitterMaxDistanceQuery([](const Entity*) { return 50.0f; });
  auto* lowPass = Make<LowPassFilter>();
  // The filter is created with a key of its own, which would otherwise stay in the curve beside
  // the two added below.
  lowPass->cutoffCurve.EraseKeys(0, static_cast<int32_t>(lowPass->cutoffCurve.keys.size));
  lowPass->cutoffCurve.AddKey({0.0f, 1.0f, 0.0f, 0.0f});
  lowPass->cutoffCurve.AddKey({100.0f, 0.0f, 0.0f, 0.0f});
  lowPass->curveNeedsRescale = true;
  lowPass->CompleteSetup(0);
  EXPECT_FLOAT_EQ(lowPass->cutoffCurve.keys.data[1].time, 2.0f);
  EXPECT_TRUE(lowPass->curveNeedsRescale) << "the flag is not cleared";
  SetEmitterMaxDistanceQuery(nullptr);
}

TEST_F(AudioFilterTest, ReverbPresetOverwritesTwelveFieldsAndSendsFourteenParameters) {
  Start();
  auto* reverb = Make<ReverbFilter>();
  reverb->CreateEffectUnit();
  // A preset has no value for this field, so the 7 has to survive SetPreset and go out as
  // parameter 6.
  reverb->reverbParam6 = 7.0f;
  reverb->SetPreset(6);
  const ReverbProperties& row = GetReverbPreset(6);
  EXPECT_EQ(reverb->roomHighFrequencyLevel, static_cast<float>(row.roomHighFrequencyLevel));
  EXPECT_EQ(reverb->decayTime, row.decayTime);
  EXPECT_EQ(reverb->lowFrequencyReference, row.lowFrequencyReference);
  const auto& parameters = engine.parameters[reverb->PeekEffectUnit()];
  ASSERT_EQ(parameters.size(), 14u);
  EXPECT_EQ(parameters.at(6), 7.0f);
  EXPECT_EQ(parameters.at(13), row.lowFrequencyReference);
  std::vector<int32_t> order;
  for (const std::string& call : engine.CallsOf("EffectUnitSetParameter")) {
    // The parameter index is the second argument in the recorded text, found after the first comma
    // and space.
    order.push_back(std::stoi(call.substr(call.find(", ") + 2)));
  }
  ASSERT_GE(order.size(), 14u);
  // Only the last 14 calls are compared, as earlier ones may come from before the preset. They
  // have to run from 0 to 13 in order.
  for (int32_t i = 0; i < 14; ++i) EXPECT_EQ(order[order.size() - 14 + i], i);
  reverb->decayTime = 3.0f;
  reverb->SetPreset(kUserReverbPresetIndex);
  EXPECT_EQ(reverb->decayTime, 3.0f) << "27 keeps the fields";
}

TEST_F(AudioFilterTest, StoredFiltersCutShortKeepTheirSettings) {
  auto* reverb = Make<ReverbFilter>();
  reverb->reverbParam6 = 4.0f;
  reverb->reverbPreset = 3;
  StoredObject stored;
  stored.Store(*reverb, "ReverbFilter");
  std::vector<uint8_t> bytes = stored.Bytes();
  int32_t preset;
  float param6;
  // The preset takes the last four bytes of the stream and reverbParam6 the four before it.
  std::memcpy(&preset, bytes.data() + bytes.size() - 4, 4);
  std::memcpy(&param6, bytes.data() + bytes.size() - 8, 4);
  EXPECT_EQ(preset, 3);
  EXPECT_EQ(param6, 4.0f) << "reverbParam6 is the last float stored";

  auto* copy = Make<ReverbFilter>();
  ReportCapture reports;
  // Two bytes fewer cut the stream in the middle of the preset, its last value, so the stored 3
  // must not reach the copy.
  stored.SetBytes(std::vector<uint8_t>(bytes.begin(), bytes.end() - 2));
  stored.ReadBinary<BinaryReader>(*copy);
  EXPECT_TRUE(stored.failed);
  EXPECT_EQ(copy->reverbPreset, kUserReverbPresetIndex);
  EXPECT_NE(reports.Last().find("cut short"), std::string::npos);

  // A low-pass filter cut inside its curve keeps its curve and resonance.
  auto* lowPass = Make<LowPassFilter>();
  lowPass->lowpassResonance = 3.0f;
  StoredObject curveStore;
  curveStore.Store(*lowPass, "LowPassFilter");
  std::vector<uint8_t> curveBytes = curveStore.Bytes();
  curveStore.SetBytes(std::vector<uint8_t>(curveBytes.begin(), curveBytes.end() - 20));
  auto* lowCopy = Make<LowPassFilter>();
  reports.Clear();
  curveStore.ReadBinary<BinaryReader>(*lowCopy);
  EXPECT_TRUE(curveStore.failed);
  // The source had 3.0; 1.0 is the copy's own value from its creation.
  EXPECT_EQ(lowCopy->lowpassResonance, 1.0f);
  ASSERT_EQ(lowCopy->cutoffCurve.keys.size, 1u);
  EXPECT_FLOAT_EQ(lowCopy->cutoffCurve.keys.data[0].value, kLowPassDefaultCurveValue);
  EXPECT_NE(reports.Last().find("cut short"), std::string::npos);

  // A key count of 2^28 in a stream of a few dozen bytes: refused before anything that size is
  // reserved (an allocation of gigabytes would abort under the address sanitizer).
  std::vector<uint8_t> counted = curveBytes;
  size_t at = counted.size();
  // Looks in steps of four bytes for a count of 1 followed by the default key's time and value. If
  // nothing matches, the position stays at the end and the assertion below stops the case.
  for (size_t i = 0; i + 12 <= counted.size(); i += 4) {
    uint32_t count;
    float time, value;
    std::memcpy(&count, counted.data() + i, 4);
    std::memcpy(&time, counted.data() + i + 4, 4);
    std::memcpy(&value, counted.data() + i + 8, 4);
    if (count == 1 && time == 0.0f && value == kLowPassDefaultCurveValue) {
      at = i;
      break;
    }
  }
  ASSERT_LT(at, counted.size()) << "the curve's key count is in the stream";
  const uint32_t huge = 0x10000000u;
  // Only the count changes, so the stream keeps its length and still holds a single key.
  std::memcpy(counted.data() + at, &huge, 4);
  StoredObject countStore;
  countStore.Store(*lowPass, "LowPassFilter");
  countStore.SetBytes(counted);
  auto* countCopy = Make<LowPassFilter>();
  reports.Clear();
  countStore.ReadBinary<BinaryReader>(*countCopy);
  EXPECT_TRUE(countStore.failed);
  EXPECT_GE(reports.Count(), 1u);
  // The capacity shows whether memory was reserved from the claimed count before the read failed.
  EXPECT_LE(countCopy->cutoffCurve.keys.capacity, 16u);
}

}  // namespace
