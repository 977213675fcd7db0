/*
 * Makes two sine tones in memory, encodes one as Vorbis and the other as MPEG layer III behind a
 * hand-built tag, and writes them under the given folder, followed by the sample banks. The steps
 * stop at the first failure, so later files may be absent.
 */
#include "tools/content/sample_sounds.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/engine/tests/codecs/mpeg_test_encoder.h"
#include "audio/engine/tests/codecs/vorbis_test_support.h"
#include "foundation/text/core_string.h"
#include "foundation/files/path_operations.h"
#include "tools/content/sample_banks.h"

namespace {

bool WriteSound(const char* folder, const char* name, const std::vector<unsigned char>& bytes) {
  const std::string path = std::string(folder) + "/" + name;
  // Empty bytes leave file null, so an encoder that produced nothing is reported like a file that
  // would not open.
  FILE* file = bytes.empty() ? nullptr : std::fopen(path.c_str(), "wb");
  const bool written = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (file != nullptr && std::fclose(file) != 0) return false;
  if (!written) std::fprintf(stderr, "make_scene: could not write %s\n", path.c_str());
  return written;
}

// The layer III frames behind an ID3v2.3 tag holding the title (the tag pre-reader moves the file's
// start past it, and the title becomes the sound's tag).
std::vector<unsigned char> Fanfare(double amplitude) {
  const mpeg_test::Signal source =
      mpeg_test::Sine(2, kSampleFanfareRate, kSampleFanfareFrequency, amplitude, kSampleFanfareFrames);
  const std::vector<unsigned char> frames = mpeg_test::EncodeLayer3(source, mpeg_test::Layer3Options());
  const char title[] = "fanfare";
  std::vector<unsigned char> file = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
  // The frame's size, 8, is the text encoding byte plus seven letters: sizeof counts the
  // terminating zero, which is not stored, and so makes up for the encoding byte.
  const unsigned char frameHeader[10] = {'T', 'I', 'T', '2', 0, 0, 0, sizeof title, 0, 0};
  file.insert(file.end(), frameHeader, frameHeader + 10);
  file.push_back(0);  // 8-bit text
  file.insert(file.end(), title, title + sizeof title - 1);
  // The tag size leaves out the tag's own 10-byte header: 10 + 1 + 7 = 18. It must be set before
  // the audio is appended, and since a size byte carries 7 bits, this one byte serves up to 127.
  file[9] = static_cast<unsigned char>(file.size() - 10);
  file.insert(file.end(), frames.begin(), frames.end());
  return file;
}

}  // namespace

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
  return WriteSound(folder, kSampleChimePath, chime) && WriteSound(folder, kSampleFanfarePath, Fanfare(amplitude)) &&
         WriteSampleBanks(folder);
}
