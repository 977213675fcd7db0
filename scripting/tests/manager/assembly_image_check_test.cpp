// The check of an assembly's bytes before the runtime sees them: the compiler's own assemblies pass
// whole, and each kind of damage is refused with its fault.
#include "scripting/manager/assembly_image_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t Find(const std::vector<uint8_t>& bytes, const char* text, size_t length) {
  for (size_t i = 0; i + length <= bytes.size(); ++i) {
    if (std::memcmp(bytes.data() + i, text, length) == 0) return i;
  }
  return std::string::npos;
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}
void PutWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::string Check(const std::vector<uint8_t>& bytes) {
  CoreString reason;
  return CheckAssemblyImage(bytes.data(), bytes.size(), reason) ? "accepted" : reason.CStr();
}

TEST(AssemblyImageCheck, TheCompilersAssembliesPassWhole) {
  const std::string paths[] = {std::string(ENGINE_MANAGED_FOLDER) + "/GameEngine.dll",
                               std::string(TEST_MANAGED_FOLDER) + "/TestScripts.dll",
                               std::string(TEST_MANAGED_FOLDER) + "/tables/TypeTables.dll", MANAGED_CORE_LIBRARY_PATH};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> bytes = ReadBytes(path);
    ASSERT_GT(bytes.size(), 1024u);
    EXPECT_EQ(Check(bytes), "accepted");
  }
}

TEST(AssemblyImageCheck, EachDamageIsRefusedWithItsFault) {
  const std::vector<uint8_t> whole = ReadBytes(std::string(TEST_MANAGED_FOLDER) + "/TestScripts.dll");
  ASSERT_GT(whole.size(), 1024u);
  const size_t root = Find(whole, "BSJB", 4);
  const size_t tablesName = Find(whole, "#~\0\0", 4);
  ASSERT_NE(root, std::string::npos);
  ASSERT_NE(tablesName, std::string::npos);
  // The table stream: its offset from the metadata root stands before its name, then its row
  // counts, the module's first, the type references' and the types' next.
  const size_t tables = root + Word(whole, tablesName - 8);
  ASSERT_EQ(whole[tables + 8] & 0x7, 0x7);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* fault;
  };
  std::vector<Case> cases;
  cases.push_back({"half", std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2), "past the end of the file"});
  cases.push_back({"ten bytes", std::vector<uint8_t>(whole.begin(), whole.begin() + 10), "no executable header"});
  std::vector<uint8_t> bytes = whole;
  bytes[Word(whole, 0x3c)] = 'X';
  cases.push_back({"no PE signature", bytes, "no portable-executable header"});
  bytes = whole;
  const size_t optional = Word(whole, 0x3c) + 24;
  ASSERT_EQ(whole[optional], 0x0b);  // the 32-bit form, whose directories begin 96 bytes in
  bytes[optional + 96 + 6 * 8 + 7] = 4;  // the debug directory's size, with no address
  cases.push_back({"debug directory nowhere", bytes, "data directory 6 lies outside the file"});
  bytes = whole;
  bytes[root] = 'X';
  cases.push_back({"no metadata signature", bytes, "the metadata has no signature"});
  bytes = whole;
  bytes[tablesName + 1] = 'x';
  cases.push_back({"no table stream", bytes, "no table stream"});
  bytes = whole;
  PutWord(bytes, tables + 32, 0xfffff);
  cases.push_back({"types past the stream", bytes, "reaches past the table stream"});
  bytes = whole;
  PutWord(bytes, tables + 32, 0x1000000);
  cases.push_back({"more types than a token holds", bytes, "claims 16777216 rows"});
  bytes = whole;
  bytes[tables + 8 + 6] |= 0x80;  // a table number past the last
  cases.push_back({"unknown table", bytes, "tables that do not exist"});

  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    const std::string result = Check(item.bytes);
    EXPECT_NE(result.find(item.fault), std::string::npos) << result;
  }
}

// The runtime decodes rows, signatures and code lazily and stops the process on the first index out
// of range: a damage anywhere in the metadata or the code is either refused or leaves every index in
// range, which the check's own sweep shows by never reading outside the bytes (the sanitizers watch).
TEST(AssemblyImageCheck, EveryByteFlippedIsReadWithinTheFile) {
  const std::vector<uint8_t> whole = ReadBytes(std::string(TEST_MANAGED_FOLDER) + "/TestScripts.dll");
  ASSERT_GT(whole.size(), 1024u);
  int refused = 0;
  for (size_t at = 0; at < whole.size(); ++at) {
    // Each copy is of the exact size, so that a read past its end is a sanitizer report.
    std::vector<uint8_t> bytes(whole);
    bytes[at] ^= 0xff;
    if (Check(bytes) != "accepted") ++refused;
  }
  // Most of an assembly is headers, tables, signatures and code.
  EXPECT_GT(refused, static_cast<int>(whole.size() / 4));
}

}  // namespace
