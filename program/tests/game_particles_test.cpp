// The game runs the sample particle system: a batch run of the sample data with --particles logs the
// particle count of 'Sparks' every 30th frame and on the last frame. Its 20 particles a second live
// 2 s each, so 1.2 s in (frame 30 of 1/25 s) it holds 24 and from 2 s on a steady 40; its bounds
// follow the cone the particles leave by. The batch camera sees the system, so the same frames log
// the geometry its pass built: four vertices and six quad indices a particle, padded to groups of 4.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "program/tests/game_child.h"
#include "program/tests/managed_game_child.h"
#include "tools/content/sample_particles.h"

namespace {

TEST(GameParticles, SparksReachesItsSteadyCount) {
  const RunResult run = RunSampleBatch("game-particles", 0, "--particles", 125);
  ASSERT_EQ(run.status, 0) << run.output;
  // Sparks fade with their age tint, which the load line names.
  EXPECT_NE(run.output.find("particles: 'Sparks' loaded: duration 5 s, looping, 20/s, lifetime 2 s, limit 1000, "
                            "age tint, playing"),
            std::string::npos)
      << run.output;
  std::istringstream lines(run.output);
  std::string line;
  std::vector<unsigned> frames;
  std::vector<unsigned> geometryFrames;
  while (std::getline(lines, line)) {
    unsigned frame = 0;
    int systems = 0;
    unsigned vertices = 0, stride = 0, indices = 0;
    if (std::sscanf(line.c_str(), "particles: frame %u: %d billboard system, %u vertices of %u bytes, %u quad indices",
                    &frame, &systems, &vertices, &stride, &indices) == 5) {
      EXPECT_EQ(systems, 1) << line;
      EXPECT_EQ(stride, 36u) << line;
      if (frame == 30) {
        EXPECT_EQ(vertices % 16, 0u) << line;
        EXPECT_NEAR(static_cast<double>(vertices), 4 * 24, 8) << line;
      } else {
        EXPECT_EQ(vertices, 160u) << line;
      }
      EXPECT_EQ(indices, vertices / 4 * 6) << line;
      geometryFrames.push_back(frame);
      continue;
    }
    char name[64] = {};
    int count = -1;
    float centre[3] = {}, extent[3] = {};
    if (std::sscanf(line.c_str(),
                    "particles: frame %u: '%63[^']' %d particles, bounds centre (%f, %f, %f) extent (%f, %f, %f)",
                    &frame, name, &count, &centre[0], &centre[1], &centre[2], &extent[0], &extent[1],
                    &extent[2]) != 9) {
      continue;
    }
    // The bounds follow the upward cone: half its reach (speed 1.5 for 2 s) above the emitter, and
    // wide across.
    EXPECT_NEAR(centre[0], 0.0f, 0.1f) << line;
    EXPECT_NEAR(centre[1], 1.5f, 0.1f) << line;
    EXPECT_NEAR(centre[2], kBatchSparksPosition.z, 0.1f) << line;
    EXPECT_GT(extent[0], 1.3f) << line;
    EXPECT_GT(extent[2], 1.3f) << line;
    EXPECT_STREQ(name, "Sparks") << line;
    frames.push_back(frame);
    if (frame == 30) {
      EXPECT_NEAR(count, 24, 2) << line;
    } else {
      EXPECT_NEAR(count, 40, 1) << line;
    }
  }
  EXPECT_EQ(frames, (std::vector<unsigned>{30, 60, 90, 120, 125})) << run.output;
  EXPECT_EQ(geometryFrames, frames) << run.output;
}

// The classic particle object "Embers" beside it: a volume emitter of 10 particles a second living
// 2 s each, so from 2 s on it holds a steady 20 (one more for a frame while the newest and the
// oldest overlap), around its place at (3, 0, 15), drawn by the batch camera as one quad each.
TEST(GameParticles, TheClassicEmbersReachTheirSteadyCount) {
  // With the managed runtime, so that the Embers' script runs too.
  const std::string folder = MakeGameFolder("game-classic-particles", 0, "--particles");
  ASSERT_TRUE(AddManagedRuntime(folder));
  const RunResult run = WaitForChild(SpawnWithManagedRuntime(
      {folder + "/game", "-batchmode", "-quit-after-frames", "100", "-capture-frame-rate", "25"}));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("classic particles: started, emitters update in frame hook 69\n"), std::string::npos)
      << run.output;
  std::istringstream lines(run.output);
  std::string line;
  std::vector<unsigned> frames;
  std::vector<unsigned> drawnFrames;
  while (std::getline(lines, line)) {
    unsigned frame = 0;
    char name[64] = {};
    int count = 0;
    float lo[3], hi[3];
    int vertices = 0, stride = 0;
    // The batch camera sees them: their renderer's quads, four 36-byte vertices a particle.
    if (std::sscanf(line.c_str(), "classic particles: frame %u: drew %d particles, %d vertices of %d bytes", &frame,
                    &count, &vertices, &stride) == 4) {
      EXPECT_EQ(stride, 36) << line;
      EXPECT_EQ(vertices, 4 * count) << line;
      if (frame >= 60) {
        EXPECT_GE(count, 19) << line;
        EXPECT_LE(count, 21) << line;
      }
      drawnFrames.push_back(frame);
      continue;
    }
    if (std::sscanf(line.c_str(), "classic particles: frame %u: '%63[^']' %d particles, bounds (%f, %f, %f) to (%f, %f, %f)",
                    &frame, name, &count, &lo[0], &lo[1], &lo[2], &hi[0], &hi[1], &hi[2]) != 9) {
      continue;
    }
    EXPECT_STREQ(name, "Embers");
    frames.push_back(frame);
    if (frame >= 60) {
      EXPECT_GE(count, 19) << line;
      EXPECT_LE(count, 21) << line;
      EXPECT_GT(lo[0], 1.0f) << line;
      EXPECT_LT(hi[0], 5.0f) << line;
      EXPECT_GT(lo[2], 13.0f) << line;
      EXPECT_LT(hi[2], 17.0f) << line;
      EXPECT_GT(hi[1], lo[1]) << line;
    }
  }
  EXPECT_EQ(frames, (std::vector<unsigned>{30, 60, 90, 100})) << run.output;
  EXPECT_EQ(drawnFrames, frames) << run.output;
  // The Embers' script reads the same particles through the classic bindings: every one of them,
  // each with life left below the longest life.
  const size_t script = run.output.find("EmbersLog: frame 60: ");
  ASSERT_NE(script, std::string::npos) << run.output;
  int read = 0, total = 0;
  float longest = 0.0f, lifeHigh = 0.0f;
  ASSERT_EQ(std::sscanf(run.output.c_str() + script,
                        "EmbersLog: frame 60: %d of %d particles read, longest life left %f s of %f s", &read, &total,
                        &longest, &lifeHigh),
            4)
      << run.output.substr(script, 120);
  EXPECT_EQ(read, total);
  EXPECT_GE(total, 19);
  EXPECT_LE(total, 21);
  EXPECT_GT(longest, 0.0f);
  EXPECT_LE(longest, lifeHigh + 0.1f);
  // Then twenty emitted by hand, and the particles read put back.
  const std::string byHand = "EmbersLog: emitted 20 particles by hand, " + std::to_string(total) +
                             " left after putting the read ones back";
  EXPECT_NE(run.output.find(byHand), std::string::npos) << run.output.substr(script, 300);
  std::system(("rm -rf '" + folder + "'").c_str());
}


// The module sample (--particle-modules): "Fountain" loads with its life modules named, its drops
// come down under their velocity by age and bounce on the plane of "Fountain Ground" instead of
// falling through it (without the collision they would end 3.5 units below it), every bounce
// fires its collision child "Splash", whose dots stay near the ground, and the spherical zone
// "Fountain Wind" left of the jet blows the drops towards +x (the cone alone is centred on the jet).
TEST(GameParticles, TheModuleSampleBouncesItsDropsAndSplashes) {
  const RunResult run = RunSampleBatch("game-particle-modules", 0, "--particle-modules", 60);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("particles: 'Fountain' loaded: duration 5 s, looping, 20/s, lifetime 2 s, limit 1000, "
                            "size by age, sprite sheet, velocity by age, wind, size by speed, collision, trigger, "
                            "sub-emitters, trail, playing"),
            std::string::npos)
      << run.output;
  const float ground = kBatchFountainPosition.y + kSampleFountainGroundHeight;
  float centreX = 0.0f;
  auto bounds = [&](const char* name, int* count, float* bottom, float* top) {
    const std::string prefix = std::string("particles: frame 60: '") + name + "'";
    const size_t at = run.output.find(prefix);
    if (at == std::string::npos) return false;
    float centre[3], extent[3];
    if (std::sscanf(run.output.c_str() + at + prefix.size(), " %d particles, bounds centre (%f, %f, %f) extent (%f, %f, %f)",
                    count, &centre[0], &centre[1], &centre[2], &extent[0], &extent[1], &extent[2]) != 7) {
      return false;
    }
    centreX = centre[0];
    *bottom = centre[1] - extent[1];
    *top = centre[1] + extent[1];
    return true;
  };
  int drops = 0, splashes = 0;
  float bottom = 0.0f, top = 0.0f;
  ASSERT_TRUE(bounds("Fountain", &drops, &bottom, &top)) << run.output;
  EXPECT_GT(drops, 0);
  // The box holds the drops' sizes as well: a little below the ground, never far.
  EXPECT_GT(bottom, ground - 0.25f) << run.output;
  EXPECT_GT(top, ground + 1.0f) << run.output;
  EXPECT_GT(centreX, kBatchFountainPosition.x + kSampleFountainWindRadius * 0.1f) << run.output;
  ASSERT_TRUE(bounds("Splash", &splashes, &bottom, &top)) << run.output;
  EXPECT_GT(splashes, 0) << run.output;
  EXPECT_GT(bottom, ground - 0.25f) << run.output;
  EXPECT_LT(top, ground + 1.0f) << run.output;
}

}  // namespace
