// Thumbnails of image files for the popover's recent files, made off the main thread and kept in memory.
//
//     ThumbnailCache thumbnails;                 // one for the program, made by its composition root
//     thumbnails.thumbnail(path, 36, row, [row](const QImage& image) { row->show(image); });
//
// Only files whose content is a raster image type that Qt reads get a thumbnail (sniffed from the bytes,
// not the name; vector images are left out); others, unreadable files and images too large to decode
// within the allocation limit get a null image, which callers show as the file type's icon. A thumbnail
// fits a square of the size in points at the primary screen's scale (2 without a screen), decoded at
// that size where the format allows and never larger. Decoding runs on the cache's own worker threads;
// results are stored and handed back on the main thread. At most 64 thumbnails stay in memory, the
// least recently used leaving first, under the key "<path>#<modification time>#<size>", so a changed file
// gets a new thumbnail. Requests are not merged, and a caller that is gone when its thumbnail is ready is
// not called, though the thumbnail is still kept. Main thread only, except decode().
#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <functional>

namespace fernlatch::menu {

class ThumbnailCache : public QObject {
    Q_OBJECT
public:
    static constexpr int capacity = 64;
    // Enough for a 16-megapixel image in 32 bits; Qt refuses to decode anything larger.
    static constexpr int allocationLimitMegabytes = 64;

    using Done = std::function<void(const QImage&)>;

    explicit ThumbnailCache(QObject* parent = nullptr);
    // Waits for decodes in flight; their results are dropped.
    ~ThumbnailCache() override;

    // Calls `done` at once with a kept thumbnail; else, when a file is there, decodes it and calls `done`
    // on the main thread later unless `context` has gone; for a missing file, calls `done` with a null
    // image at once.
    void thumbnail(const QString& path, qreal size, QObject* context, Done done);

    int count() const { return static_cast<int>(cache_.size()); }
    bool contains(const QString& key) const { return cache_.contains(key); }

    // "<path>#<seconds>#<size>", the numbers as the shortest decimal that reads back the same, with ".0"
    // after a whole number ("/a.png#1700000000.25#36.0").
    static QString key(const QString& path, double modifiedSeconds, qreal size);
    // The file's content modification time in seconds since 1970; 0 when it cannot be read.
    static double modifiedSeconds(const QString& path);
    // The thumbnail of the file fitting `pixels`, or a null image; an image whose decoding would take
    // more than the limit is refused. Any thread; reads the file.
    static QImage decode(const QString& path, QSize pixels, int limitMegabytes = allocationLimitMegabytes);

private:
    QCache<QString, QImage> cache_;
    QThreadPool workers_;
};

}  // namespace fernlatch::menu
