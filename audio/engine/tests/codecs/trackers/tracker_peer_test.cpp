// The same one-channel song as MOD, XM, S3M and IT played by the tracker codecs and by libxmp, an
// independent player of the formats, both at 48 kHz into 16-bit stereo. The formats fix each row's
// pitch (the period tables, vibrato per tick) and each tick's level (volumes of 64 steps, slides per
// tick) but leave the resampling, the click-removal ramps, the output gain and (for MOD) the Amiga
// clock to the player, so the renders are compared where the formats decide:
// - pitch: the wave's frequency over ticks 1-5 of every row (from its first and last rising zero
//   crossing), after one clock ratio fitted over the rows (within 1 %: the PAL and NTSC Amiga clocks
//   differ by 0.92 %), within 0.36 %, half the formats' finest pitch step (a finetune step is 1/8
//   semitone, 0.72 %);
// - level: the peak of every tick's second half (past any ramp; the peak does not depend on where
//   the window cuts the wave), after one gain fitted over the whole render, within 1/64 of the
//   loudest tick's (one volume step) plus 2 % of the tick's own (the interpolations differ).
// The XM vibrato starts upwards (its period delta is negated in the first half of the wave), libxmp's
// downwards with the same depth: on the XM's vibrato rows our pitch is compared with libxmp's
// mirrored about the row's note.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/engine/codecs/trackers/it_module.h"
#include "audio/engine/codecs/trackers/mod_module.h"
#include "audio/engine/codecs/trackers/s3m_module.h"
#include "audio/engine/codecs/trackers/xm_module.h"
#include "audio/engine/tests/codecs/trackers/peer_songs.h"
#include "audio/engine/tests/codecs/trackers/tracker_test_support.h"
#if defined(ENGINE_TEST_HAVE_LIBXMP)
#include "audio/engine/tests/codecs/trackers/xmp_player.h"
#endif

namespace {

constexpr int kRate = 48000;
constexpr int kTickFrames = kRate * 5 / 2 / 125;  // tempo 125
constexpr int kRowFrames = kTickFrames * 6;
constexpr int kRows = 40;

// One side of an interleaved stereo render.
std::vector<double> Side(const std::vector<int16_t>& stereo, int side) {
  std::vector<double> out(stereo.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = stereo[2 * i + static_cast<size_t>(side)];
  return out;
}

double Peak(const std::vector<double>& x, size_t from, size_t count) {
  double peak = 0.0;
  for (size_t i = from; i < from + count; ++i) peak = std::max(peak, std::fabs(x[i]));
  return peak;
}

// Hz from the first and last rising zero crossing in [from, from + count), linearly interpolated;
// 0 when fewer than four cycles are there.
double Frequency(const std::vector<double>& x, size_t from, size_t count) {
  double first = -1.0, last = -1.0;
  int cycles = -1;
  for (size_t i = from + 1; i < from + count; ++i) {
    if (x[i - 1] < 0.0 && x[i] >= 0.0) {
      const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0.0) first = at;
      last = at;
      ++cycles;
    }
  }
  return cycles >= 4 ? cycles * kRate / (last - first) : 0.0;
}

struct PeerCase {
  const char* name;
  const CodecDescriptor* (*descriptor)();
  std::vector<unsigned char> (*build)(const peer_songs::Shape&);
  // The direction of the vibrato against libxmp's: 1 the same, -1 mirrored.
  int vibrato;
};

class TrackerPeerTest : public TrackerTest, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(TrackerPeerTest, PitchAndLevelMatchLibxmp) {
#if !defined(ENGINE_TEST_HAVE_LIBXMP)
  GTEST_SKIP() << "libxmp is not installed";
#else
  ASSERT_EQ(engine_->mixRate, kRate);
  peer_songs::Shape shape;
  shape.channels = 4;
  shape.patterns = 1;
  shape.effects = true;
  shape.sounding = 1;
  const std::vector<unsigned char> bytes = GetParam().build(shape);
  const size_t frames = static_cast<size_t>(kRowFrames) * kRows;

  CodecInstance* codec = nullptr;
  TrackerModule* module = OpenModule(GetParam().descriptor(), bytes, 0, &codec);
  ASSERT_NE(module, nullptr);
  std::vector<int16_t> ours(frames * 2);
  uint32_t delivered = 0;
  ASSERT_EQ(TrackerCodec::Read(&codec->state, ours.data(), static_cast<uint32_t>(frames * 4), &delivered), kAudioOk);
  ASSERT_EQ(delivered, frames * 4);

  XmpPlayer peer;
  ASSERT_TRUE(peer.Open(bytes, kRate, XMP_INTERP_LINEAR, 100));
  std::vector<int16_t> theirs(frames * 2);
  ASSERT_TRUE(peer.Render(theirs.data(), frames));

  // The side the channel is loudest on in libxmp's render (the MOD's first channel is hard left).
  const std::vector<double> peerLeft = Side(theirs, 0), peerRight = Side(theirs, 1);
  const int side = Peak(peerLeft, 0, frames) >= Peak(peerRight, 0, frames) ? 0 : 1;
  const std::vector<double> a = Side(ours, side), b = side == 0 ? peerLeft : peerRight;

  // The gain that best maps our level onto libxmp's, over every tick.
  const int ticks = static_cast<int>(frames / kTickFrames);
  std::vector<double> ourLevels, peerLevels;
  for (int t = 0; t < ticks; ++t) {
    const size_t from = static_cast<size_t>(t) * kTickFrames + kTickFrames / 2;
    ourLevels.push_back(Peak(a, from, kTickFrames / 2));
    peerLevels.push_back(Peak(b, from, kTickFrames / 2));
  }
  double cross = 0.0, own = 0.0;
  for (size_t t = 0; t < ourLevels.size(); ++t) {
    cross += ourLevels[t] * peerLevels[t];
    own += ourLevels[t] * ourLevels[t];
  }
  ASSERT_GT(own, 0.0);
  const double gain = cross / own;
  const double loudest = *std::max_element(peerLevels.begin(), peerLevels.end());
  ASSERT_GT(loudest, 100.0);
  for (size_t t = 0; t < ourLevels.size(); ++t) {
    const double bound = loudest / 64.0 + 0.02 * peerLevels[t];
    EXPECT_NEAR(ourLevels[t] * gain, peerLevels[t], bound) << GetParam().name << " tick " << t;
  }
  // The rows' pitch: one clock ratio fitted over the rows (the players may take different Amiga
  // clocks), then every row's pitch against libxmp's through it.
  std::vector<double> ourHz, peerHz;
  for (int row = 0; row < kRows; ++row) {
    // Ticks 1 to 5 of the row: past the note's start.
    const size_t from = static_cast<size_t>(row) * kRowFrames + kTickFrames;
    ourHz.push_back(Frequency(a, from, kRowFrames - kTickFrames));
    peerHz.push_back(Frequency(b, from, kRowFrames - kTickFrames));
  }
  std::vector<double> ratios;
  for (size_t r = 0; r < ourHz.size(); ++r)
    if (peerHz[r] > 0.0 && ourHz[r] > 0.0) ratios.push_back(ourHz[r] / peerHz[r]);
  ASSERT_GE(ratios.size(), static_cast<size_t>(kRows / 2));
  std::nth_element(ratios.begin(), ratios.begin() + static_cast<long>(ratios.size() / 2), ratios.end());
  const double clock = ratios[ratios.size() / 2];
  EXPECT_NEAR(clock, 1.0, 0.01) << GetParam().name;
  for (size_t r = 0; r < ourHz.size(); ++r) {
    if (peerHz[r] == 0.0) {
      EXPECT_EQ(ourHz[r], 0.0) << GetParam().name << " row " << r;
      continue;
    }
    double expected = peerHz[r];
    // The row's note without effects is on the row after it (every eighth row holds a note).
    const peer_songs::CellPlan plan = peer_songs::PlanOf(shape, 0, static_cast<int>(r), 0);
    if (plan.effect == 1 && GetParam().vibrato < 0) {
      const double note = peerHz[r - r % 8 + 1];
      expected = note * note / peerHz[r];
    }
    EXPECT_NEAR(ourHz[r] / clock, expected, expected * 0.0036) << GetParam().name << " row " << r;
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Formats, TrackerPeerTest,
                         ::testing::Values(PeerCase{"MOD", GetModCodecDescriptor, peer_songs::Mod, 1},
                                           PeerCase{"XM", GetXmCodecDescriptor, peer_songs::Xm, -1},
                                           PeerCase{"S3M", GetS3mCodecDescriptor, peer_songs::S3m, 1},
                                           PeerCase{"IT", GetItCodecDescriptor, peer_songs::It, 1}),
                         [](const ::testing::TestParamInfo<PeerCase>& info) { return std::string(info.param.name); });

}  // namespace
