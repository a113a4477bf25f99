// Relative dates as the status line shows them after " · checked ".
#include "OstrelUpdates/RelativeDate.h"

#include <gtest/gtest.h>

namespace ostrel::updates {
namespace {

TEST(RelativeDate, NamesTheLargestUnitTheDistanceFills) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
    struct Case {
        qint64 offset;  // seconds from now
        const char* text;
    };
    const Case cases[] = {
        {0, "now"},
        {-45, "45 seconds ago"},
        {-5 * 60 - 10, "5 minutes ago"},
        {-3600, "1 hour ago"},
        {-86'400, "yesterday"},
        {-3 * 86'400, "3 days ago"},
        {-8 * 86'400, "last week"},
        {-400 * 86'400, "last year"},
        {2 * 3600, "in 2 hours"},
        {86'400, "tomorrow"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(relativeDateText(now.addSecs(c.offset), now), QString::fromLatin1(c.text)) << c.offset;
    }
}

}  // namespace
}  // namespace ostrel::updates
