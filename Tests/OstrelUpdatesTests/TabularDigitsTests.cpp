// Digits in cells of one width: texts that differ only in their digits take the same room and put
// everything after the digits in the same place, even in a font whose digits differ in width.
#include <gtest/gtest.h>

#include "OstrelUpdates/TabularDigits.h"

namespace ostrel::updates {

void PrintTo(const TextRun& run, std::ostream* out) {
    *out << '"' << run.text.toStdString() << "\" at " << run.x << " width " << run.width << (run.digit ? " digit" : "");
}

namespace {

// A font with proportional figures: "1" is narrow, "4" wide, every other character 6 wide.
qreal proportional(const QString& text) {
    qreal width = 0;
    for (QChar c : text) width += c == u'1' ? 3 : c == u'4' ? 8 : 6;
    return width;
}

TEST(TabularDigits, EachDigitTakesTheWidestDigitsCellCentredAndOtherTextKeepsItsWidth) {
    EXPECT_EQ(tabularRuns("Version 1.14", proportional), (std::vector<TextRun>{{"Version ", 0, 48, false},
                                                                               {"1", 48, 8, true},
                                                                               {".", 56, 6, false},
                                                                               {"1", 62, 8, true},
                                                                               {"4", 70, 8, true}}));
    EXPECT_TRUE(tabularRuns("", proportional).empty());
}

TEST(TabularDigits, ANumberThatChangesMovesNothingAfterIt) {
    const auto end = [](const QString& text) {
        const auto runs = tabularRuns(text, proportional);
        return std::pair{runs.back().x, runs.back().width};
    };
    EXPECT_EQ(end("Downloading 11%"), end("Downloading 44%"));
    EXPECT_EQ(end("Version 1.1 (11)"), end("Version 4.4 (40)"));
    // Measured as the font would, the first pair differs.
    EXPECT_NE(proportional("Downloading 11%"), proportional("Downloading 44%"));
}

}  // namespace
}  // namespace ostrel::updates
