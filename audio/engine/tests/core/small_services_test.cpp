#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/load_timer.h"
#include "audio/engine/core/network_text.h"
#include "audio/engine/core/profiling_server.h"
#include "audio/engine/core/sound_limit_group.h"
#include "audio/engine/dsp/six_to_two_filter.h"
#include "audio/engine/platform/audio_clock.h"
#include "audio/engine/platform/audio_sockets.h"
#include "audio/engine/tests/core/engine_test_support.h"

namespace {

TEST(NetworkTextTest, Base64OfTheStandardVectors) {
  const char* cases[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                            {"abc", "YWJj"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
                            {"\xff\xfe", "//4="}};
  for (const auto& c : cases) {
    char out[32];
    ASSERT_EQ(Base64Encode(c[0], out, sizeof out), kAudioOk) << c[0];
    EXPECT_STREQ(out, c[1]);
  }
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
    int32_t protocol = -1, code = -1;
    EXPECT_EQ(ParseStatusLine(text.data(), static_cast<int32_t>(size), &protocol, &code), c.result) << c.text;
    EXPECT_EQ(protocol, c.protocol) << c.text;
    EXPECT_EQ(code, c.code) << c.text;
  }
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
  const float side = 0.70710678f;
  EXPECT_NEAR(out[0], 1 + side * 3 + side * 5, 1e-5f);
  EXPECT_NEAR(out[1], 2 + side * 3 + side * 6, 1e-5f);
  TestHeap::Get().Install();
  TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size()) + 1;
  EXPECT_EQ(filter.Init(48000), kAudioOutOfMemory);
  EXPECT_EQ(filter.Process(in, out, 1), kAudioNotInitialised);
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
