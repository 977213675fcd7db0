// The cluster's address parsing and the hosts made from it.
#include "network/cluster/cluster_hosts.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/tests/report_capture.h"
#include "network/transport/transport_service.h"

namespace {

TEST(ClusterAddress, HostAndPortAreTakenAfterTheLastSlashAndSplitAtTheLastColon) {
  struct Case {
    const char* address;
    const char* host;
    uint16_t port;
  };
  const Case cases[] = {
      {"*:0", "*", 0},
      {"udp://10.0.0.1:7000", "10.0.0.1", 7000},
      {"a/b/127.0.0.1:*", "127.0.0.1", 0},
      {"255.255.255.255:65535", "255.255.255.255", 65535},
  };
  for (const Case& c : cases) {
    ReportCapture capture;
    // Sixteen bytes hold the longest dotted address, 15 characters, with its terminator.
    char host[16];
    // The port starts at 1, which no row expects, so the rows that expect 0 pass only if the
    // parser writes it.
    uint16_t port = 1;
    EXPECT_TRUE(ParseHostPort(c.address, host, &port)) << c.address;
    EXPECT_STREQ(host, c.host);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(capture.Count(), 0u) << capture.Last();
  }
}

TEST(ClusterAddress, BadAddressesAreReportedAndRefused) {
  for (const char* address : {"localhost:7000", "1234567890.12345:1", "10.0.0.1", "10.0.0.1:70x0", ":7000",
                              "10.0.0.1:", "10.0.0.1:70000", "udp://10.0.0.1:7000/", "10:0:0:1:x"}) {
    ReportCapture capture;
    char host[16];
    uint16_t port = 0;
    EXPECT_FALSE(ParseHostPort(address, host, &port)) << address;
    // Asserted, not just expected, because the next line reads the last report and needs one to
    // exist.
    ASSERT_EQ(capture.Count(), 1u) << address;
    EXPECT_NE(capture.Last().find("Cluster"), std::string::npos);
  }
  // Fifteen characters is the longest host.
  char host[16];
  uint16_t port = 0;
  EXPECT_TRUE(ParseHostPort("123456789.12345:1", host, &port));
  EXPECT_STREQ(host, "123456789.12345");
}

TEST(ClusterHosts, AMasterListensOnEveryAddressAndAnUnparsedAddressGivesNoHost) {
  {
    // Port 0 leaves the choice to the system, so the test can only ask for a port that is not 0.
    // The inner scope ends the master before the capture below starts counting.
    ClusterMasterHost master("*:0", 2, 3500, 3000);
    EXPECT_GE(master.HostId(), 0);
    EXPECT_TRUE(master.WaitUntilLive());
    EXPECT_NE(GetHostPort(master.Service()->HostOf(master.HostId())), 0);
  }
  ReportCapture capture;
  ClusterSlaveHost slave("127.0.0.1:1", "local:0", 3500, 3000);
  EXPECT_EQ(slave.HostId(), -1);
  EXPECT_FALSE(slave.WaitUntilLive());
  EXPECT_EQ(capture.Count(), 2u);  // the address, then the host
  EXPECT_STREQ(slave.masterAddress, "127.0.0.1:1");
}

}  // namespace
