// The monitor's view of a monitor directory: which files are calls' sockets,
// in the order a sysop counts nodes.
#include "monitor/monitor_client.h"

#include <gtest/gtest.h>

#include "tests/support/fixture_dir.h"
#include "tests/support/raw_monitor.h"

namespace varnix {

// Builds a directory of sockets and near misses, then checks which paths come back and in which
// order, along with the error text for a directory that cannot be read.
TEST(MonitorSocketsIn, TakesTheSocketsNamedSockInNodeOrder) {
    FixtureDir dir;
    for (const char* name : {"node10.sock", "node2.sock", "node1.sock", "pid5.sock", "port3.sock", "node4"})
        ASSERT_TRUE(MakeStaleSocket(dir / name));
    // The right name is not enough: this plain file must be left out, as must node4, a socket
    // whose name lacks the ending.
    dir.Write("node3.sock", "a file, not a socket");
    // Starts non-empty, so the later check proves that a successful scan clears it.
    std::string failure = "stale";
    std::vector<std::string> expected;
    // Numbers compare as numbers: byte order would put node10 before node2.
    for (const char* name : {"node1.sock", "node2.sock", "node10.sock", "pid5.sock", "port3.sock"})
        expected.push_back(dir / name);
    EXPECT_EQ(MonitorSocketsIn(dir.Path, failure), expected);
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(MonitorSocketsIn(dir / "missing", failure).empty());
    EXPECT_EQ(failure, dir / "missing" + ": No such file or directory");
}

TEST(MonitorConnection, ASocketNobodyListensOnIsTheCallHavingEnded) {
    FixtureDir dir;
    ASSERT_TRUE(MakeStaleSocket(dir / "node1.sock"));
    MonitorConnection connection;
    EXPECT_EQ(OpenMonitorConnection(connection, dir / "node1.sock"),
              "nobody listens on " + dir / "node1.sock" + " (the call has ended)");
    // A refused open leaves no descriptor behind.
    EXPECT_EQ(connection.Fd, -1);
}

}  // namespace varnix
