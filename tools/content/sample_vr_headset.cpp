/*
 * Prepares a signed plug-in library for a test run by driving outside programs. It makes the
 * signing chain, copies the library into the plug-in folder, signs that copy and writes the
 * expected signer texts. Each step needs the files of those before it, and the first failure stops
 * the run, leaving what was already written in place.
 */
#include "tools/content/sample_vr_headset.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/plugins/native_plugin_loader.h"
#include "input/vr/signature_checked_vr_backend.h"

extern char** environ;

// The header's extern declarations give these constants external linkage; without them a const at
// this scope would be private to its source file.
const char kVrTrustAnchorsFile[] = "anchors.pem";
const char kVrTrustSignersFile[] = "signers.txt";

namespace {

// The chain the signing script makes, issuer and subject of each certificate from the signer up.
constexpr char kSignerTexts[] =
    "Test Runtime Signing CA|Test Runtime Publisher\n"
    "Test Runtime Root|Test Runtime Signing CA\n"
    "Test Runtime Root|Test Runtime Root\n";

// The program with its arguments as they stand (no shell reads them); true when it exited with 0.
bool Run(const std::vector<std::string>& arguments) {
  // The pointers borrow the strings' own storage, so arguments must outlive the spawn call; the
  // list has to end in a null pointer.
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output and errors of the child are discarded, so its exit status is the only sign of what
  // happened.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  // A child ended by a signal has no exit code and counts as a failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Always returns false, so a caller can report and leave in one statement.
bool Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "make_scene: %s: %s\n", what, detail.c_str());
  return false;
}

}  // namespace

bool InstallSignedVrHeadset(const std::string& dataFolder, const std::string& runtimeLibrary,
                            const std::string& trustFolder) {
  std::error_code error;
  std::filesystem::create_directories(trustFolder, error);
  if (error) return Fail("the trust folder could not be made", trustFolder);
  if (!Run({"sh", VR_SIGNING_CHAIN_SCRIPT, trustFolder})) return Fail("the signing chain could not be made", trustFolder);
  const std::string plug = dataFolder + "/" + kPluginFolderName;
  std::filesystem::create_directories(plug, error);
  if (error) return Fail("the plug-in folder could not be made", plug);
  const std::string library = plug + "/" + kSignatureCheckedRuntimeLibrary + ".so";
  std::filesystem::copy_file(runtimeLibrary, library, std::filesystem::copy_options::overwrite_existing, error);
  if (error) return Fail("the headset runtime could not be copied", runtimeLibrary);
  const std::string chain = trustFolder + "/";
  // Signs the copy in place, after copying, because the signature covers its exact bytes; -binary
  // keeps them from being treated as text. The signature goes to a separate .sig file, and the
  // intermediate certificate travels in it to link the publisher to the root.
  if (!Run({"openssl", "cms", "-sign", "-binary", "-outform", "DER", "-in", library, "-signer", chain + "publisher.pem",
            "-inkey", chain + "publisher.key", "-certfile", chain + "intermediate.pem", "-out", library + ".sig"})) {
    return Fail("the headset runtime could not be signed", library);
  }
  std::ofstream signers(chain + kVrTrustSignersFile, std::ios::binary | std::ios::trunc);
  signers << kSignerTexts;
  // Closing before the check flushes the buffer, so a late write error also shows in the stream's
  // state.
  signers.close();
  if (!signers) return Fail("the signer texts could not be written", chain + kVrTrustSignersFile);
  return true;
}
