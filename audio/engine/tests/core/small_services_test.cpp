/*
 * Checks the engine's small services and its six-to-two fold, mostly by comparing result codes and
 * outputs with literal values. The text and timer tests need no engine, while the limit group and
 * profiling tests bring one up through the fixture's Make. The fold has no literal answers, so a
 * plain one-frame model borrows its coefficients from MatrixDownmix::Setup and runs beside
 * SixToTwoFilter on the same noise. The profiling test uses one port first for a local server and
 * then for the process-wide one, so the first must close before the engine starts.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/load_timer.h"
#include "audio/engine/core/network_text.h"
#include "audio/engine/core/profiling_server.h"
#include "audio/engine/core/sound_limit_group.h"
#include "audio/engine/dsp/dsp_effect_constants.h"
#include "audio/engine/dsp/matrix_downmix.h"
#include "audio/engine/dsp/six_to_two_filter.h"
#include "audio/engine/platform/audio_clock.h"
#include "audio/engine/platform/audio_sockets.h"
#include "audio/engine/tests/core/engine_test_support.h"

namespace {

TEST(NetworkTextTest, Base64OfTheStandardVectors) {
  // The last case has bytes above 0x7f: 0xff 0xfe splits into the six-bit groups 63, 63 and 56,
  // which give '/', '/' and '4' plus one pad. Reading the bytes as signed would break it.
  const char* cases[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                            {"abc", "YWJj"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
                            {"\xff\xfe", "//4="}};
  for (const auto& c : cases) {
    char out[32];
    ASSERT_EQ(Base64Encode(c[0], out, sizeof out), kAudioOk) << c[0];
    EXPECT_STREQ(out, c[1]);
  }
  // Three bytes become four characters and a terminator, so 5 is the smallest size that takes
  // "abc", while "abcd" needs 8 + 1 = 9.
  char four[4];
  EXPECT_EQ(Base64Encode("abc", four, 4), kAudioInvalidArgument) << "no room for the terminator";
  char five[5];
  EXPECT_EQ(Base64Encode("abc", five, 5), kAudioOk);
  EXPECT_EQ(Base64Encode("abcd", five, 5), kAudioInvalidArgument);
  EXPECT_EQ(Base64Encode(nullptr, five, 5), kAudioInvalidArgument);
  EXPECT_EQ(Base64Encode("abc", nullptr, 5), kAudioInvalidArgument);
}

TEST(NetworkTextTest, StatusLinesAndTheirBounds) {
  struct Case {
    const char* text;
    int32_t length;  // -1: the whole text with its terminator
    int32_t result;
    int32_t protocol;
    int32_t code;
  };
  // The code needs a delimiter inside the length. In "HTTP/1.1 200 OK" it fills bytes 9 to 11, so
  // length 12 is refused and length 13, which takes in the space at byte 12, is accepted.
  const Case cases[] = {
      {"HTTP/1.1 200 OK", -1, kAudioOk, 1, 200},
      {"HTTP/1.0 404 Not Found", -1, kAudioOk, 0, 404},
      {"ICY 200 OK", -1, kAudioOk, 2, 200},
      {"ICY 302", -1, kAudioOk, 2, 302},            // the terminator ends the second word
      {"HTTP/2 200 OK", -1, kAudioInvalidArgument, -1, -1},  // unknown protocol word
      {"HTTP/1.1", -1, kAudioInvalidArgument, -1, -1},        // no second word
      {"HTTP/1.1 200 OK", 12, kAudioInvalidArgument, -1, -1}, // the code runs to the length
      {"HTTP/1.1 200 OK", 13, kAudioOk, 1, 200},
      {"HTTP/1.1 200 OK", 8, kAudioInvalidArgument, -1, -1},  // truncated inside the first word
      {"", -1, kAudioInvalidArgument, -1, -1},
  };
  for (const Case& c : cases) {
    const size_t size = c.length < 0 ? std::strlen(c.text) + 1 : static_cast<size_t>(c.length);
    // Exactly size bytes, so that ASan catches a write at or past the length.
    std::vector<char> text(c.text, c.text + size);
    // Starting at -1 shows that a refusal writes neither output, even when the protocol word
    // itself was good, as in "HTTP/1.1" alone.
    int32_t protocol = -1, code = -1;
    EXPECT_EQ(ParseStatusLine(text.data(), static_cast<int32_t>(size), &protocol, &code), c.result) << c.text;
    EXPECT_EQ(protocol, c.protocol) << c.text;
    EXPECT_EQ(code, c.code) << c.text;
  }
  // The text must be writable because the parser ends both words in place: bytes 8 and 12 turn
  // from spaces into terminators.
  char line[] = "HTTP/1.1 200 OK";
  int32_t protocol = 0, code = 0;
  ASSERT_EQ(ParseStatusLine(line, sizeof line, &protocol, &code), kAudioOk);
  EXPECT_STREQ(line, "HTTP/1.1");
  EXPECT_STREQ(line + 9, "200");
  EXPECT_EQ(ParseStatusLine(nullptr, 4, &protocol, &code), kAudioInvalidArgument);
}

TEST(LoadTimerTest, BusyTimeBecomesALoadThatDecaysWithoutWork) {
  LoadTimer timer;
  float load = -1.0f;
  EXPECT_EQ(timer.GetLoad(nullptr), kAudioInvalidArgument);
  timer.Stop(0.0f);
  ASSERT_EQ(timer.GetLoad(&load), kAudioOk);
  EXPECT_EQ(load, 0.0f) << "nothing was measured";
  timer.Start();
  AudioSleep(5);
  timer.Stop(50.0f);
  ASSERT_EQ(timer.GetLoad(&load), kAudioOk);
  const float busy = load;
  EXPECT_GT(busy, 0.0f);
  timer.Stop(50.0f);
  ASSERT_EQ(timer.GetLoad(&load), kAudioOk);
  EXPECT_LT(load, busy) << "a stop without a start lets the busy part decay";
  // A second idle stop must lower the load again, so the first one may not have dropped it
  // straight to zero.
  const float once = load;
  timer.Stop(50.0f);
  timer.GetLoad(&load);
  EXPECT_LT(load, once);
}

TEST_F(EngineTest, TheSixToTwoFilterKnowsThreeRates) {
  SixToTwoFilter filter;
  EXPECT_EQ(filter.Init(22050), kAudioFormatMismatch);
  float in[6] = {1, 2, 3, 0, 5, 6};
  float out[2] = {};
  EXPECT_EQ(filter.Process(in, out, 1), kAudioNotInitialised);
  for (int32_t rate : {44100, 48000, 96000}) ASSERT_EQ(filter.Init(rate), kAudioOk) << rate;
  ASSERT_EQ(filter.Process(in, out, 1), kAudioOk);
  TestHeap::Get().Install();
  // The index counts from one, so the number of allocations recorded so far plus one names the
  // next. The failed Init also ends the earlier successful set-up, and Process refuses again.
  TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size()) + 1;
  EXPECT_EQ(filter.Init(48000), kAudioOutOfMemory);
  EXPECT_EQ(filter.Process(in, out, 1), kAudioNotInitialised);
}

// The plain steps of the matrix downmix over one frame in the downmix's input order, with the
// coefficient sets a set-up of the rate chose (their values are the downmix's tables).
struct ReferenceDownmix {
  // The coefficients are copied by value because the tables they are reached through are locals.
  // EXPECT is used since gtest's ASSERT macros cannot return from a constructor.
  explicit ReferenceDownmix(int32_t rate) {
    MatrixDownmixState tables;
    MatrixDownmixMemory scratch;
    EXPECT_EQ(MatrixDownmix::Setup(rate, &tables, &scratch), kAudioOk);
    main = *tables.mainCoefficients;
    low = *tables.lowFrequencyCoefficients;
    envelope[0] = tables.envelopeCoefficients[0];
    envelope[1] = tables.envelopeCoefficients[1];
    for (int n = 0; n < 2; ++n)
      for (int i = 0; i < 6; ++i) sections[n][i] = *tables.networks[n].sections[i];
  }
  // The feedback terms are added, so a1 and a2 carry their sign already. s[0] must be updated
  // before s[1], whose old value it needs. For x = 1 from zero state, y = b0, s[0] becomes b1 + a1
  // * b0 and s[1] becomes b2 + a2 * b0.
  static float Biquad(float x, const DownmixBiquadCoefficients& c, float* s) {
    const float y = c.b0 * x + s[0];
    s[0] = s[1] + c.b1 * x + c.a1 * y;
    s[1] = c.a2 * y + c.b2 * x;
    return y;
  }
  // Runs three first-order sections in series, each output being the next input. Sections 0 to 2
  // serve the fronts and 3 to 5 the surrounds, with network 0 for left and 1 for right, so no two
  // paths share state.
  float AllPass(float x, int network, int first) {
    for (int i = first; i < first + 3; ++i) {
      const float y = sections[network][i].c0 * x + allPass[network][i];
      allPass[network][i] = x + sections[network][i].c1 * y;
      x = y;
    }
    return x;
  }
  void Frame(const float* six, float* two) {
    namespace c = dsp_constants;
    // Mix order FL FR C LFE RL RR.
    float fl = Biquad(six[0] * c::kDownmixInputGain, main, mainStates[0]);
    float fr = Biquad(six[1] * c::kDownmixInputGain, main, mainStates[1]);
    float centre = Biquad(six[2] * c::kDownmixInputGain, main, mainStates[2]);
    float sl = Biquad(six[4] * c::kDownmixInputGain, main, mainStates[3]);
    float sr = Biquad(six[5] * c::kDownmixInputGain, main, mainStates[4]);
    // This filter gets zero input from zero state, so its output stays zero and adds nothing to
    // the surrounds below.
    float seventh = Biquad(0.0f, main, mainStates[5]);
    const float lfe = Biquad(six[3] * c::kDownmixInputGain, low, lowStates);
    const float k = c::kDownmixFoldGain;
    float l = fl + k * lfe + k * centre, r = fr + k * lfe + k * centre;
    sl += c::kDownmixSeventhGain * seventh;
    sr += c::kDownmixSeventhGain * seventh;
    l = AllPass(l, 0, 0);
    sl = AllPass(sl, 0, 3);
    r = AllPass(r, 1, 0);
    sr = AllPass(sr, 1, 3);
    // Each envelope is a one-pole average of the rectified surround, taken after the all-pass and
    // carried over to the next frame.
    envelopeLeft = envelope[0] * envelopeLeft + envelope[1] * std::fabs(sl);
    envelopeRight = envelope[0] * envelopeRight + envelope[1] * std::fabs(sr);
    float ratio = std::max(c::kDownmixSteerScale * envelopeRight / (envelopeLeft + c::kDownmixSteerBias),
                           c::kDownmixSteerFloor);
    float g1 = c::kDownmixSteerConstant, g2 = c::kDownmixSteerConstant;
    // One cross gain is steered at a time: g2 when the right surround is weak against the left, g1
    // otherwise. The other keeps the constant.
    if (ratio < c::kDownmixSteerBreakpoint) {
      const float x = c::kDownmixSteerRatioScale * ratio;
      g2 = c::kDownmixSteerA0 + c::kDownmixSteerA1 * x + c::kDownmixSteerA2 * x * x;
    } else {
      // A ratio past the limit is replaced by a fixed ratio, not by the limit itself.
      if (ratio > c::kDownmixSteerUpperLimit) ratio = c::kDownmixSteerFixedRatio;
      g1 = c::kDownmixSteerB0 + c::kDownmixSteerB1 * ratio + c::kDownmixSteerB2 * ratio * ratio +
           c::kDownmixSteerB3 * ratio * ratio * ratio;
    }
    // The surrounds are added on the left and subtracted on the right.
    two[0] = l + k * sl + g1 * sr;
    two[1] = r - k * sr - g2 * sl;
  }
  DownmixBiquadCoefficients main{}, low{};
  float envelope[2] = {};
  DownmixAllPassCoefficients sections[2][6] = {};
  // These states start at zero and run on between frames, so frames must be fed in order and each
  // rate needs a fresh object.
  float mainStates[6][2] = {}, lowStates[2] = {}, allPass[2][6] = {};
  float envelopeLeft = 0.0f, envelopeRight = 0.0f;
};

// The engine's six-to-two fold is the matrix downmix, channel for channel: a six-channel block of
// noise through the filter equals the plain steps.
TEST_F(EngineTest, TheSixToTwoFoldRunsTheMatrixDownmix) {
  for (int32_t rate : {44100, 48000, 96000}) {
    SCOPED_TRACE(rate);
    SixToTwoFilter filter;
    ASSERT_EQ(filter.Init(rate), kAudioOk);
    ReferenceDownmix reference(rate);
    std::vector<float> six(6 * 512), two(2 * 512);
    uint32_t seed = 12345;
    for (float& v : six) {
      // A fixed seed repeats the same noise on each run. The shift leaves 24 bits, so the cast
      // cannot go negative and the samples lie in -1.0 to 0.999: 4500 gives 500 - 1000 = -500, or
      // -0.5.
      seed = seed * 1664525u + 1013904223u;
      v = static_cast<float>(static_cast<int32_t>(seed >> 8) % 2000 - 1000) / 1000.0f;
    }
    // The filter takes all 512 frames in one call while the model goes frame by frame, so state
    // carried inside the block is compared too.
    ASSERT_EQ(filter.Process(six.data(), two.data(), 512), kAudioOk);
    for (uint32_t frame = 0; frame < 512; ++frame) {
      float expected[2];
      reference.Frame(&six[frame * 6], expected);
      ASSERT_NEAR(two[frame * 2], expected[0], 1e-5f) << frame;
      ASSERT_NEAR(two[frame * 2 + 1], expected[1], 1e-5f) << frame;
    }
  }
}

TEST_F(EngineTest, TheMasterLimitGroupCannotBeReleased) {
  AudioEngine* engine = Make();
  ASSERT_EQ(engine->Init(0, kAudioInitNoSoftwareMixing | kAudioInitNoStreamThread, nullptr), kAudioOk);
  EXPECT_EQ(engine->masterLimitGroup->Release(), kAudioInvalidHandle);
  SoundLimitGroup* group = nullptr;
  ASSERT_EQ(SoundLimitGroup::Create(engine, "footsteps", &group), kAudioOk);
  EXPECT_EQ(group->maximumAudible, -1);
  EXPECT_FLOAT_EQ(group->volume, 1.0f);
  int32_t playing = -1;
  EXPECT_EQ(group->GetPlayingCount(&playing), kAudioOk);
  EXPECT_EQ(playing, 0);
  EXPECT_EQ(group->Release(), kAudioOk);
}

}  // namespace

namespace {

// A port nothing listens on now: the system's choice for a socket closed again.
uint16_t FreePort() {
  int32_t socket = -1;
  // Port 0 asks the system to choose, and the choice must be read before the socket closes.
  EXPECT_EQ(AudioSocketListen(0, false, &socket), kAudioOk);
  const uint16_t port = AudioSocketPort(socket);
  AudioSocketClose(socket);
  return port;
}

TEST_F(EngineTest, TheProfilingServerListensOnLoopbackOnly) {
  ProfilingServer server;
  const uint16_t port = FreePort();
  ASSERT_NE(port, 0);
  ASSERT_EQ(server.Listen(port), kAudioOk);
  EXPECT_EQ(AudioSocketPort(server.Socket()), port);
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ASSERT_EQ(getsockname(server.Socket(), reinterpret_cast<sockaddr*>(&bound), &length), 0);
  // s_addr is in network byte order and INADDR_LOOPBACK in host order, hence the conversion.
  EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK);
  ProfilingServer second;
  EXPECT_EQ(second.Listen(port), kAudioSocketError) << "the port is taken";
  EXPECT_EQ(second.Socket(), -1);
  ProfilingModule module;
  EXPECT_EQ(server.AddModule(nullptr), kAudioInvalidArgument);
  EXPECT_EQ(server.AddModule(&module), kAudioOk);
  EXPECT_EQ(server.ModuleCount(), 1);

  // An engine initialised with the profiling flag runs the process's server until it closes.
  server.Close();
  AudioEngine* engine = Make();
  engine->profilingPort = port;
  ASSERT_EQ(engine->Init(0, kAudioInitProfiling | kAudioInitNoStreamThread, nullptr), kAudioOk);
  ASSERT_NE(GetAudioProcessState().profilingServer, nullptr);
  EXPECT_EQ(AudioSocketPort(GetAudioProcessState().profilingServer->Socket()), port);
  // With its four data modules, which an update ticks and the close releases.
  EXPECT_EQ(GetAudioProcessState().profilingServer->ModuleCount(), 4);
  for (ProfilingModule* data : engine->profilerModules) EXPECT_NE(data, nullptr);
  EXPECT_EQ(engine->Update(), kAudioOk);
  ASSERT_EQ(engine->Close(false), kAudioOk);
  for (ProfilingModule* data : engine->profilerModules) EXPECT_EQ(data, nullptr);
  EXPECT_EQ(GetAudioProcessState().profilingServer, nullptr);
}

}  // namespace
