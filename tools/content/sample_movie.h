// Small Ogg movies made by the content tool (and the tests) with the system's Theora and Vorbis encoders: a picture
// pattern that changes every frame and a sine tone, with optional duration comments.
#pragma once

#include <cstdint>
#include <vector>

struct TestMovieOptions {
  bool video = true;
  bool audio = true;
  int32_t width = 64;  // the frame; the picture is width - pictureX x height - pictureY
  int32_t height = 48;
  int32_t pictureX = 0;
  int32_t pictureY = 0;  // from the top
  int32_t framesPerSecond = 10;
  float seconds = 1.0f;
  int32_t channels = 2;
  int32_t rate = 22050;
  const char* videoDuration = nullptr;  // comment values
  const char* audioDuration = nullptr;
};

std::vector<uint8_t> MakeTestMovie(const TestMovieOptions& options);

class ObjectFileWriter;
// Where the sample scene keeps its movie: far above the ids the scene builders hand out.
constexpr int64_t kSampleMovieId = 1000000;
// Stores a video file texture holding a 64 x 48, 1 s movie (looping) as textureId and the sound asset it
// feeds as soundId.
void AddSampleMovie(ObjectFileWriter& writer, int64_t textureId, int64_t soundId, bool bigEndian);

// One decoded picture of a movie, read back with the current decoder interface.
struct ReferenceFrame {
  double time;
  int32_t width, height;
  std::vector<uint8_t> y;  // the picture's planes, rows top first, tightly packed
  std::vector<uint8_t> u;
  std::vector<uint8_t> v;
};
std::vector<ReferenceFrame> DecodeReferenceFrames(const std::vector<uint8_t>& movie);
