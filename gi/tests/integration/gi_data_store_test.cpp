/*
 * Runs the GI data store against real files in a temporary folder, from loading and merging keys
 * to unloading, and checks what it keeps when a file is absent or damaged. A test writes a sound
 * system or probe set, often replaces one file, then loads it through the store while a capture
 * collects the reports. What a refusal costs depends on the file: a bad transfer or cube map
 * leaves the system loaded without it, bad scene geometry unloads the system, and a bad probe file
 * stops the whole set. The engine services have to be installed before runtime buffers are built,
 * and most tests end by checking that no allocation is live.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/files/file_system.h"
#include "foundation/tests/report_capture.h"
#include "gi/integration/data/gi_data_file_constants.h"
#include "gi/integration/data/gi_data_file_names.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/integration/data/gi_data_object_readers.h"
#include "gi/data/gi_transfer_content_check.h"
#include "gi/integration/data/gi_transfer_blob_writer.h"
#include "gi/integration/gi_engine_services.h"
#include "gi/integration/gi_module.h"
#include "gi/integration/store/gi_data_store.h"
#include "gi/tests/data/cube_sample_fixture.h"
#include "gi/tests/integration/gi_data_file_fixtures.h"
#include "gi/tests/integration/gi_temp_folder_fixture.h"
#include "gi/runtime/kernels/transfer_block.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {
using namespace gi_fixtures;

// A temporary data folder written with the data file writer.
class GiDataStoreTest : public TempFolderTest {
 protected:
  GiDataStoreTest() : TempFolderTest("/tmp/gi_data_store_XXXXXX") {
    folder_ = CoreString(root_.c_str());
    // The services the module installs at start-up: the word output is set up through them.
    GiInstallModuleEngineServices();
  }
  // Undoes the constructor's install, so the services do not outlast the test that needed them.
  ~GiDataStoreTest() override {
    GiInstallEngineServices(nullptr);
  }
  // A fatal assertion in a helper returns from the helper alone. The calling test goes on after a
  // failed write, and its later checks then fail as well.
  void Write(const GiHashKey& key, const char* extension, bool suffixed, const GiFileBytes& bytes) {
    const CoreString ext = GiDataFileExtension(extension, suffixed, -1);
    ASSERT_TRUE(GiDataFileWriter(folder_).Write(key, ext.CStr(), bytes));
  }
  // skip takes the extension of one file to leave out, which is how a system without its float
  // table is made.
  void WriteSystem(const GiHashKey& key, const char* skip = "") { ASSERT_TRUE(WriteGiSystemFiles(folder_, key, skip)); }
  // A system loaded whole: its entry.
  GiSystemData* LoadedSystem(GiDataStore& store, const GiHashKey& key) {
    WriteSystem(key);
    // ASSERT needs a function returning void, so this helper can only EXPECT; callers assert on
    // the returned entry before using it.
    EXPECT_TRUE(LoadAll(store, key));
    return store.FindSystem(key);
  }
  // A probe set needs two files: the probe object, and the list of probe keys, here with two
  // entries.
  void WriteProbeSet(const GiHashKey& key) {
    const GiHashKey keys[2] = {KeyOf(100), KeyOf(120)};
    Write(key, kGiExtensionG, true, ShFile());
    Write(key, kGiExtensionH, false, GiKeyListFileBytes(keys, 2));
  }
  // Each result goes into its own variable so that all four loads run even after one fails;
  // chaining the calls with && would stop at the first failure. The cube map is not part of this
  // and has its own call.
  bool LoadAll(GiDataStore& store, const GiHashKey& key) {
    const bool a = store.LoadSystemIwObject(folder_, key);
    const bool b = store.LoadSystemBlob(folder_, key);
    const bool c = store.LoadSystemLightmapData(folder_, key);
    const bool d = store.LoadSystemGatherObject(folder_, key);
    return a && b && c && d;
  }

  // Counts the blocks taken while the test runs. A live count of 0 is expected once the store has
  // released its data.
  ScopedCountingAllocator counting_;
  CoreString folder_;
};

TEST_F(GiDataStoreTest, LoadsMergesRetainsAndFreesEverything) {
  const GiHashKey a = KeyOf(1), b = KeyOf(40), p = KeyOf(80);
  WriteSystem(a);
  WriteSystem(b);
  WriteProbeSet(p);
  {
    // The inner scope ends the store's life before the live count is checked, so its destructor
    // has to release what is still loaded.
    GiDataStore store;
    ReportCapture reports;
    ASSERT_TRUE(LoadAll(store, a));
    ASSERT_TRUE(LoadAll(store, b));
    ASSERT_TRUE(store.LoadProbeSet(folder_, p));
    EXPECT_EQ(reports.Count(), 0u) << reports.Last();
    GiSystemData* entry = store.FindSystem(a);
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->iwObject, nullptr);
    EXPECT_EQ(entry->blobByteSize, 8);
    EXPECT_NE(entry->gatherObject, nullptr);
    ASSERT_NE(entry->rtexImage, nullptr);
    EXPECT_EQ(entry->rtexImage->width, 2);
    ASSERT_NE(entry->floatTable, nullptr);
    EXPECT_EQ(entry->floatTable->values[3], 4.0f);
    ASSERT_NE(store.FindProbeSet(p), nullptr);
    EXPECT_EQ(store.FindProbeSet(p)->probeKeys->keys.size, 2u);
    // Loading records a key in the loaded set alone; the wanted set stays empty until the merge.
    EXPECT_EQ(store.loadedSystems.Size(), 2u);
    EXPECT_EQ(store.wantedSystems.Size(), 0u);

    // Moves the loaded keys into the wanted sets, for systems and probe sets alike, and leaves the
    // loaded sets empty.
    store.MergeLoadedKeys();
    EXPECT_EQ(store.loadedSystems.Size(), 0u);
    EXPECT_EQ(store.wantedSystems.Size(), 2u);
    EXPECT_NE(store.wantedProbeSets.Find(p), nullptr);
    // A second merge of empty loaded sets changes nothing.
    const GiHashKey before = store.wantedSystems.Hash();
    store.MergeLoadedKeys();
    EXPECT_EQ(store.wantedSystems.Hash(), before);

    // A set equal by hash unloads nothing; one without b unloads b alone.
    GiDataKeySet same;
    // The keys go in with b first, although a was loaded first; both entries have to stay whatever
    // the order.
    same.Add({b});
    same.Add({a});
    store.RetainSystems(same);
    EXPECT_EQ(store.systemEntries.size(), 2u);
    GiDataKeySet onlyA;
    onlyA.Add({a});
    // Dropping b has to remove both its entry and its wanted key, since a key left behind would
    // ask for data that is no longer held.
    store.RetainSystems(onlyA);
    EXPECT_EQ(store.FindSystem(b), nullptr);
    EXPECT_EQ(store.wantedSystems.Find(b), nullptr);
    EXPECT_NE(store.FindSystem(a), nullptr);
    // An unknown key is a no-op.
    store.UnloadSystem(KeyOf(200));
    store.UnloadProbeSet(KeyOf(200));
    EXPECT_EQ(store.wantedSystems.Size(), 1u);
    EXPECT_EQ(store.probeSetEntries.size(), 1u);
    // Destroy releases what is still held (a and p).
  }
  EXPECT_EQ(counting_.allocator.Live(), 0u);
}

TEST_F(GiDataStoreTest, ASystemWithoutItsFloatTableIsUnloadedWithOneReport) {
  const GiHashKey key = KeyOf(7);
  WriteSystem(key, kGiExtensionF);
  {
    GiDataStore store;
    ReportCapture reports;
    EXPECT_TRUE(store.LoadSystemIwObject(folder_, key));
    // The point weights loaded above already created the entry. The failed lightmap load takes the
    // whole entry away, along with its key in the loaded set.
    EXPECT_FALSE(store.LoadSystemLightmapData(folder_, key));
    EXPECT_EQ(store.FindSystem(key), nullptr);
    EXPECT_EQ(store.loadedSystems.Find(key), nullptr);
    EXPECT_EQ(store.wantedSystems.Find(key), nullptr);
    ASSERT_EQ(reports.Count(), 1u);
    const CoreString path = MakeGiDataFileName(key.bytes, kGiExtensionF);
    EXPECT_NE(reports.Last().find(path.CStr()), std::string::npos) << reports.Last();
  }
  EXPECT_EQ(counting_.allocator.Live(), 0u);
}

TEST_F(GiDataStoreTest, AFileThatDoesNotReadIsReportedByItsPath) {
  const GiHashKey key = KeyOf(9);
  WriteSystem(key);
  // Replaces the sound file of the same name with five bytes. The key list below gets three bytes,
  // fewer than its four-byte count, while the probe object stays sound, so the list is what stops
  // the probe set.
  Write(key, kGiExtensionE, false, GiFileBytes{'F', 'O', 'R', 'M', 1});
  Write(key, kGiExtensionH, false, GiFileBytes{1, 0, 0});
  Write(key, kGiExtensionG, true, ShFile());
  GiDataStore store;
  ReportCapture reports;
  EXPECT_FALSE(store.LoadSystemLightmapData(folder_, key));
  EXPECT_EQ(store.FindSystem(key), nullptr);
  // Several reports may come from one bad file, for instance from a reader and then from the
  // store; it is enough that one of them carries the path.
  bool named = false;
  for (const CapturedReport& report : reports.reports) {
    // The temporary name string lives until the end of the full expression, so its character
    // pointer is valid during the search.
    named = named || report.text.find(MakeGiDataFileName(key.bytes, kGiExtensionE).CStr()) != std::string::npos;
  }
  EXPECT_TRUE(named);
  EXPECT_FALSE(store.LoadProbeSet(folder_, key));
  EXPECT_EQ(store.FindProbeSet(key), nullptr);
  EXPECT_EQ(store.loadedProbeSets.Size(), 0u);
}

TEST_F(GiDataStoreTest, AProbeSetWhoseProbeBlobFailsTheProbeCheckIsReportedAndNotLoaded) {
  // Reports name an entry by the first four bytes of its key in hex. The bytes of KeyOf(n) count
  // up from n, so KeyOf(11) shows as 0b0c0d0e.
  const GiHashKey key = KeyOf(11);
  const GiHashKey keys[1] = {KeyOf(100)};
  Write(key, kGiExtensionG, true, ShFile(2));
  Write(key, kGiExtensionH, false, GiKeyListFileBytes(keys, 1));
  GiDataStore store;
  {
    ScopedReportCapture reports;
    EXPECT_FALSE(store.LoadProbeSet(folder_, key));
    ASSERT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
    // One line names the set and the reason.
    const std::string& line = ScopedReportCapture::Calls()[0].text;
    // A position of 0 means the line starts with this text, which is stricter than finding it
    // somewhere inside.
    EXPECT_EQ(line.find("GI data: the probes of probe set 0b0c0d0e are refused: "), 0u) << line;
    EXPECT_NE(line.find("coefficient"), std::string::npos) << line;
  }
  EXPECT_EQ(store.FindProbeSet(key), nullptr);
  EXPECT_EQ(store.loadedProbeSets.Size(), 0u);
  // The store still exists here, so the refused load itself has to give back what it read.
  EXPECT_EQ(counting_.allocator.Live(), 0u);
  // The same set with a sound blob loads.
  Write(key, kGiExtensionG, true, ShFile());
  // The same store and key succeed once the file is replaced: a refusal is not remembered.
  EXPECT_TRUE(store.LoadProbeSet(folder_, key));
  EXPECT_NE(store.FindProbeSet(key), nullptr);
  store.UnloadProbeSet(key);
}

// A sound two-source transfer of one block over a 4 x 4 system: three texels of two inputs.
std::vector<uint8_t> SoundTransfer() {
  // The texels lie at columns 0, 1 and 3, all below the width of 4. The spoiling cases below
  // change these stored positions to push a texel out.
  GiTransferDescription d;
  d.width = 4, d.height = 4;
  d.sourceKeys = {KeyOf(50), KeyOf(51)};
  d.inputs = {{0, 0, 4096}, {1, 1, 2048}};
  d.texels = {{0, 0, {15, 7}}, {1, 2, {3, 3}}, {3, 3, {0, 15}}};
  return WriteCompactTransferBlob(d);
}

// Overwrites two bytes in place, low byte first; the vector must already reach past at + 1.
void Put16(std::vector<uint8_t>& b, uint64_t at, uint16_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }
// The same for four bytes: 0x12345678 is stored as 78 56 34 12.
void Put32(std::vector<uint8_t>& b, uint64_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

TEST_F(GiDataStoreTest, ATransferTheKernelsCannotTrustIsRefusedInOneLineNamingItsSystem) {
  const std::vector<uint8_t> sound = SoundTransfer();
  // Comes before the layout call, which takes a bare pointer with no size and so relies on the
  // blob being long enough.
  ASSERT_GE(sound.size(), size_t(kGiTransferBlobLeastBytes));
  const gi_transfer::BlockLayout l = gi_transfer::LayBlock(sound.data(), 0);
  // The spoilers are plain function pointers, so their lambdas cannot capture and get the layout
  // as a parameter. Block records start at byte 32. Stored as signed values, 0xFFFF is -1 and
  // 0xFFFFFF00 is -256. A column of 4 is the first one outside a width of 4.
  const struct {
    const char* name;
    void (*spoil)(std::vector<uint8_t>&, const gi_transfer::BlockLayout&);
    const char* reason;
  } kCases[] = {
      {"a texel column one past the image", [](auto& b, const auto& l) { Put16(b, l.texelX + 2, 4); }, "texel 1 lies outside 4 x 4"},
      {"a negative texel row", [](auto& b, const auto& l) { Put16(b, l.texelY, 0xFFFF); }, "texel 0 lies outside 4 x 4"},
      {"a negative data offset", [](auto& b, const auto&) { Put32(b, 32 + 16, 0xFFFFFF00u); }, "block 0 lies outside"},
      {"weight shift 31", [](auto& b, const auto&) { b[32 + 10] = 31; }, "block 0 has weight shift 31"},
      // 32 bytes a block: 2^27 blocks are 2^32 bytes, which wraps to 0 in 32 bits.
      {"a block count that overflows 32 bits", [](auto& b, const auto&) { Put32(b, 8, 1u << 27); }, "do not fit"},
      {"more texels than the block's arrays hold", [](auto& b, const auto&) { Put16(b, 32, 900); }, "block 0 lies outside"},
  };
  const GiHashKey good = KeyOf(60);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const GiHashKey key = KeyOf(61);
    std::vector<uint8_t> bytes = sound;
    // Works on a fresh copy, so each case carries one fault and the sound bytes remain usable for
    // the other system.
    c.spoil(bytes, l);
    WriteSystem(key);
    Write(key, kGiExtensionB, false, GiBlobFileBytes(bytes.data(), int32_t(bytes.size())));
    WriteSystem(good);
    Write(good, kGiExtensionB, false, GiBlobFileBytes(sound.data(), int32_t(sound.size())));
    GiDataStore store;
    {
      ScopedReportCapture reports;
      // A refused transfer does not fail the load; the system stays usable for its other data. The
      // blob pointer checked further down tells the two outcomes apart.
      EXPECT_TRUE(LoadAll(store, key));
      ASSERT_EQ(ScopedReportCapture::Calls().size(), 1u);
      const std::string& line = ScopedReportCapture::Calls()[0].text;
      EXPECT_NE(line.find("transfer of system 3d3e3f40 is refused"), std::string::npos) << line;
      EXPECT_NE(line.find(c.reason), std::string::npos) << line;
      // The other system loads with its transfer.
      EXPECT_TRUE(LoadAll(store, good));
      // The count is still 1, so the good system added no report of its own.
      EXPECT_EQ(ScopedReportCapture::Calls().size(), 1u);
    }
    // The refused system is kept, without a transfer to solve.
    ASSERT_NE(store.FindSystem(key), nullptr);
    EXPECT_EQ(store.FindSystem(key)->blob, nullptr);
    ASSERT_NE(store.FindSystem(good), nullptr);
    EXPECT_EQ(store.FindSystem(good)->blobByteSize, int32_t(sound.size()));
    store.Destroy();
  }
  EXPECT_EQ(counting_.allocator.Live(), 0u);
}

TEST_F(GiDataStoreTest, ASceneGeometryThatIsNotWhatItSaysLeavesItsSystemUnloadedInOneLine) {
  // The blob starts after the mark, the version, the 48-byte header and its slot record.
  constexpr size_t kBlob = 8 + 48 + 8;
  const struct {
    const char* name;
    size_t at;
    const char* reason;
  } kCases[] = {
      {"another tag", kBlob, "does not carry the QXSG tag"},
      {"another version", kBlob + 4, "is not of version 37"},
      {"a header width the blob does not share", 8 + 16, "width, height or entry count differs"},
  };
  // Offset 8 + 48 + 8 = 64 is the first byte of the blob, and 8 + 16 = 24 lies in the header.
  // Flipping bit 0x40 turns version 37 into 101, or a header width of 2 into 66 while the blob
  // keeps 2.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const GiHashKey key = KeyOf(70), other = KeyOf(71);
    WriteSystem(key);
    WriteSystem(other);
    GiFileBytes bytes = SgFile();
    bytes[c.at] ^= 0x40;
    Write(key, kGiExtensionD, true, bytes);
    GiDataStore store;
    {
      ScopedReportCapture reports;
      EXPECT_FALSE(store.LoadSystemLightmapData(folder_, key));
      ASSERT_EQ(ScopedReportCapture::Calls().size(), 1u);
      const std::string& line = ScopedReportCapture::Calls()[0].text;
      EXPECT_NE(line.find("the scene geometry of system 46474849"), std::string::npos) << line;
      EXPECT_NE(line.find(c.reason), std::string::npos) << line;
      EXPECT_TRUE(LoadAll(store, other));
      EXPECT_EQ(ScopedReportCapture::Calls().size(), 1u);
    }
    // Unlike a refused transfer, refused scene geometry removes the whole entry; the other system
    // in the same store is untouched.
    EXPECT_EQ(store.FindSystem(key), nullptr);
    EXPECT_NE(store.FindSystem(other), nullptr);
    store.Destroy();
  }
  EXPECT_EQ(counting_.allocator.Live(), 0u);
}

// The point weights without their layout record, with its magic number spoiled, and gather data
// without key tables: each refused at load in one line naming its system and the reason, the
// system left unloaded, and the other system loads.
TEST_F(GiDataStoreTest, DamagedPointWeightsOrGatherDataAreRefusedAtLoadInOneLineNamingTheirSystem) {
  // Builds an otherwise written object with just slot 0 attached, which the loader has to refuse
  // for its absent layout record.
  const auto withoutLayout = [] {
    GiWrittenObject<GiIwObject, 1> written;
    WriteIwHeader(&written.object, KeyOf(3), false);
    written.Attach(0, WriteIwBlob({2, 1, 1}, false), kGiDataKindIw);
    return GiIwObjectFileBytes(written.object);
  };
  const auto spoiledMagic = [] {
    GiFileBytes bytes = IwFile(KeyOf(3));
    const uint8_t magic[4] = {0x12, 0x29, 0x64, 0x83};
    const auto at = std::search(bytes.begin(), bytes.end(), magic, magic + 4);
    // Flips the lowest bit of the first magic byte, 0x12 to 0x13. If the pattern is not found the
    // file stays sound, and the expected refusal then fails the test instead of writing past the
    // end.
    if (at != bytes.end()) *at ^= 0x01;
    return bytes;
  };
  // Attaches the gather table alone, in slot 0, so that the key tables are what the load finds
  // lacking.
  const auto withoutKeyTables = [] {
    GiWrittenObject<GiGatherObject, 1> written;
    WriteGatherHeader(&written.object, KeyOf(1), false);
    written.Attach(0, WriteGatherTable({{7, 8}, {{{5, 0}}}, {{1, 2, 3}}, 0}, false), kGiDataKindGatherTable);
    return GiGatherObjectFileBytes(written.object);
  };
  // The extension and suffixed fields choose which of the system's files is replaced; what and
  // reason are the two parts looked for in the report.
  const struct {
    const char* name;
    const char* extension;
    bool suffixed;
    GiFileBytes bytes;
    const char* what;
    const char* reason;
  } kCases[] = {
      {"point weights without a layout record", kGiExtensionA, true, withoutLayout(), "point weights",
       "the QXIW layout record is missing"},
      {"a layout record without its magic number", kGiExtensionA, true, spoiledMagic(), "point weights",
       "does not carry its magic number"},
      {"gather data without key tables", kGiExtensionC, false, withoutKeyTables(), "gather data",
       "the key tables are missing or not of kind 8"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const GiHashKey key = KeyOf(80), other = KeyOf(81);
    WriteSystem(key);
    WriteSystem(other);
    Write(key, c.extension, c.suffixed, c.bytes);
    GiDataStore store;
    {
      ScopedReportCapture reports;
      EXPECT_FALSE(LoadAll(store, key));
      // Exactly one report also means that the other three loads of this system, which still run,
      // are silent.
      ASSERT_EQ(ScopedReportCapture::Calls().size(), 1u);
      const std::string& line = ScopedReportCapture::Calls()[0].text;
      EXPECT_NE(line.find(std::string("GI data: the ") + c.what + " of system 50515253"), std::string::npos) << line;
      EXPECT_NE(line.find(c.reason), std::string::npos) << line;
      EXPECT_TRUE(LoadAll(store, other));
      EXPECT_EQ(ScopedReportCapture::Calls().size(), 1u);
    }
    ASSERT_NE(store.FindSystem(other), nullptr);
    EXPECT_NE(store.FindSystem(other)->iwObject, nullptr);
    EXPECT_NE(store.FindSystem(other)->gatherObject, nullptr);
    // The refused object is not kept; the system's other files are.
    const GiSystemData* refused = store.FindSystem(key);
    ASSERT_NE(refused, nullptr);
    // The two members have different pointer types, so both branches are cast to const void* to
    // give the conditional one type. Only the member fed by the replaced file has to be null.
    EXPECT_EQ(c.extension == kGiExtensionA ? static_cast<const void*>(refused->iwObject)
                                           : static_cast<const void*>(refused->gatherObject),
              nullptr);
    store.Destroy();
  }
  EXPECT_EQ(counting_.allocator.Live(), 0u);
}

TEST_F(GiDataStoreTest, RuntimeBuffersAreBuiltOnceAskedAndFreed) {
  GiDataStore store;
  GiSystemData* entry = LoadedSystem(store, KeyOf(3));
  ASSERT_NE(entry, nullptr);
  int32_t width = 0, height = 0;
  ASSERT_TRUE(entry->GetInputSize(&width, &height));
  EXPECT_EQ(width, 1);
  EXPECT_EQ(height, 1);
  // Taken after loading and before the first getter, so the differences below count runtime
  // buffers alone.
  const size_t before = counting_.allocator.Live();
  uint8_t* albedo = entry->GetAlbedoImage();
  ASSERT_NE(albedo, nullptr);
  // The OR of the four bytes is 0 only if each one is 0, so a newly built image starts cleared.
  EXPECT_EQ(albedo[0] | albedo[1] | albedo[2] | albedo[3], 0);
  EXPECT_NE(entry->GetGatherState(), nullptr);
  ASSERT_NE(entry->GetWordOutput(), nullptr);
  ASSERT_NE(entry->GetPairOutput(), nullptr);
  EXPECT_NE(entry->GetEmissionImage(), nullptr);
  // The solve reads the outputs as texel buffers: the pair output's entries as four halves, the word
  // output's four-byte entries as no elements; neither claims "no change".
  const auto* word = reinterpret_cast<const uint8_t*>(entry->wordOutput);
  const auto* pair = reinterpret_cast<const uint8_t*>(entry->pairOutput);
  const int32_t count = entry->pairOutput->count;
  EXPECT_EQ(count, 1);
  EXPECT_EQ(GiTexelBuffer::Format(pair), 1);
  // A 32-byte header plus 8 bytes an entry: with a count of 1 that is 40 bytes here, and 32 + 4 =
  // 36 for the word output.
  EXPECT_EQ(GiTexelBuffer::ByteSize(pair), 32 + 8 * count);
  EXPECT_EQ(BytesPerTexel(GiTexelBuffer::Format(word)), 0u);
  EXPECT_EQ(GiTexelBuffer::ByteSize(word), 32 + 4 * count);
  EXPECT_EQ(GiTexelBuffer::NoChangeFlag(pair) | GiTexelBuffer::NoChangeFlag(word), 0);
  // Five blocks for the five getters called above; asking for one buffer must not build another
  // twice.
  EXPECT_EQ(counting_.allocator.Live(), before + 5);
  // A second build frees the old buffers first.
  EXPECT_TRUE(entry->BuildRuntimeBuffers());
  EXPECT_EQ(counting_.allocator.Live(), before + 5);
  // Gives back the five blocks and clears the entry's pointers, while the loaded file data stays.
  store.ReleaseAllRuntimeBuffers();
  EXPECT_EQ(counting_.allocator.Live(), before);
  EXPECT_EQ(entry->albedoImage, nullptr);
}

TEST_F(GiDataStoreTest, RefusedSizesAndFailedSetUpsLeaveNothingAllocated) {
  GiDataStore store;
  GiSystemData* entry = LoadedSystem(store, KeyOf(5));
  ASSERT_NE(entry, nullptr);
  // Without a gather object the getters build nothing.
  GiGatherObject* gather = entry->gatherObject;
  // Detaches the object to imitate a system without gather data. The pointer is kept and put back
  // below, because the entry has to own it again for it to be freed.
  entry->gatherObject = nullptr;
  const size_t before = counting_.allocator.Live();
  EXPECT_EQ(entry->GetGatherState(), nullptr);
  EXPECT_EQ(entry->GetAlbedoImage(), nullptr);
  EXPECT_EQ(counting_.allocator.Live(), before);
  entry->gatherObject = gather;
  // A gather object whose slot is gone: its size query refuses, so no block is asked for it, and
  // the others are built.
  GiDataSlot slot = gather->slots[0];
  // The copy taken above holds the one remaining pointer to the slot's block; without restoring it
  // the block would leak.
  gather->slots[0] = GiDataSlot{};
  const size_t calls = counting_.allocator.allocations.size();
  {
    ReportCapture reports;
    ScopedReportCapture giReports;
    EXPECT_FALSE(entry->BuildRuntimeBuffers());
  }
  EXPECT_EQ(entry->gatherState, nullptr);
  // Four of the five buffers are still requested although the build returns false; the gather
  // state is refused before a block is asked for.
  EXPECT_EQ(counting_.allocator.allocations.size(), calls + 4);
  // The slot is restored before the release, so the object is whole again when the store frees it.
  gather->slots[0] = slot;
  entry->ReleaseRuntimeBuffers();
  EXPECT_EQ(counting_.allocator.Live(), before);
}

// A cube map's file: its cluster payload (tag, version, no cluster) and its sample data, as two
// bare blobs.
GiFileBytes CubeDataFile(const std::vector<uint8_t>& samples, uint32_t payloadBytes = 32, uint32_t tag = kGiTagQxsc) {
  std::vector<uint8_t> payload(payloadBytes, 0);
  // A payload of exactly 8 bytes still gets its tag and version, so the short case below is
  // refused for its size and not for its tag.
  if (payloadBytes >= 8) {
    Put32(payload, 0, tag);
    Put32(payload, 4, kGiDataVersionSc);
  }
  GiFileBytes bytes = GiBlobFileBytes(payload.data(), int32_t(payload.size()));
  const GiFileBytes second = GiBlobFileBytes(samples.data(), int32_t(samples.size()));
  // The second blob follows directly, with no padding, so a reader has to consume the first one
  // exactly to find the count of the next.
  bytes.insert(bytes.end(), second.begin(), second.end());
  return bytes;
}

// A system's cube map is optional: without its file the system loads without one; a sound file
// gives the system a cube data object of both blobs under its key; a file whose parts the cube-map
// update could not trust is refused in one line naming the system, which keeps its other data.
TEST_F(GiDataStoreTest, ASystemsCubeMapLoadsWhenSoundAndIsRefusedInOneLineOtherwise) {
  const GiHashKey key = KeyOf(90);
  const std::vector<uint8_t> samples = gi_fixtures::OneSampleCubeData(KeyOf(7));
  {
    GiDataStore store;
    GiSystemData* entry = LoadedSystem(store, key);
    ASSERT_NE(entry, nullptr);
    ScopedReportCapture reports;
    // An absent file counts as success and leaves the pointer null. The false result is kept for a
    // system the store does not hold, or for a file that is refused.
    EXPECT_TRUE(store.LoadSystemCubeMap(folder_, key));
    EXPECT_EQ(entry->cubeMap, nullptr);
    EXPECT_FALSE(store.LoadSystemCubeMap(folder_, KeyOf(91))) << "a system the store does not hold";
    Write(key, kGiExtensionI, false, CubeDataFile(samples));
    // The file was written after the first attempt, so a later call looks for it again and fills
    // the entry already held.
    EXPECT_TRUE(store.LoadSystemCubeMap(folder_, key));
    ASSERT_NE(entry->cubeMap, nullptr);
    EXPECT_EQ(entry->cubeMap->key, key);
    EXPECT_EQ(entry->cubeMap->slots[0].kind, kGiDataKindSc);
    EXPECT_EQ(entry->cubeMap->slots[1].kind, kGiDataKindSi);
    // A fatal check, because the comparison below reads samples.size() bytes from the blob.
    ASSERT_EQ(entry->cubeMap->slots[1].byteSize, int32_t(samples.size()));
    EXPECT_EQ(std::memcmp(entry->cubeMap->slots[1].blob, samples.data(), samples.size()), 0);
    // Covers the calls above too: neither the absent file nor the unknown system makes a report.
    EXPECT_TRUE(ScopedReportCapture::Calls().empty());
    store.Destroy();
  }
  std::vector<uint8_t> offFace = samples;
  // Changes one 16-bit value in the sample's record, leaving all sizes right, so only a check of
  // the content can refuse it.
  gi_fixtures::PutCubeHalf(offFace, gi_fixtures::kCubeSampleRecord + 12, 9);
  GiFileBytes cut = CubeDataFile(samples);
  // Removes 10 bytes from the end, so the sample blob's count promises more than the file holds.
  cut.resize(cut.size() - 10);
  // The payload's blob: its count, then its 32 bytes.
  GiFileBytes payloadOnly = CubeDataFile(samples);
  // Keeps 4 + 32 = 36 bytes, which ends the file before the sample blob's own count; this gives a
  // different reason from the cut above.
  payloadOnly.resize(4 + 32);
  const struct {
    const char* name;
    GiFileBytes bytes;
    const char* reason;
  } kCases[] = {
      {"a sample off its faces", CubeDataFile(offFace), "names a texel off its faces"},
      {"a payload too short for its words", CubeDataFile(samples, 8), "the cluster payload holds 8 bytes"},
      {"a payload without its tag", CubeDataFile(samples, 32, 0x12345678u), "does not carry its tag"},
      {"a file cut inside its sample data", cut, "does not fit its file"},
      {"a file of the payload alone", payloadOnly, "ends before its size"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    GiDataStore store;
    // Each case takes a new store with the system loaded whole, so a cube map from an earlier case
    // cannot hide a refusal.
    GiSystemData* entry = LoadedSystem(store, key);
    ASSERT_NE(entry, nullptr);
    Write(key, kGiExtensionI, false, c.bytes);
    {
      ScopedReportCapture reports;
      EXPECT_FALSE(store.LoadSystemCubeMap(folder_, key));
      ASSERT_EQ(ScopedReportCapture::Calls().size(), 1u);
      const std::string& line = ScopedReportCapture::Calls()[0].text;
      EXPECT_NE(line.find("the cube map of system 5a5b5c5d is refused"), std::string::npos) << line;
      EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    }
    EXPECT_EQ(entry->cubeMap, nullptr);
    // The refusal is confined to the cube map: the scene geometry loaded earlier is still in the
    // entry.
    EXPECT_NE(entry->sgObject, nullptr);
    store.Destroy();
  }
  EXPECT_EQ(counting_.allocator.Live(), 0u);
}

}  // namespace
