#include "tools/content/sample_sounds.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/engine/tests/codecs/vorbis_test_support.h"
#include "foundation/text/core_string.h"
#include "foundation/files/path_operations.h"

bool WriteSampleSounds(const char* folder) {
  const std::string sounds = std::string(folder) + "/sounds";
  if (!CreateDirectoryRecursive(CoreString(sounds.c_str()))) {
    std::fprintf(stderr, "make_scene: could not create the folder %s\n", sounds.c_str());
    return false;
  }
  // -12 dBFS: an amplitude of 10^(-12/20) of full scale on both channels.
  const float amplitude = std::pow(10.0f, -12.0f / 20.0f);
  const std::vector<unsigned char> chime =
      EncodeSine(2, kSampleChimeRate, kSampleChimeFrames, kSampleChimeFrequency, amplitude, {"TITLE=chime"}, true);
  const std::string path = std::string(folder) + "/" + kSampleChimePath;
  FILE* file = chime.empty() ? nullptr : std::fopen(path.c_str(), "wb");
  const bool written = file != nullptr && std::fwrite(chime.data(), 1, chime.size(), file) == chime.size();
  if (file != nullptr && std::fclose(file) != 0) return false;
  if (!written) std::fprintf(stderr, "make_scene: could not write %s\n", path.c_str());
  return written;
}
