/*
 * Shows a file's thumbnail from the shared cache, or paints its type icon until one comes. The
 * first show or a later path change asks the cache, and the reply callback keeps the image only if
 * the path still matches.
 */
#include "FernLatchMenu/DesignSystem/FileThumbnail.h"

#include <QMimeDatabase>
#include <QPainter>

#include "FernLatchMenu/DesignSystem/ThumbnailCache.h"
#include "Ostrel/FileTypeIcon.h"
#include "Ostrel/Theme.h"

namespace fernlatch::menu {

FileThumbnail::FileThumbnail(const QString& path, int size, ThumbnailCache& cache, QWidget* parent)
    : QWidget(parent), path_(path), size_(size), cache_(cache) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ostrel::repaintOnAppearanceChange(this);
}

void FileThumbnail::setPath(const QString& path) {
    if (path == path_) return;
    path_ = path;
    image_ = {};
    update();
    // Cleared so that a hidden view asks on its next show instead.
    requested_ = false;
    if (isVisible()) request();
}

void FileThumbnail::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!requested_) request();
}

void FileThumbnail::request() {
    requested_ = true;
    cache_.thumbnail(path_, size_, this, [this, path = path_](const QImage& image) {
        // Compares the path copied at request time with the current one, so a late answer for an
        // earlier path is dropped.
        if (path != path_) return;
        image_ = image;
        update();
    });
}

void FileThumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box = rect();
    if (!image_.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // For example, a 200 × 100 image in a 36 pt square becomes 36 × 18, centred 9 pt from the
        // top.
        const QSizeF fitted = QSizeF(image_.size()).scaled(box.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(box.center() - QPointF(fitted.width(), fitted.height()) / 2, fitted), image_);
        return;
    }
    // By name only, so that painting never reads the file.
    const QIcon icon =
        ostrel::fileTypeIcon(QMimeDatabase().mimeTypeForFile(path_, QMimeDatabase::MatchExtension).name());
    if (icon.isNull()) {
        ostrel::paintPlainPage(painter, box);
    } else {
        icon.paint(&painter, box.toAlignedRect());
    }
}

}  // namespace fernlatch::menu
