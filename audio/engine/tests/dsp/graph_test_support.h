// What the effect-graph tests share: an engine whose graph part is made over the test heap, and
// units that produce a known signal or scale their input, built on the plain unit base.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/tests/audio_test_support.h"

class GraphTest : public AudioMemoryTest {
 protected:
  void SetUp() override {
    AudioMemoryTest::SetUp();
    RecordNotifications();
  }
  void TearDown() override {
    engine_.ReleaseEffectGraph();
    units_.clear();
    AudioMemoryTest::TearDown();
  }
  void MakeEngine(AudioEngineMixSettings settings = {}) {
    settings.mixBlockLength = settings.mixBlockLength == 1024 ? 256 : settings.mixBlockLength;
    ASSERT_EQ(engine_.InitEffectGraph(settings), kAudioOk);
  }

  // A plain unit (kind 10) attached to the engine and active.
  EffectUnit* MakeUnit(int32_t kind = kUnitKindInternal, int32_t channels = 0) {
    auto unit = std::make_unique<EffectUnit>();
    unit->AttachToEngine(&engine_);
    EffectDescriptor descriptor{};
    descriptor.unitKind = kind;
    descriptor.channels = channels;
    EXPECT_EQ(unit->InitFromDescriptor(&descriptor), kAudioOk);
    unit->flags |= kUnitActive;
    units_.push_back(std::move(unit));
    return units_.back().get();
  }

  AudioEngine engine_;
  // Disconnected and released by the engine's graph release, then deleted.
  std::vector<std::unique_ptr<EffectUnit>> units_;
};
