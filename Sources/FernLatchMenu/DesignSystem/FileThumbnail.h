// The picture in front of a recent file: its thumbnail when the cache has made one, else the icon of its
// type from the user's icon theme (or a plain page), at once, so a row never waits for a decode.
//
//     auto* picture = new FileThumbnail(path, 36, thumbnails);
//
// A square of `size` points; the picture keeps its proportions and fits it. The thumbnail is asked for
// when the view is first shown and again when its path changes; an answer for an earlier path is
// ignored, and a null answer leaves (or puts back) the icon. Main thread only.
#pragma once

#include <QImage>
#include <QWidget>

namespace fernlatch::menu {

class ThumbnailCache;

class FileThumbnail : public QWidget {
    Q_OBJECT
public:
    FileThumbnail(const QString& path, int size, ThumbnailCache& cache, QWidget* parent = nullptr);

    const QString& path() const { return path_; }
    void setPath(const QString& path);
    // Null while the type's icon is shown.
    const QImage& image() const { return image_; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void request();

    QString path_;
    int size_;
    ThumbnailCache& cache_;
    QImage image_;
    bool requested_ = false;
};

}  // namespace fernlatch::menu
