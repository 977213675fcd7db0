// The sample game (make_scene --game) in batch mode, as tools/run.sh --game runs it: its C# scripts
// play it through the bindings with the content tool's key events, download a body from the web
// tests' loopback server this test starts, and quit after 8 s of game time. The log names the player's path, each
// crate collision with its burst and sound, the agents at the end, the score label, the second scene,
// the preference and the download, and is the same on a second run; the mix written by -audio-wav
// holds the content tool's chime where each collision logged it. The sources keep every move of the
// game's objects in the scripts.
#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "network/tests/web/local_web_server.h"
#include "program/tests/managed_game_child.h"

namespace {

// The lines that start with prefix, in order.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// What follows "game: frame N: " in line, or the whole line when it has no such start.
std::string AfterFrame(const std::string& line) {
  int frame = 0, length = 0;
  if (std::sscanf(line.c_str(), "game: frame %d: %n", &frame, &length) == 1 && length > 0) return line.substr(length);
  return line;
}

// The lines that end what another thread carries: the download (the loopback server and the web
// worker) and the second scene (the loading thread). The frame they land on is the wall clock's
// choice, not the game's, so a loaded machine moves them by a frame or two; what they say does not.
bool EndsAnotherThreadsWork(const std::string& line) {
  const std::string text = AfterFrame(line);
  for (const char* start : {"download: engine answered ", "download: failed", "scene: build scene 1 loaded"}) {
    if (text.compare(0, std::strlen(start), start) == 0) return true;
  }
  return false;
}

// The game's own lines, in order and with their frames: what the fixed-step game decides alone.
std::vector<std::string> GamesOwnLines(const std::vector<std::string>& lines) {
  std::vector<std::string> own;
  for (const std::string& line : lines) {
    if (!EndsAnotherThreadsWork(line)) own.push_back(line);
  }
  return own;
}

// The other threads' lines without their frames, in order of what they say.
std::vector<std::string> OtherThreadsAnswers(const std::vector<std::string>& lines) {
  std::vector<std::string> answers;
  for (const std::string& line : lines) {
    if (EndsAnotherThreadsWork(line)) answers.push_back(AfterFrame(line));
  }
  std::sort(answers.begin(), answers.end());
  return answers;
}

// Where two runs' lines part: the first line that differs and the few after it, from each run, so
// that a failure shows what changed rather than two whole logs.
std::string FirstDifference(const std::vector<std::string>& first, const std::vector<std::string>& second) {
  size_t at = 0;
  while (at < first.size() && at < second.size() && first[at] == second[at]) ++at;
  if (at == first.size() && at == second.size()) return "";
  std::string text = "the runs part at line " + std::to_string(at + 1) + " of " + std::to_string(first.size()) +
                     " and " + std::to_string(second.size()) + "\n";
  for (const auto& [name, lines] : {std::pair{"first", &first}, std::pair{"second", &second}}) {
    text += std::string(name) + " run:\n";
    for (size_t i = at; i < lines->size() && i < at + 6; ++i) text += "  " + (*lines)[i] + "\n";
  }
  return text;
}

struct Collision {
  int frame;
  std::string crate;
};

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The left channel of a 16-bit stereo WAV file, from its data chunk.
std::vector<float> WavLeftChannel(const std::vector<uint8_t>& bytes) {
  std::vector<float> left;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    uint32_t size = 0;
    std::memcpy(&size, &bytes[at + 4], 4);
    if (std::memcmp(&bytes[at], "data", 4) == 0) {
      const size_t end = std::min(bytes.size(), at + 8 + static_cast<size_t>(size));
      for (size_t i = at + 8; i + 4 <= end; i += 4) {
        int16_t sample = 0;
        std::memcpy(&sample, &bytes[i], 2);
        left.push_back(static_cast<float>(sample) / 32768.0f);
      }
      break;
    }
    at += 8 + size + (size & 1);
  }
  return left;
}

// The left channel of the sound file, decoded by the system's Vorbis decoder; empty when it cannot be read.
std::vector<float> DecodeOggLeftChannel(const std::string& path) {
  std::vector<float> left;
  OggVorbis_File file;
  if (ov_fopen(path.c_str(), &file) != 0) return left;
  const int channels = ov_info(&file, -1)->channels;
  int section = 0;
  float** pcm = nullptr;
  long got;
  while ((got = ov_read_float(&file, &pcm, 4096, &section)) > 0) {
    left.insert(left.end(), pcm[0], pcm[0] + got);
  }
  ov_clear(&file);
  if (channels < 1) left.clear();
  return left;
}

// The largest normalised correlation of the reference with the mix at a start in [from, to].
double BestCorrelation(const std::vector<float>& mix, const std::vector<float>& reference, long from, long to) {
  double referenceEnergy = 0;
  for (float v : reference) referenceEnergy += static_cast<double>(v) * v;
  double best = 0;
  for (long start = std::max(0L, from); start <= to; ++start) {
    if (static_cast<size_t>(start) + reference.size() > mix.size()) break;
    double dot = 0, energy = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
      const double m = mix[static_cast<size_t>(start) + i];
      dot += m * reference[i];
      energy += m * m;
    }
    if (energy > 0) best = std::max(best, dot / std::sqrt(energy * referenceEnergy));
  }
  return best;
}

struct GameRun {
  RunResult result;
  std::vector<std::string> gameLines;
};

GameRun RunSampleGame(const std::string& folder, const std::string& url, const std::string& wav) {
  std::vector<std::string> arguments = {folder + "/game", "-batchmode", "-capture-frame-rate", "25",
                                        "-quit-after-frames", "1000", "-game-seconds", "8",
                                        "-input-script", folder + "/game_Data/game_input.txt", "-game-url", url};
  if (!wav.empty()) {
    arguments.push_back("-audio-wav");
    arguments.push_back(wav);
  }
  GameRun run;
  run.result = WaitForChild(SpawnWithManagedRuntime(arguments));
  run.gameLines = LinesStartingWith(run.result.output, "game: ");
  return run;
}

// The x and z of the "(x, y, z)" after marker in line; false when there is none.
bool PlaceAfter(const std::string& line, const std::string& marker, float* x, float* z) {
  const size_t at = line.find(marker);
  float y = 0;
  return at != std::string::npos && std::sscanf(line.c_str() + at + marker.size(), "(%f, %f, %f)", x, &y, z) == 3;
}

// Where text calls name (the name as a whole word, then an opening parenthesis), or npos.
size_t FindCall(const std::string& text, const std::string& name) {
  const auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    if (at > 0 && isWord(text[at - 1])) continue;
    size_t after = at + name.size();
    while (after < text.size() && (text[after] == ' ' || text[after] == '\t')) ++after;
    if (after < text.size() && text[after] == '(') return at;
  }
  return std::string::npos;
}

}  // namespace

TEST(SampleGame, TheScriptsPlayTheGameAndTheLogAndTheMixShowItTheSameOnEveryRun) {
  const std::string folder = MakeGameFolder("sample-game", 0, "--game");
  ASSERT_TRUE(AddManagedRuntime(folder));
  // The web tests' loopback server answers /body with n bytes.
  LocalWebServer server;
  ASSERT_TRUE(server.Start());
  constexpr int kDownloadBytes = 3000;
  const std::string url = server.Url("/body?n=" + std::to_string(kDownloadBytes));
  const std::string wav = folder + "/game.wav";
  const GameRun first = RunSampleGame(folder, url, wav);
  const GameRun second = RunSampleGame(folder, url, "");
  const std::string& log = first.result.output;
  ASSERT_EQ(first.result.status, 0) << log;
  ASSERT_EQ(second.result.status, 0) << second.result.output;
  EXPECT_NE(log.find("scripted input: 6 key events from "), std::string::npos) << log;
  // The same game both times, line for line; the download's and the second scene's answers are the
  // same too, on whichever frame their threads finished.
  ASSERT_GT(first.gameLines.size(), 30u) << log;
  const std::vector<std::string> firstOwn = GamesOwnLines(first.gameLines);
  const std::vector<std::string> secondOwn = GamesOwnLines(second.gameLines);
  EXPECT_EQ(Joined(firstOwn), Joined(secondOwn)) << FirstDifference(firstOwn, secondOwn);
  EXPECT_EQ(OtherThreadsAnswers(first.gameLines).size(), 2u) << log;
  EXPECT_EQ(Joined(OtherThreadsAnswers(first.gameLines)), Joined(OtherThreadsAnswers(second.gameLines)));

  // The player's path: right, then forward, then left, each leg ended by a crate.
  std::vector<std::pair<float, float>> path;
  for (const std::string& line : first.gameLines) {
    float x = 0, z = 0;
    if (line.find(": player: axes ") != std::string::npos && PlaceAfter(line, ", at ", &x, &z)) path.push_back({x, z});
  }
  ASSERT_GE(path.size(), 7u) << log;
  float farthestX = 0, farthestZ = 0;
  for (const auto& [x, z] : path) {
    farthestX = std::max(farthestX, x);
    farthestZ = std::max(farthestZ, z);
  }
  EXPECT_GT(farthestX, 4.0f) << "ran right to crate 1";
  EXPECT_GT(farthestZ, 5.0f) << "ran forward to crate 2";
  EXPECT_LT(path.back().first, 2.5f) << "ran left to crate 3";
  EXPECT_NE(log.find("ground ray: asked from ("), std::string::npos) << log;
  EXPECT_NE(log.find("down, engine hit 'Terrain' at 0.45"), std::string::npos) << log;

  // Three collisions, each with its burst, its sound and its crate turned red.
  std::vector<Collision> collisions;
  for (const std::string& line : first.gameLines) {
    int frame = 0, number = 0;
    char crate[16] = {};
    if (std::sscanf(line.c_str(), "game: frame %d: collision %d: with '%15[^']' at ", &frame, &number, crate) == 3) {
      collisions.push_back({frame, crate});
    }
  }
  ASSERT_GE(collisions.size(), 3u) << log;
  EXPECT_EQ(collisions[0].crate, "Crate 1");
  EXPECT_EQ(collisions[1].crate, "Crate 2");
  EXPECT_EQ(collisions[2].crate, "Crate 3");
  for (size_t i = 0; i < collisions.size(); ++i) {
    const std::string prefix = "game: frame " + std::to_string(collisions[i].frame) + ": collision " + std::to_string(i + 1);
    EXPECT_NE(log.find(prefix + ": particles asked 30, engine has 30 more"), std::string::npos) << prefix << "\n" << log;
    EXPECT_NE(log.find(prefix + ": sound 'chime' played once at "), std::string::npos) << prefix << "\n" << log;
    EXPECT_NE(log.find(prefix + ": crate colour asked (1, 0, 0), its material"), std::string::npos) << prefix;
  }

  // The 2D part: the puck the script launched meets the wall once, through the 2D contact message,
  // at one frame after its launch, and bursts the sparks there (without a sound of its own).
  EXPECT_NE(log.find("2D puck: gravity multiplier asked 0, engine reads 0.00, sparks found"), std::string::npos) << log;
  EXPECT_NE(log.find("2D puck: launched from (0.00, 40.00), velocity asked (4.00, 0.00), engine reads (4.00, 0.00)"),
            std::string::npos)
      << log;
  std::vector<int> contacts2D;
  for (const std::string& line : first.gameLines) {
    int frame = 0, points = 0;
    if (std::sscanf(line.c_str(), "game: frame %d: 2D contact: 'Puck 2D' with 'Wall 2D', %d contacts at (3.", &frame,
                    &points) == 2) {
      contacts2D.push_back(frame);
      EXPECT_GE(points, 1) << line;
      EXPECT_NE(line.find(", contact 1"), std::string::npos) << line;
    }
  }
  ASSERT_EQ(contacts2D.size(), 1u) << log;
  // Launched at frame 5 at 4 units a second across the 3.25 units between the puck's side and the
  // wall's: the contact comes 0.81 s (20 frames) later, give or take a step.
  EXPECT_GE(contacts2D[0], 24) << log;
  EXPECT_LE(contacts2D[0], 27) << log;
  EXPECT_NE(log.find("game: frame " + std::to_string(contacts2D[0]) + ": 2D contact: particles asked 20, engine has 20 more"),
            std::string::npos)
      << log;

  // The agents end within 2 units of the player.
  int agentsEnded = 0;
  for (const std::string& line : first.gameLines) {
    const size_t at = line.find(" from the player");
    if (line.find(": agent ") == std::string::npos || at == std::string::npos) continue;
    const size_t comma = line.rfind(", ", at);
    ASSERT_NE(comma, std::string::npos) << line;
    EXPECT_LT(std::atof(line.c_str() + comma + 2), 2.0) << line;
    ++agentsEnded;
  }
  EXPECT_EQ(agentsEnded, 2) << log;

  EXPECT_NE(log.find("label: asked 'Score 3', engine shows 'Score 3'"), std::string::npos) << log;
  EXPECT_NE(log.find("door: parameter 'Speed' asked 1.00, engine reads 1.00"), std::string::npos) << log;
  EXPECT_NE(log.find("scene: build scene 1 loaded, 2 scenes open, its lamp found"), std::string::npos) << log;
  EXPECT_NE(log.find("preference: asked to write game.best = 3 (written), read back 3"), std::string::npos) << log;
  EXPECT_NE(log.find("download: engine answered 200, " + std::to_string(kDownloadBytes) + " bytes"), std::string::npos)
      << log;
  EXPECT_NE(log.find("director: final score 3, "), std::string::npos) << log;

  // The chime as the content tool wrote it, found in the mix where each collision played it: the mix
  // runs one block of 1024 frames per game frame. Its first quarter second is matched, each start
  // searched a few blocks either side; between the collisions the chime is not there.
  const std::vector<float> chime = DecodeOggLeftChannel(folder + "/game_Data/sounds/chime.ogg");
  ASSERT_GE(chime.size(), 12000u);
  const std::vector<float> reference(chime.begin(), chime.begin() + 12000);
  const std::vector<float> mix = WavLeftChannel(ReadBytes(wav));
  ASSERT_GE(mix.size(), 200u * 1024u);
  constexpr long kBlock = 1024;
  for (const Collision& collision : collisions) {
    const long start = (collision.frame - 1) * kBlock;
    EXPECT_GT(BestCorrelation(mix, reference, start - 3 * kBlock, start + 3 * kBlock), 0.6)
        << "the chime of the collision at frame " << collision.frame;
  }
  const long quiet = (collisions[0].frame - 12) * kBlock;
  EXPECT_LT(BestCorrelation(mix, reference, quiet - 2 * kBlock, quiet + 2 * kBlock), 0.3) << "no chime before the first";
  std::system(("rm -rf '" + folder + "'").c_str());
}

// Every move of the game's objects is the scripts' work: neither the program's C++ nor the content
// tool's writes a transform, a velocity, a force or an agent's goal, apart from what the content
// tool stores before the game starts (the scene's records, which name no such call).
TEST(SampleGame, NoCodeOutsideTheScriptsMovesTheGamesObjects) {
  const char* const moves[] = {"SetWorldPosition", "SetLocalPosition", "SetPosition", "SetWorldRotation",
                               "SetLocalRotation", "SetRotation", "SetPositionAndRotation", "SetLocalScale",
                               "Translate", "AddForce", "AddForceAtPosition", "AddTorque", "SetVelocity",
                               "SetAngularVelocity", "MovePosition", "MoveRotation", "SetDestination", "Warp",
                               "SetSimulatedPosition"};
  const char* const gameNames[] = {"kGame", "\"Player\"", "\"Crate ", "\"Agent ", "sample_game.h"};
  int filesRead = 0;
  int namingTheGame = 0;
  for (const char* part : {"program", "tools/content"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(SOURCE_FOLDER) + "/" + part)) {
      const std::string path = entry.path().string();
      if (!entry.is_regular_file() || path.find("/tests/") != std::string::npos) continue;
      const std::string extension = entry.path().extension().string();
      if (extension != ".cpp" && extension != ".h") continue;
      std::ifstream in(path);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      ++filesRead;
      bool naming = false;
      for (const char* name : gameNames) naming = naming || text.find(name) != std::string::npos;
      if (!naming) continue;
      ++namingTheGame;
      for (const char* call : moves) {
        EXPECT_EQ(FindCall(text, call), std::string::npos) << path << " names the game's objects and calls " << call;
      }
    }
  }
  EXPECT_GT(filesRead, 50);
  // At least the content tool's game file and its main name them.
  EXPECT_GE(namingTheGame, 2);
}
