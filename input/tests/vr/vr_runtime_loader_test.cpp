// The signature-checked runtime loader over the test runtime and a signing chain the openssl tool
// makes for the run: a signed runtime binds once, a missing optional entry is no matter, a missing
// required one is one warning, and every signature that is not the publisher's (wrong chain length,
// two signers, a self-signed certificate, a changed byte, a revoked signer, no or a broken
// signature) is one error with the runtime never loaded.
#include "input/vr/vr_runtime_loader.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "app/plugins/native_plugin_loader.h"
#include "foundation/reporting/report.h"
#include "foundation/tests/report_capture.h"

namespace {

std::string gRoot;

int32_t LoadCount() {
  const char* text = getenv("VR_TEST_RUNTIME_LOADS");
  return text != nullptr ? atoi(text) : 0;
}

bool RunShell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

void Copy(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
}

class DataFolder : public NativePluginServices {
 public:
  CoreString GetDataFolder() override { return CoreString((gRoot + "/data").c_str()); }
};

ExpectedSignerChain PublisherChain() {
  ExpectedSignerChain chain;
  chain.certificates[0] = {"Test Runtime Signing CA", "Test Runtime Publisher"};
  chain.certificates[1] = {"Test Runtime Root", "Test Runtime Signing CA"};
  chain.certificates[2] = {"Test Runtime Root", "Test Runtime Root"};
  return chain;
}

class VrRuntimeLoaderTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/vr_runtime_loader_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    gRoot = pattern;
    ASSERT_TRUE(RunShell("sh " VR_SIGNING_CHAIN_SCRIPT " " + gRoot + "/chain"));
    ASSERT_TRUE(RunShell("mkdir -p " + gRoot + "/data/Plug"));
  }
  static void TearDownTestSuite() { RunShell("rm -rf " + gRoot); }
  void SetUp() override {
    SetNativePluginServices(&services_);
    VrRuntimeTrust trust;
    trust.anchors.anchorFile = Chain("anchors.pem");
    trust.chains.push_back(PublisherChain());
    SetVrRuntimeTrust(trust);
    std::memset(static_cast<void*>(&table_), 0, sizeof(table_));
  }
  void TearDown() override {
    UnbindRuntime(table_);
    SetVrRuntimeTrust(VrRuntimeTrust());
    SetNativePluginServices(nullptr);
  }
  static std::string Chain(const char* file) { return gRoot + "/chain/" + file; }
  // Puts the runtime into the plug-in folder under a name of the test's own; the path.
  std::string Install(const char* source, const std::string& name) {
    const std::string path = gRoot + "/data/Plug/" + name + ".so";
    Copy(source, path);
    return path;
  }
  // Signs the file with the signers (publisher, other, direct, self) and the certificates carried.
  static bool Sign(const std::string& path, const std::string& signers, const char* carried = "intermediate.pem") {
    std::string command = "openssl cms -sign -binary -outform DER -in " + path + " -out " + path + ".sig";
    size_t start = 0;
    while (start < signers.size()) {
      const size_t end = signers.find(' ', start) == std::string::npos ? signers.size() : signers.find(' ', start);
      const std::string signer = signers.substr(start, end - start);
      command += " -signer " + Chain((signer + ".pem").c_str()) + " -inkey " + Chain((signer + ".key").c_str());
      start = end + 1;
    }
    if (carried != nullptr) command += std::string(" -certfile ") + Chain(carried);
    return RunShell(command);
  }
  static size_t CountWithFlags(const ReportCapture& reports, uint32_t flags) {
    size_t count = 0;
    for (const CapturedReport& report : reports.reports) count += report.flags == flags ? 1 : 0;
    return count;
  }

  DataFolder services_;
  VrRuntimeApi table_;
};

TEST_F(VrRuntimeLoaderTest, ASignedRuntimeBindsEveryEntryAndASecondBindTouchesNothing) {
  const std::string path = Install(VR_TEST_RUNTIME_FULL, "bind_once");
  ASSERT_TRUE(Sign(path, "publisher"));
  ReportCapture reports;
  const int32_t loads = LoadCount();
  ASSERT_TRUE(BindRuntime(table_, "bind_once"));
  EXPECT_EQ(reports.Count(), 0u) << reports.Last();
  EXPECT_EQ(LoadCount(), loads + 1);
  EXPECT_TRUE(table_.bound);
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
  EXPECT_EQ(LoadCount(), loads + 1);
}

TEST_F(VrRuntimeLoaderTest, OnlyTheOptionalEntryMayBeMissing) {
  const std::string optional = Install(VR_TEST_RUNTIME_WITHOUT_OPTIONAL, "no_overlay");
  ASSERT_TRUE(Sign(optional, "publisher"));
  ReportCapture reports;
  ASSERT_TRUE(BindRuntime(table_, "no_overlay"));
  EXPECT_EQ(table_.vrrt_set_overlay, nullptr);
  EXPECT_EQ(reports.Count(), 0u);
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
    if (c.signatureFile) ASSERT_TRUE(Sign(path, c.signers, c.carried));
    if (c.changeAByte) {
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(100);
      file.put('\x5a');
    }
    VrRuntimeTrust trust = GetVrRuntimeTrust();
    trust.anchors.revocationListFile = c.revocationList ? Chain("revoked.crl") : "";
    SetVrRuntimeTrust(trust);
    ReportCapture reports;
    const int32_t loads = LoadCount();
    EXPECT_FALSE(BindRuntime(table_, c.name));
    EXPECT_EQ(LoadCount(), loads);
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
  trust.chains[0].certificates[0].subject = "Other Publisher";
  SetVrRuntimeTrust(trust);
  EXPECT_TRUE(BindRuntime(table_, "other_signed"));
}

TEST(VrSignerChain, TheCodesOfTheChainCheck) {
  const ExpectedSignerChain expected = PublisherChain();
  auto certificate = [](const char* issuer, const char* subject, bool self, bool trusted) {
    return SignatureCertificate{subject, issuer, self, trusted};
  };
  const std::vector<SignatureCertificate> good = {
      certificate("Test Runtime Signing CA", "Test Runtime Publisher", false, false),
      certificate("Test Runtime Root", "Test Runtime Signing CA", false, false),
      certificate("Test Runtime Root", "Test Runtime Root", true, true)};
  EXPECT_EQ(VerifySignerChain(expected, &good), 0);
  EXPECT_EQ(VerifySignerChain(expected, nullptr), -1);
  const std::vector<SignatureCertificate> shortChain(good.begin() + 1, good.end());
  EXPECT_EQ(VerifySignerChain(expected, &shortChain), -1);
  std::vector<SignatureCertificate> untrusted = good;
  untrusted[2].trustedRoot = false;
  EXPECT_EQ(VerifySignerChain(expected, &untrusted), -2);
  std::vector<SignatureCertificate> renamed = good;
  renamed[1].issuer = "Test Runtime Rot";
  EXPECT_EQ(VerifySignerChain(expected, &renamed), -3);
}

TEST(VrSignatureCheck, NoAnchorsConfiguredRefusesEverything) {
  SetVrRuntimeTrust(VrRuntimeTrust());
  std::string failure;
  const uint8_t bytes[4] = {1, 2, 3, 4};
  EXPECT_FALSE(VerifyRuntimeSignature(bytes, sizeof bytes, bytes, sizeof bytes, &failure));
  EXPECT_FALSE(failure.empty());
}

}  // namespace
