/*
 * Builds tiny ELF files in memory, writes them to a temporary folder and loads them through
 * ModuleVersionInfo. MakeElf gives a well-formed file, and Put serves both to lay out its
 * structures and to damage single fields of a copy for the failure cases. The last test covers the
 * expansion of environment variables in paths on its own.
 */
#include "app/diagnostics/module_version_info.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the raw bytes of a value at an offset. The buffer grows with zeros when it is too short
// and is otherwise overwritten in place, so the same call can append a structure or patch one.
template <typename T>
void Put(Bytes& out, size_t at, const T& value) {
  if (out.size() < at + sizeof value) out.resize(at + sizeof value);
  std::memcpy(out.data() + at, &value, sizeof value);
}

// A 64-bit ELF shared object with one note segment: an unrelated note, then the GNU build id.
Bytes MakeElf(const Bytes& buildId, uint16_t type = ET_DYN) {
  Bytes notes;
  auto addNote = [&](const char* name, uint32_t noteType, const Bytes& desc) {
    Elf64_Nhdr header{static_cast<Elf64_Word>(std::strlen(name) + 1), static_cast<Elf64_Word>(desc.size()), noteType};
    size_t at = notes.size();
    Put(notes, at, header);
    // Name and description are each padded to four bytes. "Other" with its terminator takes 6,
    // padded to 8, and three description bytes take 4, so with the 12-byte header the note is 24
    // bytes long. The resize must precede the copies, which write into that space.
    notes.resize(at + sizeof header + ((header.n_namesz + 3) & ~3u) + ((header.n_descsz + 3) & ~3u), 0);
    std::memcpy(notes.data() + at + sizeof header, name, header.n_namesz);
    std::memcpy(notes.data() + at + sizeof header + ((header.n_namesz + 3) & ~3u), desc.data(), desc.size());
  };
  addNote("Other", 7, Bytes{1, 2, 3});
  // An empty id leaves the GNU note out altogether; the unrelated note stays.
  if (!buildId.empty()) addNote("GNU", NT_GNU_BUILD_ID, buildId);
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = type;
  header.e_machine = EM_X86_64;
  header.e_version = EV_CURRENT;
  header.e_phoff = sizeof header;
  header.e_ehsize = sizeof header;
  header.e_phentsize = sizeof(Elf64_Phdr);
  header.e_phnum = 1;
  Elf64_Phdr note{};
  note.p_type = PT_NOTE;
  // The notes follow both headers directly: 64 + 56 = 120. The insert at the end of the buffer
  // relies on exactly that size having been written before it.
  note.p_offset = sizeof header + sizeof note;
  note.p_filesz = notes.size();
  Bytes out;
  Put(out, 0, header);
  Put(out, sizeof header, note);
  out.insert(out.end(), notes.begin(), notes.end());
  return out;
}

class ModuleVersionInfoTest : public testing::Test {
 protected:
  ModuleVersionInfoTest() {
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char pattern[] = "/tmp/module_version_XXXXXX";
    folder_ = mkdtemp(pattern);
  }
  ~ModuleVersionInfoTest() override { std::filesystem::remove_all(folder_); }
  std::string Write(const std::string& name, const Bytes& bytes) {
    std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::string folder_;
};

TEST_F(ModuleVersionInfoTest, ALibraryGivesItsBuildIdAndTheVersionOfItsFileName) {
  Write("libsample.so.3.14.15", MakeElf({0xde, 0xad, 0xbe, 0xef, 0x01}));
  setenv("MODULE_VERSION_TEST_FOLDER", folder_.c_str(), 1);
  ModuleVersionInfo info;
  ASSERT_TRUE(info.Load("${MODULE_VERSION_TEST_FOLDER}/libsample.so.3.14.15"));
  EXPECT_TRUE(info.valid);
  EXPECT_EQ(std::string(info.modulePath), folder_ + "/libsample.so.3.14.15");
  EXPECT_EQ(info.fileType, kModuleTypeLibrary);
  uint16_t version[4];
  info.GetFileVersion(version);
  // The file name has three numbers; the missing fourth part becomes 0.
  EXPECT_EQ(std::vector<uint16_t>(version, version + 4), (std::vector<uint16_t>{3, 14, 15, 0}));
  info.GetProductVersion(version);
  EXPECT_EQ(version[1], 14);
  char text[64];
  ASSERT_EQ(info.CopyStringValue(kModuleBuildId, text, sizeof text), 1);
  EXPECT_STREQ(text, "deadbeef01");
  ASSERT_EQ(info.CopyStringValue(kModuleVersionText, text, sizeof text), 1);
  EXPECT_STREQ(text, "3.14.15");
  // A capacity of 8 leaves seven characters and the terminator.
  ASSERT_EQ(info.CopyStringValue(kModuleFileName, text, 8), 1);
  EXPECT_STREQ(text, "libsamp") << "cut to the capacity";
  unsetenv("MODULE_VERSION_TEST_FOLDER");

  // A program without a build id and without a version in its name: valid, the texts empty.
  ASSERT_TRUE(info.Load(Write("tool", MakeElf({}, ET_EXEC)).c_str()));
  EXPECT_EQ(info.fileType, kModuleTypeProgram);
  ASSERT_EQ(info.CopyStringValue(kModuleBuildId, text, sizeof text), 1);
  EXPECT_STREQ(text, "");
  info.GetFileVersion(version);
  EXPECT_EQ(version[0], 0);
}

TEST_F(ModuleVersionInfoTest, WhatIsNoReadableElfFileGivesAnInvalidRecord) {
  Bytes good = MakeElf({1, 2, 3, 4});
  Bytes hugeNote = good;
  Elf64_Nhdr bogus{4, 0xFFFFFFF0u, NT_GNU_BUILD_ID};
  // Overwrites the header of the first note, at byte 120. Its claimed size reaches far beyond the
  // segment, so the real build id behind it cannot be reached.
  Put(hugeNote, sizeof(Elf64_Ehdr) + sizeof(Elf64_Phdr), bogus);
  Bytes manyHeaders = good;
  // 65,535 program headers of 56 bytes would need over 3 MB; the file has 164 bytes.
  Put(manyHeaders, offsetof(Elf64_Ehdr, e_phnum), uint16_t{0xFFFF});
  Bytes noteOutside = good;
  Put(noteOutside, sizeof(Elf64_Ehdr) + offsetof(Elf64_Phdr, p_offset), uint64_t{1} << 40);
  const struct {
    const char* name;
    Bytes bytes;
    bool valid;
  } cases[] = {
      {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, false},
      {"cut header", Bytes(good.begin(), good.begin() + 40), false},
      {"cut notes", Bytes(good.begin(), good.end() - 6), false},
      {"note sizes past the segment", hugeNote, true},  // read, without a build id
      {"program headers past the end", manyHeaders, false},
      {"note segment past the end", noteOutside, false},
  };
  for (const auto& c : cases) {
    ModuleVersionInfo info;
    EXPECT_EQ(info.Load(Write("case.so", c.bytes).c_str()), c.valid) << c.name;
    // The buffer starts with other text, so an empty result proves that the call wrote a
    // terminator even where it returns 0.
    char text[16] = "untouched";
    EXPECT_EQ(info.CopyStringValue(kModuleBuildId, text, sizeof text), c.valid ? 1 : 0) << c.name;
    EXPECT_STREQ(text, "") << c.name;
  }
  ModuleVersionInfo missing;
  EXPECT_FALSE(missing.Load((folder_ + "/absent.so").c_str()));
  EXPECT_FALSE(missing.Load(""));
  EXPECT_EQ(missing.CopyStringValue(kModuleFileName, nullptr, 10), 0);
}

TEST(ModuleVersionInfo, EnvironmentVariablesExpandAndLongResultsAreRefused) {
  setenv("MVI_A", "alpha", 1);
  unsetenv("MVI_UNSET");
  char out[32];
  // Covers both spellings, an unset variable (replaced by nothing), a lone dollar sign and an
  // unclosed brace; the last two stay as they are.
  ASSERT_TRUE(ExpandEnvironmentVariables("$MVI_A/${MVI_A}-$MVI_UNSET.$ ${x", out, sizeof out));
  EXPECT_STREQ(out, "alpha/alpha-.$ ${x");
  // Seven times five characters make 35, too many for 32. The output is emptied rather than cut,
  // so a caller cannot mistake a partial path for a whole one.
  EXPECT_FALSE(ExpandEnvironmentVariables("${MVI_A}${MVI_A}${MVI_A}${MVI_A}${MVI_A}${MVI_A}${MVI_A}", out, sizeof out));
  EXPECT_STREQ(out, "");
  unsetenv("MVI_A");
}

}  // namespace
