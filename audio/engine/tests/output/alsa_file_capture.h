// A loopback for capture tests: an ALSA configuration of our own, in a temporary folder named by
// ALSA_CONFIG_PATH, whose default device plays into the null device and captures from the library's
// file plug-in reading a raw file of the test's samples. No sound card is ever opened.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class AlsaFileCapture {
 public:
  // Writes the samples (16-bit, interleaved as the capture reads them) and the configuration; the
  // library reads it at its next configuration load. False when a file cannot be written.
  bool Install(const std::vector<int16_t>& samples) {
    char folder[] = "/tmp/alsa_capture_XXXXXX";
    if (mkdtemp(folder) == nullptr) return false;
    folder_ = folder;
    FILE* raw = std::fopen(Raw().c_str(), "wb");
    if (raw == nullptr) return false;
    const bool written = std::fwrite(samples.data(), sizeof(int16_t), samples.size(), raw) == samples.size();
    std::fclose(raw);
    const std::string config = "pcm.!default {\n type asym\n playback.pcm { type null }\n"
                               " capture.pcm { type file slave.pcm { type null } file \"/dev/null\" infile \"" +
                               Raw() + "\" format \"raw\" }\n}\n";
    FILE* text = std::fopen(Config().c_str(), "w");
    if (text == nullptr) return false;
    const bool configured = std::fputs(config.c_str(), text) >= 0;
    std::fclose(text);
    setenv("ALSA_CONFIG_PATH", Config().c_str(), 1);
    return written && configured;
  }
  void Remove() {
    if (folder_.empty()) return;
    std::remove(Raw().c_str());
    std::remove(Config().c_str());
    rmdir(folder_.c_str());
    folder_.clear();
  }

 private:
  std::string Raw() const { return folder_ + "/in.raw"; }
  std::string Config() const { return folder_ + "/asound.conf"; }
  std::string folder_;
};
