// The host process of the shared-memory channel's tests: creates the block and its lock, starts the
// program given after "--" with the channel option, and drives it through the block: a display size,
// the picture read back, key events, an input reset, hostile values, and the lock kept from it for a
// while. Each step waits for the program's frames to show in the block (with a generous limit) and
// prints what it saw; the picture goes to a PPM file (rows from the top). Ends the program with
// SIGTERM and answers 0 when every step saw what it should.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "network/shared_memory/shared_memory_layout.h"
#include "network/shared_memory/shared_memory_region.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(180);

pid_t gChild = -1;
int gOutput = -1;
std::string gChildText;

void DrainChild() {
  char buffer[4096];
  for (;;) {
    pollfd p{gOutput, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    const ssize_t n = read(gOutput, buffer, sizeof(buffer));
    if (n <= 0) return;
    gChildText.append(buffer, static_cast<size_t>(n));
  }
}

bool ChildAlive() {
  int status = 0;
  return waitpid(gChild, &status, WNOHANG) == 0;
}

// Polls check (under the lock when locked) until it answers true; false after the patience or when
// the program ended.
bool WaitFor(SharedMemoryRegion& region, const std::function<bool(uint8_t*)>& check, bool locked = true) {
  const auto end = Clock::now() + kPatience;
  while (Clock::now() < end) {
    DrainChild();
    if (!ChildAlive()) return false;
    if (!locked || region.Lock(1000)) {
      const bool done = check(region.GetView());
      if (locked) region.Unlock();
      if (done) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

void Write(SharedMemoryRegion& region, const std::function<void(uint8_t*)>& change) {
  while (!region.Lock(1000)) {
  }
  change(region.GetView());
  region.Unlock();
}

// One frame of the program has passed once a key count the host wrote reads 0 again (the program
// clears it every frame).
bool WaitForFrame(SharedMemoryRegion& region) {
  Write(region, [](uint8_t* b) {
    WriteChannelInt(b, kChannelKeyCount, 1);
    WriteChannelInt(b, kChannelKeyKinds, 0);
  });
  return WaitFor(region, [](uint8_t* b) { return ReadChannelInt(b, kChannelKeyCount) == 0; });
}

bool Fail(const char* step) {
  std::printf("host: FAILED %s\n", step);
  return false;
}

bool WritePicture(const uint8_t* pixels, int width, int height, const char* path) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  std::fprintf(file, "P6\n%d %d\n255\n", width, height);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (int y = height - 1; y >= 0; --y) {  // read back from the bottom row up
    const uint8_t* source = pixels + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) std::memcpy(&row[static_cast<size_t>(x) * 3], source + x * 4, 3);
    std::fwrite(row.data(), 1, row.size(), file);
  }
  return std::fclose(file) == 0;
}

bool Drive(SharedMemoryRegion& region, const char* picturePath) {
  const int pixels = kChannelMaxWidth * kChannelMaxHeight;
  // 1. The host's size; the first picture must cover it all (a picture at the old size would not).
  Write(region, [](uint8_t* b) {
    WriteChannelInt(b, kChannelRequestedWidth, kChannelMaxWidth);
    WriteChannelInt(b, kChannelRequestedHeight, kChannelMaxHeight);
    std::memset(b + kChannelPicture, 0, kChannelPictureCapacity);
  });
  std::vector<uint8_t> picture;
  if (!WaitFor(region, [&](uint8_t* b) {
        const uint8_t* p = b + kChannelPicture;
        if (p[3] != 255) return false;
        picture.assign(p, p + kChannelPictureCapacity);
        return true;
      })) {
    return Fail("picture");
  }
  // The scene is drawn from a few frames on (the first ones show the start-up picture): the picture
  // of a later frame is the one compared.
  for (int i = 0; i < 10; ++i) {
    if (!WaitForFrame(region)) return Fail("frames after the first picture");
  }
  Write(region, [&](uint8_t* b) { picture.assign(b + kChannelPicture, b + kChannelPicture + kChannelPictureCapacity); });
  int opaque = 0;
  for (int i = 0; i < pixels; ++i) opaque += picture[static_cast<size_t>(i) * 4 + 3] == 255 ? 1 : 0;
  std::printf("host: picture %d bytes, %d of %d pixels opaque\n", static_cast<int>(picture.size()), opaque, pixels);
  if (opaque != pixels || !WritePicture(picture.data(), kChannelMaxWidth, kChannelMaxHeight, picturePath)) {
    return Fail("picture coverage");
  }

  // 2. Key events of every kind: the count is cleared whatever the kinds.
  Write(region, [](uint8_t* b) {
    const int32_t codes[3] = {97, 98, 99};
    const int32_t kinds[3] = {4, 9, 5};
    for (int i = 0; i < 3; ++i) {
      WriteChannelInt(b, kChannelKeyCodes + i * 4, codes[i]);
      WriteChannelInt(b, kChannelKeyKinds + i * 4, kinds[i]);
    }
    WriteChannelInt(b, kChannelKeyCount, 3);
  });
  if (!WaitFor(region, [](uint8_t* b) { return ReadChannelInt(b, kChannelKeyCount) == 0; })) return Fail("keys");
  std::printf("host: key events cleared\n");

  // 3. A button press with the reset flag: the action reads 2 afterwards.
  Write(region, [](uint8_t* b) {
    WriteChannelInt(b, kChannelMouseButton, 0);
    WriteChannelInt(b, kChannelMouseAction, kChannelButtonPressed);
    WriteChannelInt(b, kChannelResetFlag, 1);
  });
  if (!WaitFor(region, [](uint8_t* b) { return ReadChannelInt(b, kChannelResetFlag) == 0; })) return Fail("reset");
  int32_t action = 0;
  Write(region, [&](uint8_t* b) { action = ReadChannelInt(b, kChannelMouseAction); });
  std::printf("host: after the reset the button action reads %d\n", action);
  if (action != kChannelButtonNone) return Fail("reset action");

  // 4. Hostile values: a key count of 1,000, a key code of -7, a huge button, a size beyond the area.
  Write(region, [](uint8_t* b) {
    WriteChannelInt(b, kChannelKeyCodes, -7);
    WriteChannelInt(b, kChannelKeyKinds, kChannelKeyDown);
    for (int i = 1; i < kChannelMaxKeyEvents; ++i) {
      WriteChannelInt(b, kChannelKeyCodes + i * 4, 0x7FFFFFFF - i);
      WriteChannelInt(b, kChannelKeyKinds + i * 4, kChannelKeyDown);
    }
    WriteChannelInt(b, kChannelKeyCount, 1000);
    WriteChannelInt(b, kChannelMouseButton, 0x7FFFFFF0);
    WriteChannelInt(b, kChannelMouseAction, kChannelButtonPressed);
    WriteChannelInt(b, kChannelRequestedWidth, 4096);
    WriteChannelInt(b, kChannelRequestedHeight, 4096);
  });
  if (!WaitFor(region, [](uint8_t* b) { return ReadChannelInt(b, kChannelKeyCount) == 0; })) return Fail("hostile");
  for (int i = 0; i < 3; ++i) {
    if (!WaitForFrame(region)) return Fail("frames after hostile values");
  }
  std::printf("host: hostile values taken, the program runs on\n");
  Write(region, [](uint8_t* b) {
    WriteChannelInt(b, kChannelMouseAction, kChannelButtonNone);
    WriteChannelInt(b, kChannelRequestedWidth, kChannelMaxWidth);
    WriteChannelInt(b, kChannelRequestedHeight, kChannelMaxHeight);
  });

  // 5. The lock kept from the program until it says it skips frames; then it goes on.
  while (!region.Lock(1000)) {
  }
  const auto end = Clock::now() + kPatience;
  bool skipped = false;
  while (Clock::now() < end && ChildAlive()) {
    DrainChild();
    if (gChildText.find("the host holds the lock") != std::string::npos) {
      skipped = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  region.Unlock();
  if (!skipped) return Fail("lock kept");
  if (!WaitForFrame(region)) return Fail("frames after the lock");
  std::printf("host: the program skipped frames while the lock was kept and went on\n");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || std::strcmp(argv[3], "--") != 0) {
    std::fprintf(stderr, "usage: channel_host ID PICTURE.ppm -- PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  const int id = std::atoi(argv[1]);
  const std::string name = ChannelRegionName(id);
  SharedMemoryRegion region(name, kChannelPictureCapacity, true);
  if (!region.Map()) {
    std::fprintf(stderr, "host: the block %s cannot be made\n", name.c_str());
    return 3;
  }
  Write(region, [](uint8_t* b) { WriteChannelInt(b, kChannelMouseAction, kChannelButtonNone); });
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return 3;
  std::vector<std::string> arguments(argv + 4, argv + argc);
  arguments.push_back("-sharedmem");
  arguments.push_back(std::to_string(id));
  gChild = fork();
  if (gChild == 0) {
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    std::vector<char*> list;
    for (std::string& a : arguments) list.push_back(a.data());
    list.push_back(nullptr);
    execv(list[0], list.data());
    _exit(127);
  }
  close(pipeFds[1]);
  gOutput = pipeFds[0];
  const bool ok = Drive(region, argv[2]);
  kill(gChild, SIGTERM);
  // The rest of the program's output, to its end.
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(gOutput, buffer, sizeof(buffer))) > 0) gChildText.append(buffer, static_cast<size_t>(n));
  int status = 0;
  waitpid(gChild, &status, 0);
  std::printf("host: program output follows\n%s\nhost: program ended with %d\n", gChildText.c_str(),
              WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  std::printf(ok ? "host: done\n" : "host: failed\n");
  return ok ? 0 : 1;
}
