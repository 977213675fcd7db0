#include "app/diagnostics/video_memory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/tests/diagnostics/child_process.h"

namespace {
namespace fs = std::filesystem;
constexpr uint64_t kMiB = 1024 * 1024;

class FixedAdapter : public GraphicsAdapterQuery {
 public:
  explicit FixedAdapter(AdapterMemory memory, bool answers = true) : memory_(memory), answers_(answers) {}
  bool QueryAdapterMemory(AdapterMemory& out) override {
    if (answers_) out = memory_;
    return answers_;
  }
  bool QueryDriverVersion(CoreString& out) override {
    out = "4.6 stand-in";
    return answers_;
  }

 private:
  AdapterMemory memory_;
  bool answers_;
};

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A card with a vram size and a driver link, as the kernel lists them.
void AddCard(const fs::path& root, const char* card, const char* driver, const char* vramBytes) {
  fs::path device = root / card / "device";
  fs::create_directories(device);
  fs::path driverFolder = root / "drivers" / driver;
  fs::create_directories(driverFolder);
  fs::create_directory_symlink(driverFolder, device / "driver");
  if (vramBytes != nullptr) WriteFile(device / "mem_info_vram_total", std::string(vramBytes) + "\n");
}
}  // namespace

TEST(VideoMemoryTest, AdapterCountsGiveWholeMegabytes) {
  const struct {
    AdapterMemory memory;
    int32_t mb;
  } cases[] = {
      {{256 * kMiB, 0, 1024 * kMiB}, 768},    // below 512: half the shared memory is added
      {{2048 * kMiB, 0, 1024 * kMiB}, 2048},  // enough of its own
      {{0, 128 * kMiB, 0}, 128},              // integrated: dedicated system memory
      {{0, 0, 512 * kMiB}, 512},              // only shared memory
      {{8192 * kMiB, 0, 0}, 8192},            // counts beyond 4 GiB do not wrap
      {{0, 0, 0}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ComputeAdapterMemoryMB(c.memory), c.mb);
}

TEST(VideoMemoryTest, InstalledQueryAnswersFirstThenTheFallbacks) {
  FixedAdapter adapter({256 * kMiB, 0, 1024 * kMiB});
  GraphicsAdapterQuery* previous = SetOpenGlAdapterQuery(&adapter);
  const char* source = nullptr;
  EXPECT_EQ(GetVideoMemoryMB(&source), 768);
  EXPECT_STREQ(source, kVideoMemoryFromAdapter);
  CoreString version;
  EXPECT_TRUE(GetVideoControllerDriverVersion(kDrmDeviceFolder, version));
  EXPECT_EQ(version, "4.6 stand-in");

  // A query that answers nothing falls through to the devices, else to the default; never 0.
  FixedAdapter silent({0, 0, 0}, false);
  SetOpenGlAdapterQuery(&silent);
  SetVulkanAdapterQuery(nullptr);
  int32_t mb = GetVideoMemoryMB(&source);
  EXPECT_GT(mb, 0);
  if (std::string(source) == kVideoMemoryFromDefault) EXPECT_EQ(mb, kDefaultVideoMemoryMB);
  else EXPECT_STREQ(source, kVideoMemoryFromDevices);
  SetOpenGlAdapterQuery(previous);
}

TEST(VideoMemoryTest, KernelDevicesGiveTheLargestRealCard) {
  fs::path root = MakeTemporaryFolder("drm");
  EXPECT_EQ(ReadVideoMemoryFromDevices(root.c_str()), 0);
  AddCard(root, "card0", "amdgpu", "4294967296");
  // A firmware framebuffer reports a size that says nothing about an adapter.
  AddCard(root, "card1", "simpledrm", "17179869184");
  AddCard(root, "card2", "i915", nullptr);
  AddCard(root, "card3", "nouveau", "not a number");
  fs::create_directories(root / "card0-DP-1");  // a connector, not a card
  WriteFile(root / "card0-DP-1" / "device" / "mem_info_vram_total", "99999999999999");
  EXPECT_EQ(ReadVideoMemoryFromDevices(root.c_str()), 4096);
  EXPECT_EQ(ReadVideoMemoryFromDevices((root / "missing").c_str()), 0);

  CoreString version;
  EXPECT_FALSE(GetVideoControllerDriverVersion(root.c_str(), version));
  WriteFile(root / "drivers" / "amdgpu" / "module" / "version", "3.54.0\n");
  EXPECT_TRUE(GetVideoControllerDriverVersion(root.c_str(), version));
  EXPECT_EQ(version, "3.54.0");
  fs::remove_all(root);
}
