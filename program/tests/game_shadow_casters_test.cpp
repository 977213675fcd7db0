// The first-frame scene with a shadow-casting sun in batch runs, its camera culled three ways:
// through the visibility culling kit, by the planes alone (the scene without baked visibility), and
// with the camera outside the baked data, where the kit's query falls back. The log lists each
// cull's casters of the sun.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "program/tests/game_child.h"

namespace {

struct CasterLine {
  std::string by;  // "kit" or "planes"
  std::set<std::string> casters;
};

// The last "shadow casters: Main Camera: 'Directional Light' by the ...: n casters: a, b" line.
bool LastCasterLine(const std::string& output, CasterLine* line) {
  const std::string prefix = "shadow casters: Main Camera: 'Directional Light' by the ";
  std::string text;
  std::stringstream lines(output);
  for (std::string each; std::getline(lines, each);) {
    if (each.rfind(prefix, 0) == 0) text = each;
  }
  if (text.empty()) return false;
  const size_t by = text.find("by the ") + 7;
  line->by = text.substr(by, text.find(':', by) - by);
  const size_t list = text.find("casters:", by);
  if (list == std::string::npos) return false;
  std::stringstream names(text.substr(list + 8));
  std::string name;
  line->casters.clear();
  while (std::getline(names, name, ',')) {
    name.erase(0, name.find_first_not_of(' '));
    if (!name.empty()) line->casters.insert(name);
  }
  const size_t count = std::stoul(text.substr(text.find(':', by) + 2));
  return count == line->casters.size();
}

CasterLine RunShadowScene(const char* name, const std::string& options, std::string* output) {
  const RunResult run = RunSampleBatch(name, 0, "--first-frame --shadow-light " + options, 4);
  *output = run.output;
  EXPECT_EQ(run.status, 0) << run.output;
  CasterLine line;
  EXPECT_TRUE(LastCasterLine(run.output, &line)) << run.output;
  return line;
}

TEST(GameShadowCasters, TheKitKeepsPartOfWhatThePlanesKeepAndDropsTheBoxNothingReceivesFrom) {
  std::string kitOutput, planesOutput, outsideOutput;
  const CasterLine kit = RunShadowScene("shadow-kit", "", &kitOutput);
  const CasterLine planes = RunShadowScene("shadow-planes", "--no-visibility", &planesOutput);
  EXPECT_NE(kitOutput.find("visibility kit: Main Camera: 2 of 3 static objects visible"), std::string::npos) << kitOutput;
  EXPECT_EQ(kit.by, "kit");
  EXPECT_EQ(planes.by, "planes");
  // Both cubes cast into the view either way; every caster of the kit's is one of the planes'.
  for (const char* cube : {"Cube A", "Cube B"}) {
    EXPECT_EQ(kit.casters.count(cube), 1u) << kitOutput;
    EXPECT_EQ(planes.casters.count(cube), 1u) << planesOutput;
  }
  EXPECT_TRUE(std::includes(planes.casters.begin(), planes.casters.end(), kit.casters.begin(), kit.casters.end()));
  // The box behind and below both cubes lies in the planes' caster volume, but beyond every surface
  // the kit knows of as seen from the sun.
  EXPECT_EQ(planes.casters.count("Back Box"), 1u) << planesOutput;
  EXPECT_EQ(kit.casters.count("Back Box"), 0u) << kitOutput;

  // Outside its data the camera's query falls back: the planes cull its casters, box included.
  const CasterLine outside = RunShadowScene("shadow-outside", "--visibility-camera-outside", &outsideOutput);
  EXPECT_NE(outsideOutput.find("visibility kit: Main Camera: not used"), std::string::npos) << outsideOutput;
  EXPECT_EQ(outside.by, "planes");
  EXPECT_EQ(outside.casters, planes.casters) << outsideOutput;
}

}  // namespace
