#include "FernLatchMenu/DesignSystem/ThumbnailCache.h"

#include <QByteArrayList>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeDatabase>
#include <QScreen>

#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>

#include "DesktopPlatform/MainQueue.h"

namespace fernlatch::menu {

namespace {

constexpr int workerThreads = 2;
// What a decoded pixel takes at most in the formats that thumbnails come in.
constexpr int bytesPerPixel = 4;

// The shortest decimal that reads back as the same double, with ".0" after a whole number.
QString numberText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
    return QString::fromStdString(text);
}

// Raster image types Qt can read. Vector images are left out: they have no size of their own to
// limit, and a thumbnail of a drawing is not worth rendering one.
bool isThumbnailType(const QMimeType& type) {
    static const QStringList readable = [] {
        QStringList names;
        for (const QByteArray& name : QImageReader::supportedMimeTypes()) {
            if (name.startsWith("image/") && !name.startsWith("image/svg")) names.append(QString::fromLatin1(name));
        }
        return names;
    }();
    return readable.contains(type.name());
}

qreal screenScale() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->devicePixelRatio() : 2.0;
}

}  // namespace

ThumbnailCache::ThumbnailCache(QObject* parent) : QObject(parent), cache_(capacity) {
    workers_.setMaxThreadCount(workerThreads);
}

ThumbnailCache::~ThumbnailCache() {
    // Before any member goes: a decode that ends now posts to this object, whose queued calls Qt drops
    // once it is destroyed.
    workers_.clear();
    workers_.waitForDone();
}

QString ThumbnailCache::key(const QString& path, double modifiedSeconds, qreal size) {
    return path + QLatin1Char('#') + numberText(modifiedSeconds) + QLatin1Char('#') + numberText(size);
}

double ThumbnailCache::modifiedSeconds(const QString& path) {
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(path.toStdString(), error);
    if (error) return 0;
    const auto since1970 = std::chrono::file_clock::to_sys(modified).time_since_epoch();
    return std::chrono::duration<double>(since1970).count();
}

QImage ThumbnailCache::decode(const QString& path, QSize pixels, int limitMegabytes) {
    if (!isThumbnailType(QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent))) return {};
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(limitMegabytes);
    const QSize full = reader.size();
    if (full.isEmpty()) return {};
    const QSize fitted = full.width() > pixels.width() || full.height() > pixels.height()
                             ? full.scaled(pixels, Qt::KeepAspectRatio).expandedTo({1, 1})
                             : full;
    // Not every handler heeds the allocation limit (Qt's PNG reader does not), so it is checked here on
    // what will be decoded: a JPEG at about the size asked for, every other format whole.
    const QSize decoded = reader.format() == "jpeg" ? fitted : full;
    if (qint64{decoded.width()} * decoded.height() * bytesPerPixel > qint64{limitMegabytes} * 1024 * 1024) return {};
    if (fitted != full) reader.setScaledSize(fitted);
    QImage image = reader.read();
    if (image.isNull()) return {};
    // Formats without scaled decoding come back whole.
    if (image.width() > pixels.width() || image.height() > pixels.height()) {
        image = image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

void ThumbnailCache::thumbnail(const QString& path, qreal size, QObject* context, Done done) {
    const QString cacheKey = key(path, modifiedSeconds(path), size);
    if (const QImage* kept = cache_.object(cacheKey)) {
        done(*kept);
        return;
    }
    if (!QFileInfo::exists(path)) {
        done({});
        return;
    }
    const qreal scale = screenScale();
    const int side = static_cast<int>(std::ceil(size * scale));
    workers_.start([this, path, side, cacheKey, receiver = QPointer<QObject>(context), done = std::move(done)] {
        QImage image = decode(path, {side, side});
        platform::MainQueue::post(this, [this, cacheKey, image = std::move(image), receiver, done] {
            if (!image.isNull()) cache_.insert(cacheKey, new QImage(image));
            if (receiver) done(image);
        });
    });
}

}  // namespace fernlatch::menu
