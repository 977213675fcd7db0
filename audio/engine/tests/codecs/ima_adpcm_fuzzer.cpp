// Arbitrary bytes through the IMA ADPCM block decoders: the first bytes choose the block count, the
// samples per block and the output stride, sized so that every block the decoders read lies inside
// the input; every answer is 0 or 19.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/engine/codecs/ima_adpcm.h"
#include "audio/engine/core/audio_result.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 5) return 0;
  const bool stereo = (bytes[0] & 1) != 0;
  const uint32_t stride = 1 + (bytes[0] >> 1) % 8;
  const uint32_t samplesPerBlock = 1 + (bytes[1] | bytes[2] << 8) % 2048;
  const uint32_t channels = stereo ? 2 : 1;
  const uint32_t minimum = ImaAdpcmMinimumBlockBytes(samplesPerBlock, channels);
  const uint32_t blockBytes = minimum + bytes[3] % 16;
  const unsigned char* data = bytes + 4;
  const size_t available = size - 4;
  const uint32_t blocks = static_cast<uint32_t>(available / blockBytes);
  if (blocks == 0) return 0;
  std::vector<int16_t> out(static_cast<size_t>(blocks) * samplesPerBlock * (stereo ? 2 : stride));
  const int32_t result = stereo ? AudioDecodeImaAdpcmStereo(data, out.data(), blocks, blockBytes, samplesPerBlock)
                                : AudioDecodeImaAdpcmMono(data, out.data(), blocks, blockBytes, samplesPerBlock, stride);
  if (result != kAudioOk && result != kAudioReadFailed) std::abort();
  return 0;
}
