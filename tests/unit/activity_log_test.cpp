// The activity log's lines: the RFC 3339 stamp with its offset, the node,
// the event in words with control bytes made harmless, and a log that cannot
// be written.
#include "moderation/activity_log.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <gtest/gtest.h>

#include "tests/support/current_dir_fixture.h"

namespace varnix {

namespace {

class ActivityLogTest : public CurrentDirTest {};

/// Runs body with TZ set to zone, then puts the old zone back.
template <typename Body>
void InZone(const char* zone, Body body) {
    const char* old = getenv("TZ");
    std::string saved = old ? old : "";
    setenv("TZ", zone, 1);
    tzset();
    body();
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

constexpr time_t SomeWinterAfternoon = 1797951845;  // 2026-12-22T15:04:05Z

}  // namespace

TEST(ActivityLine, StampsLocalTimeWithItsOffset) {
    struct Case {
        const char* Zone;
        const char* Stamp;
    } cases[] = {
        {"UTC0", "2026-12-22T15:04:05+00:00"},
        {"CET-1", "2026-12-22T16:04:05+01:00"},
        {"NST+3:30", "2026-12-22T11:34:05-03:30"},
    };
    for (const Case& c : cases)
        InZone(c.Zone, [&] { EXPECT_EQ(Rfc3339Stamp(SomeWinterAfternoon), c.Stamp) << c.Zone; });
}

TEST(ActivityLine, NamesTheNodeWhenThereIsOneAndDisarmsControlBytes) {
    InZone("UTC0", [] {
        EXPECT_EQ(ActivityLine(SomeWinterAfternoon, "3", "caller John Smith admitted by the deny list"),
                  "2026-12-22T15:04:05+00:00 node 3 caller John Smith admitted by the deny list");
        EXPECT_EQ(ActivityLine(SomeWinterAfternoon, "", "call ended: carrier lost"),
                  "2026-12-22T15:04:05+00:00 call ended: carrier lost");
        EXPECT_EQ(ActivityLine(SomeWinterAfternoon, "", "caller Bob\x1b[2J\r\nX\x7f refused"),
                  "2026-12-22T15:04:05+00:00 caller Bob?[2J??X? refused");
    });
}

TEST_F(ActivityLogTest, AppendsOneLineAnEventAndPassesOverALogThatCannotBeWritten) {
    LogActivity("first");
    LogActivity("second");
    std::string log = Read("Varnix.LOG");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
    EXPECT_NE(log.find(" first\r\n"), std::string::npos);
    EXPECT_NE(log.find(" second\r\n"), std::string::npos);

    Clear();
    ASSERT_EQ(mkdir("Varnix.LOG", 0700), 0);
    EXPECT_NO_THROW(LogActivity("lost"));
    Clear();
    ASSERT_EQ(mkfifo("Varnix.LOG", 0600), 0);
    EXPECT_NO_THROW(LogActivity("lost"));  // and never waits for a reader
}

}  // namespace varnix
