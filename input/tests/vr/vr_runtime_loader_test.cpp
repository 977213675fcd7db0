// The signature-checked runtime loader over the test runtime and a signing chain the openssl tool
// makes for the run: a signed runtime binds once, a missing optional entry is no matter, a missing
// required one is one warning, and every signature that is not the publisher's (wrong chain length,
// two signers, a self-signed certificate, a changed byte, a revoked signer, no or a broken
// signature) is one error with the runtime never loaded.
#include "input/vr/vr_runtime_loader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "foundation/reporting/report.h"
#include "foundation/tests/report_capture.h"
#include "input/tests/vr/vr_signed_runtime_folder.h"

namespace {

// The signing chain is made once for the suite and removed after it, while folder_ is built anew
// for each test. Its constructor sets the default trust again, so a test that changes the trust
// leaves nothing behind for the next one.
class VrRuntimeLoaderTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(SignedRuntimeFolder::MakeChain()); }
  static void TearDownTestSuite() { SignedRuntimeFolder::RemoveAll(); }
  // The null and false checks after a refused bind, and the unbind in TearDown, all start from
  // this zeroed table.
  void SetUp() override { std::memset(static_cast<void*>(&table_), 0, sizeof(table_)); }
  // Also runs after a refused bind, so UnbindRuntime has to accept a table that holds no runtime.
  void TearDown() override { UnbindRuntime(table_); }
  static std::string Chain(const char* file) { return SignedRuntimeFolder::Chain(file); }
  std::string Install(const char* source, const std::string& name) { return folder_.Install(source, name); }
  static bool Sign(const std::string& path, const std::string& signers, const char* carried = "intermediate.pem") {
    return SignedRuntimeFolder::Sign(path, signers, carried);
  }
  // Flags are compared whole, not as a mask: a report that carries a further bit is not counted.
  static size_t CountWithFlags(const ReportCapture& reports, uint32_t flags) {
    size_t count = 0;
    for (const CapturedReport& report : reports.reports) count += report.flags == flags ? 1 : 0;
    return count;
  }

  SignedRuntimeFolder folder_;
  VrRuntimeApi table_;
};

TEST_F(VrRuntimeLoaderTest, ASignedRuntimeBindsEveryEntryAndASecondBindTouchesNothing) {
  const std::string path = Install(VR_TEST_RUNTIME_FULL, "bind_once");
  ASSERT_TRUE(Sign(path, "publisher"));
  ReportCapture reports;
  // The count belongs to the process and goes on from test to test, so only the difference from
  // this value says what the bind below did.
  const int32_t loads = TestRuntimeLoadCount();
  ASSERT_TRUE(BindRuntime(table_, "bind_once"));
  EXPECT_EQ(reports.Count(), 0u) << reports.Last();
  EXPECT_EQ(TestRuntimeLoadCount(), loads + 1);
  EXPECT_TRUE(table_.bound);
  // The table is read as an array of pointers. This holds only while the entries lie at its start,
  // one pointer each and in the order of GetVrRuntimeEntryName; a field put before or between them
  // would make the loop look at the wrong slots.
  for (int32_t position = 0; position < kVrRuntimeEntryCount; ++position) {
    EXPECT_NE(reinterpret_cast<void**>(&table_)[position], nullptr) << GetVrRuntimeEntryName(position);
  }
  EXPECT_EQ(table_.vrrt_initialize(), 1);
  EXPECT_EQ(table_.vrrt_is_initialized(), 1);
  // Nothing is opened, checked or resolved again: the files may even be gone.
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(unlink((path + ".sig").c_str()), 0);
  EXPECT_TRUE(BindRuntime(table_, "bind_once"));
  EXPECT_EQ(reports.Count(), 0u);
  EXPECT_EQ(TestRuntimeLoadCount(), loads + 1);
}

TEST_F(VrRuntimeLoaderTest, OnlyTheOptionalEntryMayBeMissing) {
  const std::string optional = Install(VR_TEST_RUNTIME_WITHOUT_OPTIONAL, "no_overlay");
  ASSERT_TRUE(Sign(optional, "publisher"));
  ReportCapture reports;
  ASSERT_TRUE(BindRuntime(table_, "no_overlay"));
  EXPECT_EQ(table_.vrrt_set_overlay, nullptr);
  EXPECT_EQ(reports.Count(), 0u);
  // The second half uses the same table, and a bound table makes BindRuntime return at once, so
  // without this the runtime below would not be tried.
  UnbindRuntime(table_);

  const std::string required = Install(VR_TEST_RUNTIME_WITHOUT_REQUIRED, "no_entry_57");
  ASSERT_TRUE(Sign(required, "publisher"));
  EXPECT_FALSE(BindRuntime(table_, "no_entry_57"));
  EXPECT_FALSE(table_.bound);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.reports[0].flags, kReportWarning);
  EXPECT_NE(reports.reports[0].text.find("vrrt_entry_57"), std::string::npos) << reports.reports[0].text;
  // Another try checks and loads again, and fails the same way.
  EXPECT_FALSE(BindRuntime(table_, "no_entry_57"));
  EXPECT_EQ(reports.Count(), 2u);
}

TEST_F(VrRuntimeLoaderTest, EverySignatureThatIsNotThePublishersIsOneErrorAndNothingLoads) {
  struct Case {
    const char* name;
    const char* signers;
    const char* carried;
    bool changeAByte;
    bool revocationList;
    bool signatureFile;
  };
  // "revoked" is signed just like a runtime that binds and differs only by the revocation list.
  // "two_signers" names two signers in one string, which Sign splits at the space.
  const Case cases[] = {
      {"two_certificates", "direct", nullptr, false, false, true},
      {"two_signers", "publisher other", "intermediate.pem", false, false, true},
      {"self_signed", "self", nullptr, false, false, true},
      {"changed_byte", "publisher", "intermediate.pem", true, false, true},
      {"revoked", "publisher", "intermediate.pem", false, true, true},
      {"other_publisher", "other", "intermediate.pem", false, false, true},
      {"unsigned", "", nullptr, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Install(VR_TEST_RUNTIME_FULL, c.name);
    if (c.signatureFile) { ASSERT_TRUE(Sign(path, c.signers, c.carried)); }
    if (c.changeAByte) {
      // The byte is changed after signing and in place: opening for both reading and writing keeps
      // the file's length, so the signature meets the same file with another byte at offset 100.
      // The stream closes at the end of this block, which writes the byte out before the bind
      // reads the file.
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(100);
      file.put('\x5a');
    }
    VrRuntimeTrust trust = GetVrRuntimeTrust();
    // The trust is global, so the list is emptied for the other rows: "other_publisher" comes
    // right after "revoked" and must be refused without its help.
    trust.anchors.revocationListFile = c.revocationList ? Chain("revoked.crl") : "";
    SetVrRuntimeTrust(trust);
    ReportCapture reports;
    const int32_t loads = TestRuntimeLoadCount();
    EXPECT_FALSE(BindRuntime(table_, c.name));
    // An unchanged count shows that the refusal comes before the library is opened, not after its
    // load code has run.
    EXPECT_EQ(TestRuntimeLoadCount(), loads);
    EXPECT_FALSE(table_.bound);
    EXPECT_EQ(table_.vrrt_initialize, nullptr);
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_EQ(CountWithFlags(reports, kReportError), 1u);
    EXPECT_NE(reports.Last().find("signature check"), std::string::npos) << reports.Last();
  }
}

TEST_F(VrRuntimeLoaderTest, ARevocationListThatDoesNotNameTheSignerLetsItBind) {
  const std::string path = Install(VR_TEST_RUNTIME_FULL, "other_signed");
  ASSERT_TRUE(Sign(path, "other"));
  VrRuntimeTrust trust = GetVrRuntimeTrust();
  trust.anchors.revocationListFile = Chain("revoked.crl");
  // Only the signer's own subject is changed; the anchors and the two authority entries stay the
  // publisher's. The chain check then accepts "other", and the revocation list is left as the one
  // thing that could refuse it.
  trust.chains[0].certificates[0].subject = "Other Publisher";
  SetVrRuntimeTrust(trust);
  EXPECT_TRUE(BindRuntime(table_, "other_signed"));
}

TEST(VrSignerChain, TheCodesOfTheChainCheck) {
  const ExpectedSignerChain expected = SignedRuntimeFolder::PublisherChain();
  // Takes the issuer first, like the entries of the expected chain, while SignatureCertificate is
  // filled subject first.
  auto certificate = [](const char* issuer, const char* subject, bool self, bool trusted) {
    return SignatureCertificate{subject, issuer, self, trusted};
  };
  // Ordered from signer to root, with the issuer of one certificate being the subject of the next;
  // the root issues itself.
  const std::vector<SignatureCertificate> good = {
      certificate("Test Runtime Signing CA", "Test Runtime Publisher", false, false),
      certificate("Test Runtime Root", "Test Runtime Signing CA", false, false),
      certificate("Test Runtime Root", "Test Runtime Root", true, true)};
  EXPECT_EQ(VerifySignerChain(expected, &good), 0);
  EXPECT_EQ(VerifySignerChain(expected, nullptr), -1);
  // Two certificates instead of three give the same code as no chain at all.
  const std::vector<SignatureCertificate> shortChain(good.begin() + 1, good.end());
  EXPECT_EQ(VerifySignerChain(expected, &shortChain), -1);
  std::vector<SignatureCertificate> untrusted = good;
  untrusted[2].trustedRoot = false;
  EXPECT_EQ(VerifySignerChain(expected, &untrusted), -2);
  std::vector<SignatureCertificate> renamed = good;
  // One letter less in the middle issuer is enough for -3, so names that are merely similar do not
  // pass.
  renamed[1].issuer = "Test Runtime Rot";
  EXPECT_EQ(VerifySignerChain(expected, &renamed), -3);
}

TEST(VrSignatureCheck, NoAnchorsConfiguredRefusesEverything) {
  // A default trust names no anchor file. It is also what the folder's destructor leaves, so this
  // test changes nothing for others.
  SetVrRuntimeTrust(VrRuntimeTrust());
  std::string failure;
  const uint8_t bytes[4] = {1, 2, 3, 4};
  EXPECT_FALSE(VerifyRuntimeSignature(bytes, sizeof bytes, bytes, sizeof bytes, &failure));
  EXPECT_FALSE(failure.empty());
}

}  // namespace
