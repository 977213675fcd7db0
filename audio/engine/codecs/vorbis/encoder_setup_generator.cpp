// A build step: asks the system's Vorbis encoder for the setup headers of its variable-bit-rate
// mode at quality 0.5 for mono and stereo at 44100 Hz, and writes them as C arrays to the file named
// on the command line. The program carries them as built-in setups, so container sounds encoded
// that way need not carry their own.
#include <vorbis/vorbisenc.h>

#include <cstdio>

namespace {

bool WriteSetup(std::FILE* out, const char* name, int channels) {
  vorbis_info info;
  vorbis_info_init(&info);
  bool ok = vorbis_encode_init_vbr(&info, channels, 44100, 0.5f) == 0;
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  if (ok) ok = vorbis_analysis_init(&dsp, &info) == 0;
  if (ok) {
    ogg_packet identification, comments, setup;
    ok = vorbis_analysis_headerout(&dsp, &comment, &identification, &comments, &setup) == 0;
    if (ok) {
      std::fprintf(out, "const unsigned char %s[] = {", name);
      for (long i = 0; i < setup.bytes; ++i)
        std::fprintf(out, "%s0x%02X,", i % 16 == 0 ? "\n" : " ", static_cast<unsigned>(setup.packet[i]));
      std::fprintf(out, "\n};\n");
    }
    vorbis_dsp_clear(&dsp);
  }
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  std::fprintf(out, "// Made at build time by the encoder setup generator; do not edit.\n");
  const bool ok = WriteSetup(out, "kEncoderSetupMono", 1) && WriteSetup(out, "kEncoderSetupStereo", 2);
  const bool closed = std::fclose(out) == 0;
  if (!ok || !closed) {
    std::fprintf(stderr, "%s: the encoder gave no setup header\n", argv[0]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
