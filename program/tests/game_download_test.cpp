// The download sample: the data folder's script fetches the address given on the command line from a
// local server, waits for the request in a coroutine and logs the status and the body's size.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "network/tests/web/local_web_server.h"
#include "program/tests/managed_game_child.h"

namespace {

// What the server's /hello answers, after 0.3 s (so a resume on the next frame would find nothing).
constexpr const char* kHelloBody = "hello from the local server to the download sample\n";

}  // namespace

TEST(GameDownload, TheSampleScriptDownloadsTheGivenAddressAndLogsItsStatusAndSize) {
  LocalWebServer server;
  ASSERT_TRUE(server.Start());
  const std::string folder = MakeGameFolder("game-download", 2, "--download-sample");
  ASSERT_TRUE(AddManagedRuntime(folder));
  Child child = SpawnWithManagedRuntime({folder + "/game", "-batchmode", "-sample-url", server.Url("/hello")});
  std::string output;
  const bool logged = ReadUntil(child.output, "SampleDownload: ", output) && ReadUntil(child.output, " bytes", output);
  kill(child.pid, SIGTERM);
  output += ReadAll(child.output);
  close(child.output);
  int status = 0;
  ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
  ASSERT_TRUE(logged) << output;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  const std::string expected = "SampleDownload: 200 " + std::to_string(std::strlen(kHelloBody)) + " bytes";
  EXPECT_NE(output.find(expected), std::string::npos) << output;
  EXPECT_NE(output.find("web requests: module stopped, 0 aborted, 0 in flight"), std::string::npos) << output;
  std::system(("rm -rf '" + folder + "'").c_str());
}
