#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

#include "DesignTesting.h"
#include "FernLatchMenu/DesignSystem/FileThumbnail.h"
#include "FernLatchMenu/DesignSystem/ThumbnailCache.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::menu {
namespace {

using fernlatch::testing::waitUntil;

class Thumbnails : public ::testing::Test {
protected:
    QString png(const QString& name, QSize size = {400, 300}) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(0x35, 0xB8, 0xB0));
        const QString path = folder_.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
        return path;
    }

    QString text(const QString& name) {
        const QString path = folder_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Just some words, not a picture.\n");
        return path;
    }

    // A thumbnail of `path` from `cache`, waiting for the worker when there is one.
    std::optional<QImage> ask(ThumbnailCache& cache, const QString& path, qreal size = 36) {
        std::optional<QImage> answer;
        QObject context;
        cache.thumbnail(path, size, &context, [&](const QImage& image) { answer = image; });
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); })) << path.toStdString();
        return answer;
    }

    static int pixels(qreal size) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return static_cast<int>(std::ceil(size * (screen != nullptr ? screen->devicePixelRatio() : 2.0)));
    }

    QTemporaryDir folder_;
    ThumbnailCache cache_;
};

TEST_F(Thumbnails, APictureGetsOneScaledToFitAndATextFileNone) {
    const QString picture = png("holiday.png");
    const auto thumbnail = ask(cache_, picture);
    ASSERT_TRUE(thumbnail && !thumbnail->isNull());
    EXPECT_EQ(thumbnail->size(), QSize(pixels(36), pixels(36) * 3 / 4));
    EXPECT_TRUE(cache_.contains(ThumbnailCache::key(picture, ThumbnailCache::modifiedSeconds(picture), 36)));

    const auto none = ask(cache_, text("notes.txt"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isNull());
    EXPECT_EQ(cache_.count(), 1);
}

TEST_F(Thumbnails, TheTypeIsSniffedFromTheBytesNotTheName) {
    QFile::rename(png("photo.png"), folder_.filePath("photo.txt"));
    EXPECT_FALSE(ask(cache_, folder_.filePath("photo.txt"))->isNull());
    EXPECT_TRUE(ask(cache_, text("fake.png"))->isNull());

    const QString drawing = folder_.filePath("drawing.svg");
    QFile svg(drawing);
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    svg.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40"><rect width="40" height="40"/></svg>)");
    svg.close();
    EXPECT_TRUE(ask(cache_, drawing)->isNull());
}

TEST_F(Thumbnails, AnImageTooLargeToDecodeWithinTheLimitGetsNone) {
    // 1000 × 1000 pixels of 32 bits take about 4 MB whole. A JPEG is decoded at the thumbnail's size, so
    // only it passes a limit of 3 MB; with 5 MB the others pass too.
    QImage image(1000, 1000, QImage::Format_RGB32);
    image.fill(QColor(0x35, 0xB8, 0xB0));
    for (const char* format : {"png", "bmp", "jpeg"}) {
        const QString path = folder_.filePath(QString("large.") + format);
        ASSERT_TRUE(image.save(path, format)) << format;
        EXPECT_EQ(ThumbnailCache::decode(path, {36, 36}, 3).isNull(), format != std::string("jpeg")) << format;
        EXPECT_EQ(ThumbnailCache::decode(path, {36, 36}, 5).size(), QSize(36, 36)) << format;
    }
}

TEST_F(Thumbnails, KeysNameThePathTheModificationTimeAndTheSize) {
    EXPECT_EQ(ThumbnailCache::key("/gone/a.png", 0, 36), "/gone/a.png#0.0#36.0");
    EXPECT_EQ(ThumbnailCache::key("/a.png", 1700000000.25, 36), "/a.png#1700000000.25#36.0");
    EXPECT_EQ(ThumbnailCache::key("/a.png", 1700000000.123456789, 20.5), "/a.png#1700000000.1234567#20.5");
    EXPECT_EQ(ThumbnailCache::modifiedSeconds(folder_.filePath("missing.png")), 0);

    // The same file at two sizes has two entries; a new version of it, a third.
    const QString picture = png("cat.png");
    ask(cache_, picture, 36);
    ask(cache_, picture, 48);
    EXPECT_EQ(cache_.count(), 2);
    const auto later = std::filesystem::last_write_time(picture.toStdString()) + std::chrono::seconds(5);
    std::filesystem::last_write_time(picture.toStdString(), later);
    ask(cache_, picture, 36);
    EXPECT_EQ(cache_.count(), 3);
}

TEST_F(Thumbnails, AMissingFileAnswersAtOnceWithoutAThumbnail) {
    std::optional<QImage> answer;
    cache_.thumbnail(folder_.filePath("deleted.png"), 36, nullptr, [&](const QImage& image) { answer = image; });
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->isNull());
}

TEST_F(Thumbnails, HoldsAtMostSixtyFourAndKeepsOnesWhoseCallerWentAway) {
    int answers = 0;
    for (int i = 0; i < 70; ++i) {
        cache_.thumbnail(png(QString("picture-%1.png").arg(i), {40, 40}), 36, &cache_,
                         [&](const QImage&) { ++answers; });
    }
    EXPECT_TRUE(waitUntil([&] { return answers == 70; }));
    EXPECT_EQ(cache_.count(), ThumbnailCache::capacity);

    ThumbnailCache fresh;
    const QString picture = png("late.png");
    bool called = false;
    {
        QObject gone;
        fresh.thumbnail(picture, 36, &gone, [&](const QImage&) { called = true; });
    }
    const QString key = ThumbnailCache::key(picture, ThumbnailCache::modifiedSeconds(picture), 36);
    EXPECT_TRUE(waitUntil([&] { return fresh.contains(key); }));
    EXPECT_FALSE(called);
}

TEST_F(Thumbnails, TheViewShowsTheTypeIconFirstThenTheThumbnail) {
    const QString picture = png("beach.png");
    FileThumbnail view(picture, 36, cache_);
    EXPECT_TRUE(view.image().isNull());
    ostrel::testing::layOut(view);
    EXPECT_EQ(view.size(), QSize(36, 36));
    EXPECT_TRUE(waitUntil([&] { return !view.image().isNull(); }));

    // A new path puts the icon back until its own answer, which for text is none.
    view.setPath(text("readme.txt"));
    EXPECT_TRUE(view.image().isNull());
    constexpr int answerTimeMs = 50;  // a wrong answer would have come by then
    QTest::qWait(answerTimeMs);
    EXPECT_TRUE(view.image().isNull());
}

}  // namespace
}  // namespace fernlatch::menu
