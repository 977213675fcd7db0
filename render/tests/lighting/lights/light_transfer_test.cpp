// The light's stored form: the exact bytes, every reader giving back the same light, the layout's
// field order and flags, the remapper's references, the upgrades of stores of versions 2, 5 and 6
// (written by our writer from records of those layouts), and damaged data.
#include <cstring>
#include <vector>

#include "foundation/math/color_space.h"
#include "foundation/math/gradient.h"
#include "render/lighting/lights/light_constants.h"
#include "render/lighting/lights/light_stored_names.h"
#include "render/tests/lighting/lights/light_test_support.h"
#include "render/tests/lighting/stored_component_head.h"
#include "render/tests/named_read_back.h"
#include "render/tests/remapped_references.h"
#include "serialization/tests/stored_object.h"
#include "serialization/tests/stored_words.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_transfers.h"

namespace {

// Stores a light, compares the bytes with a stream built by hand, and reads them back through
// several readers. One set of distinct values ties the tests together: it is written into a light,
// spelled out again as bytes, and expected after reading. Older layouts come from a template that
// mimics a light of a given version and stores itself under the same type name, so that reading by
// name runs the upgrades. The damaged cases cut or overwrite the same hand-built stream, which
// makes its offsets a shared contract.
class LightTransferTest : public LightTestBase {
 protected:
  // Every stored setting given a value of its own.
  void FillStoredSettings(Light& light) {
    // The values are in range and differ from what the readers would otherwise leave, and their
    // fractions are sums of powers of two, so exact comparison of the floats is sound.
    light.SetType(kLightTypeSpot);
    light.SetColor({0.5f, 0.25f, 0.125f, 1.0f});
    light.SetIntensity(1.5f);
    light.SetRange(12.0f);
    light.SetSpotAngle(40.0f);
    light.SetCookieSize(3.0f);
    light.SetShadowType(2);
    light.SetShadowResolution(1);
    light.SetShadowCustomSize(512);
    light.SetShadowStrength(0.75f);
    light.SetShadowOffsetA(0.125f);
    light.SetShadowOffsetB(0.5f);
    light.SetShadowNear(0.25f);
    LightRenderData& d = *light.GetRenderData();
    // The cookie is a made-up id, and the setter checks the kind of texture, so it goes straight
    // into the record. That bypasses copy on write, so the light passed in must not share its
    // record.
    d.cookie = kCookie;
    light.SetHaloEnabled(true);
    light.SetBakeIndex(4);
    light.SetFlare(kFlare);
    light.SetRenderMode(1);
    light.SetCullingMask(0x00FF00F0u);
    light.SetBakingMode(kLightBakingBakedOnly);
    light.SetAreaSize(2.0f, 3.0f);
  }
  // The secondary intensity is a parameter because the fill function does not set it: a light that
  // was only filled keeps 1.
  static void ExpectStoredSettings(const Light& light, float secondary) {
    const LightRenderData& d = *light.GetRenderData();
    EXPECT_EQ(d.type, kLightTypeSpot);
    EXPECT_EQ(d.color.g, 0.25f);
    EXPECT_EQ(d.color.b, 0.125f);
    EXPECT_EQ(d.intensity, 1.5f);
    EXPECT_EQ(d.range, 12.0f);
    EXPECT_EQ(d.spotAngle, 40.0f);
    EXPECT_EQ(d.cookieSize, 3.0f);
    EXPECT_EQ(d.shadows.type, 2);
    EXPECT_EQ(d.shadows.resolution, 1);
    EXPECT_EQ(d.shadows.customSize, 512);
    EXPECT_EQ(d.shadows.strength, 0.75f);
    EXPECT_EQ(d.shadows.offsetA, 0.125f);
    EXPECT_EQ(d.shadows.offsetB, 0.5f);
    EXPECT_EQ(d.shadows.nearPlane, 0.25f);
    EXPECT_EQ(d.cookie, kCookie);
    EXPECT_EQ(d.haloEnabled, 1);
    EXPECT_EQ(d.bakeIndex, 4);
    EXPECT_EQ(light.GetFlare(), kFlare);
    EXPECT_EQ(d.renderMode, 1);
    EXPECT_EQ(d.cullingMask, 0x00FF00F0u);
    EXPECT_EQ(d.bakingMode, kLightBakingBakedOnly);
    EXPECT_EQ(d.areaWidth, 2.0f);
    EXPECT_EQ(d.areaHeight, 3.0f);
    EXPECT_EQ(light.GetSecondaryIntensity(), secondary);
  }

  static constexpr GlobalObjectId kCookie = 0x4321;
  static constexpr GlobalObjectId kFlare = 0x99;
};

// Offset of the halo byte's word, the one word that is not reversed by the other byte order.
constexpr size_t kHaloWordOffset = 16 + 4 + 16 + 16 + 28 + 12;

// Builds the version 7 stream word by word. The head takes 16 bytes, a reference of 12 and the
// padded enabled flag, and the whole comes to 136. Other tests patch this stream by offset, so a
// field added or moved here shifts those places too.
std::vector<uint8_t> HandBuiltStream(GlobalObjectId cookie, GlobalObjectId flare) {
  std::vector<uint8_t> bytes;
  PutReference(bytes, 0);  // owner
  PutWord(bytes, 1);       // enabled, padded
  PutWord(bytes, kLightTypeSpot);
  for (float v : {0.5f, 0.25f, 0.125f, 1.0f}) PutFloat(bytes, v);
  for (float v : {1.5f, 12.0f, 40.0f, 3.0f}) PutFloat(bytes, v);  // intensity, range, spot angle, cookie size
  for (uint32_t v : {2u, 1u, 512u}) PutWord(bytes, v);           // shadow type, resolution, custom size
  for (float v : {0.75f, 0.125f, 0.5f, 0.25f}) PutFloat(bytes, v);
  PutReference(bytes, cookie);
  // Ties the offset constant to the bytes just written: 16 for the head, 4 type, 16 colour, 16 for
  // four floats, 28 shadows and 12 cookie make 92.
  EXPECT_EQ(bytes.size(), kHaloWordOffset);
  PutWord(bytes, 1);  // halo, padded
  PutWord(bytes, 4);  // bake index
  PutReference(bytes, flare);
  PutWord(bytes, 1);             // render mode
  PutWord(bytes, 0x00FF00F0u);   // culling mask
  PutWord(bytes, kLightBakingBakedOnly);
  PutFloat(bytes, 2.0f);
  PutFloat(bytes, 3.0f);
  PutFloat(bytes, 1.0f);  // secondary intensity
  return bytes;
}

TEST_F(LightTransferTest, StoredFormIsExactAndEveryReaderGivesTheSameLight) {
  Light* light = NewLooseLight();
  FillStoredSettings(*light);
  StoredObject stored;
  stored.Store(*light, "Light");
  const std::vector<uint8_t> expected = HandBuiltStream(kCookie, kFlare);
  EXPECT_EQ(stored.Bytes(), expected);

  // The layout: version 7, the fields in order, the bake index with its own flags.
  LayoutTreeIterator root = stored.tree.Root();
  EXPECT_EQ(root.Node().version, Light::kTransferVersion);
  std::vector<std::string> names;
  uint32_t bakeIndexFlags = 0;
  int16_t maskVersion = 0;
  for (LayoutTreeIterator child = root.FirstChild(); !child.IsNull(); child = child.NextSibling()) {
    names.push_back(child.FieldName());
    if (names.back() == kLightFieldBakeIndex) bakeIndexFlags = child.Node().metaFlags;
    if (names.back() == kLightFieldCullingMask) maskVersion = child.Node().version;
  }
  const std::vector<std::string> fields = {kLightFieldType,       kLightFieldColor,      kLightFieldIntensity,
                                           kLightFieldRange,      kLightFieldSpotAngle,  kLightFieldCookieSize,
                                           kLightFieldShadows,    kLightFieldCookie,     kLightFieldHalo,
                                           kLightFieldBakeIndex,  kLightFieldFlare,      kLightFieldRenderMode,
                                           kLightFieldCullingMask, kLightFieldBakingMode, kLightFieldAreaSize,
                                           kLightSecondaryIntensityFieldName};
  // The fields of the component head come before the light's own, so only the tail of the list is
  // compared. This guard keeps the subtraction from the end iterator inside the vector.
  ASSERT_GE(names.size(), fields.size());
  EXPECT_EQ(std::vector<std::string>(names.end() - static_cast<std::ptrdiff_t>(fields.size()), names.end()), fields);
  // Both bits of the mask must be set; other flags on the field are left open.
  EXPECT_EQ(bakeIndexFlags & 0x800001u, 0x800001u);
  EXPECT_EQ(maskVersion, 2);

  std::vector<uint8_t> swapped = expected;
  for (size_t at = 0; at + 4 <= swapped.size(); at += 4) {
    // The words at 12 and 92 hold a one-byte flag followed by padding. Reversing them would move
    // the 1 into the last padding byte and the flag would read as false.
    if (at != 12 && at != kHaloWordOffset) ReverseRange(swapped, at, 4);
  }
  ReadStoredByEveryReader(
      stored, "Light", swapped, [&] { return NewLooseLight(); },
      [](const Light& read) { ExpectStoredSettings(read, 1.0f); });
}

TEST_F(LightTransferTest, ReadingAHeldRecordGivesTheLightACopy) {
  Light* light = NewLooseLight();
  FillStoredSettings(*light);
  StoredObject stored;
  stored.Store(*light, "Light");
  Light* target = NewLooseLight();
  LightRenderData* held = target->GetRenderData();
  // The second reference makes the record shared, so the reader has to copy before it writes. The
  // held record then still shows the default range, not the stored 12.
  held->AddReference();
  stored.ReadNamed(*target, "Light");
  EXPECT_NE(target->GetRenderData(), held);
  EXPECT_EQ(held->range, kLightDefaultRange);
  ExpectStoredSettings(*target, 1.0f);
  held->ReleaseReference();
}

TEST_F(LightTransferTest, RemapperVisitsTheOwnerTheCookieThenTheFlare) {
  Light* light = NewLight();
  Entity* owner = light->GetOwner();
  FillStoredSettings(*light);
  for (bool writeBack : {false, true}) {
    LightRenderData* held = light->GetRenderData();
    // Taken anew on each pass, so that the remapper meets a shared record both when it only looks
    // and when it writes.
    held->AddReference();
    const std::vector<GlobalObjectId> seen = RemapReferencesBy(*light, 100, writeBack);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], owner->GetObjectId());
    EXPECT_EQ(seen[1], kCookie);
    EXPECT_EQ(seen[2], kFlare);
    // Each id is moved by 100 in the write-back pass, so the cookie becomes 0x4321 + 100; in the
    // other pass it stays as it was.
    EXPECT_EQ(light->GetCookie(), writeBack ? kCookie + 100 : kCookie);
    // Only a remapper that writes back copies a shared record first.
    EXPECT_EQ(light->GetRenderData() != held, writeBack);
    EXPECT_EQ(held->cookie, kCookie);
    held->ReleaseReference();
    // Restores the settings for the next pass. The direct write is allowed because the extra
    // reference has just been released.
    light->GetRenderData()->cookie = kCookie;
    light->SetFlare(kFlare);
    light->SetOwner(owner);  // written back, an id that names nothing leaves the owner null
  }
}

// A light as the stored layouts of versions 2 to 6 held it.
template <int16_t kVersion>
struct OldLight {
  // The version stamped on the stored layout, which decides the upgrades the light runs when it
  // reads the data.
  static constexpr int16_t kTransferVersion = kVersion;
  StoredComponentHead head;
  int32_t type = kLightTypeSpot;
  FloatColor color{0.5f, 0.5f, 0.5f, 1.0f};
  float intensity = 0.5f;
  float range = 6.0f;
  float spotAngle = 20.0f;
  float cookieSize = 9.0f;
  LightShadowSettings shadows{1, -1, -1, 0.5f, 0.1f, 0.2f, 0.3f};
  GlobalObjectId cookie = 0;
  bool halo = false;
  // The flag and the index below stand for the same setting, and a given version writes just one
  // of them. Their values are chosen to disagree, so a test can tell which one was read: the flag
  // gives -1, the index 3.
  bool baked = true;
  int32_t bakeIndex = 3;
  GlobalObjectId flare = 0;
  int32_t renderMode = 0;
  BitMask32 mask{0x7u};
  int32_t bakingMode = kLightBakingRealtime;
  Float2 area{1.0f, 1.0f};
  float secondary = 0.25f;

  // Writes the fields in the order of the stored layout, with the version picking those that
  // differ. The alignment after each flag pads its single byte to a full word, so the next field
  // starts on a word boundary.
  template <class Archive>
  void Transfer(Archive& archive) {
    head.Transfer(archive);
    archive.Transfer(type, kLightFieldType);
    TransferValueField(color, kLightFieldColor, archive);
    archive.Transfer(intensity, kLightFieldIntensity);
    archive.Transfer(range, kLightFieldRange);
    archive.Transfer(spotAngle, kLightFieldSpotAngle);
    // Version 2 has no cookie size at all, so the reader finds no such field and has to derive
    // one.
    if (kVersion > 2) archive.Transfer(cookieSize, kLightFieldCookieSize);
    archive.Transfer(shadows, kLightFieldShadows);
    archive.TransferReference(cookie, kLightFieldCookie);
    archive.Transfer(halo, kLightFieldHalo, kFieldBool);
    archive.Align();
    // Versions up to 6 store the baked flag under its former name, and version 7 stores the index.
    if (kVersion > 6) {
      archive.Transfer(bakeIndex, kLightFieldBakeIndex);
    } else {
      archive.Transfer(baked, kLightFormerBakedFieldName, kFieldBool);
    }
    archive.Align();
    archive.TransferReference(flare, kLightFieldFlare);
    archive.Transfer(renderMode, kLightFieldRenderMode);
    TransferValueField(mask, kLightFieldCullingMask, archive);
    archive.Transfer(bakingMode, kLightFieldBakingMode);
    TransferValueField(area, kLightFieldAreaSize, archive);
    // The secondary intensity under its former name.
    archive.Transfer(secondary, kLightSecondaryIntensityFormerName);
  }
};

int LinearColorSpace() { return 1; }

// Stores the old record and reads it into the given light, which it also returns. Reading goes by
// field name because the old layouts lack or rename some fields, so their bytes do not line up
// with the current layout.
template <int16_t kVersion>
Light* ReadOld(LightTestBase&, OldLight<kVersion>& old, Light* light) {
  StoredObject stored;
  stored.Store(old, "Light");
  stored.ReadNamed(*light, "Light");
  EXPECT_FALSE(stored.failed) << "version " << kVersion;
  return light;
}

TEST_F(LightTransferTest, OlderStoresAreUpgraded) {
  {
    // Version 2: no cookie size (it follows the spot angle), the old baked flag, half intensity.
    OldLight<2> old;
    Light* light = ReadOld(*this, old, NewLooseLight());
    // The derived cookie size is twice the stored spot angle: 20 gives 40, and the 9 in the record
    // was never written.
    EXPECT_EQ(light->GetCookieSize(), 40.0f);
    EXPECT_EQ(light->GetBakeIndex(), -1);
    // The stored 0.5 is doubled on upgrade.
    EXPECT_EQ(light->GetIntensity(), 1.0f);
    EXPECT_EQ(light->GetRange(), 6.0f);
    EXPECT_EQ(light->GetRenderData()->shadows.nearPlane, 0.3f);
    EXPECT_EQ(light->GetRenderData()->cullingMask, 0x7u);
    EXPECT_EQ(light->GetSecondaryIntensity(), 0.25f);
  }
  {
    // Version 5, in linear colour space: the doubled intensity is also sRGB-encoded.
    SetColorSpaceSettingSource(&LinearColorSpace);
    OldLight<5> old;
    old.baked = false;
    old.intensity = 0.25f;
    Light* light = ReadOld(*this, old, NewLooseLight());
    // The setting is global, so it is reset right after the read to keep the later blocks out of
    // linear space.
    SetColorSpaceSettingSource(nullptr);
    EXPECT_EQ(light->GetCookieSize(), 9.0f);
    EXPECT_EQ(light->GetBakeIndex(), -2);
    // Doubling comes before encoding: 0.25 becomes 0.5, and that is encoded. The encoding is not
    // linear, so the other order would give a different value.
    EXPECT_FLOAT_EQ(light->GetIntensity(), LinearToSrgb(0.5f));
  }
  {
    // Version 6: the intensity as stored, the flag for the bake index.
    OldLight<6> old;
    Light* light = ReadOld(*this, old, NewLooseLight());
    // Version 6 is the first whose intensity is taken as it stands.
    EXPECT_EQ(light->GetIntensity(), 0.5f);
    EXPECT_EQ(light->GetBakeIndex(), -1);
  }
  {
    // Version 7 reads the bake index itself.
    OldLight<7> old;
    Light* light = ReadOld(*this, old, NewLooseLight());
    EXPECT_EQ(light->GetBakeIndex(), 3);
    EXPECT_EQ(light->GetIntensity(), 0.5f);
  }
}

TEST_F(LightTransferTest, DamagedStoresFailCleanlyAndTheCheckRepairsWhatTheyHold) {
  const std::vector<uint8_t> whole = HandBuiltStream(0, 0);
  Light* source = NewLooseLight();
  FillStoredSettings(*source);
  StoredObject stored;
  // Storing a whole light first supplies the layout that the named reader needs; the loop then
  // replaces only the bytes.
  stored.Store(*source, "Light");
  // The cuts fall before the first byte, inside the owner reference, one byte into the type,
  // inside the padding after the halo flag (94 bytes) and one byte before the end.
  for (size_t length : {size_t{0}, size_t{3}, size_t{17}, kHaloWordOffset + 2, whole.size() - 1}) {
    stored.SetBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
    Light* binary = NewLooseLight();
    stored.ReadBinary<BinaryReader>(*binary);
    EXPECT_TRUE(stored.failed) << length;
    Light* named = NewLooseLight();
    stored.ReadNamed(*named, "Light");
    EXPECT_TRUE(stored.failed) << length;
  }
  // Values no setter would store: the check after loading brings them into range.
  std::vector<uint8_t> corrupt = whole;
  // One bad number serves two fields: as a type it is clamped to the highest, and as a baking mode
  // it matches none and becomes realtime.
  const uint32_t type = 77;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::memcpy(corrupt.data() + 16, &type, 4);
  std::memcpy(corrupt.data() + 16 + 4 + 16 + 4, &nan, 4);        // range
  std::memcpy(corrupt.data() + 16 + 4 + 16 + 8, &nan, 4);        // spot angle
  // Counted from the end: the baking mode is followed by two area floats and the secondary
  // intensity, which puts it 16 bytes back, at 120 of 136.
  std::memcpy(corrupt.data() + whole.size() - 16, &type, 4);     // baking mode
  stored.SetBytes(corrupt);
  Light* light = NewLooseLight();
  stored.ReadBinary<BinaryReader>(*light);
  // The reader judges the length of the data and not its values, so this read succeeds and the
  // repair is left to the check.
  EXPECT_FALSE(stored.failed);
  light->CheckConsistency();
  const LightRenderData& d = *light->GetRenderData();
  EXPECT_EQ(d.type, kLightTypeArea);
  // NaN compares false with everything, so a plain test for a value below zero would let it
  // through; the check has to turn it into 0.
  EXPECT_EQ(d.range, 0.0f);
  // Both comparisons are false for NaN, so the pair also proves that the spot angle is a number
  // again.
  EXPECT_GE(d.spotAngle, kLightMinSpotAngle);
  EXPECT_LE(d.spotAngle, kLightMaxSpotAngle);
  EXPECT_EQ(d.bakingMode, kLightBakingRealtime);
}

}  // namespace
