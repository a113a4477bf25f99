/*
 * A fixed-size widget that paints the icon it is given, centred in the largest square that fits,
 * or the kit's plain page when the icon is null. Two static helpers find a MIME type for that
 * icon: one from a name alone without touching the disk, and one from the file itself.
 */
#include "Share/FileThumbnail.h"

#include <QMimeDatabase>
#include <QPainter>
#include <QStringList>

#include <algorithm>

#include "Ostrel/FileTypeIcon.h"
#include "Ostrel/Theme.h"

namespace fernlatch::share {

namespace {

const QString genericType = QStringLiteral("application/octet-stream");

}  // namespace

FileThumbnail::FileThumbnail(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("fileThumbnail"));
    setFixedSize(size);
    ostrel::repaintOnAppearanceChange(this);
}

void FileThumbnail::setIcon(const QIcon& icon) {
    icon_ = icon;
    update();
}

QString FileThumbnail::typeForName(const std::optional<QString>& name) {
    if (!name) return genericType;
    // Empty pieces are skipped, so "photo.jpeg" gives "jpeg", "README" gives "README", and "..."
    // gives no pieces and thus the generic type. The last piece goes behind "file." so the lookup
    // matches by extension only.
    const QStringList pieces = name->split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.isEmpty()) return genericType;
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + pieces.last(), QMimeDatabase::MatchExtension);
    return type.isValid() ? type.name() : genericType;
}

QString FileThumbnail::typeOfFile(const QString& path) {
    return QMimeDatabase().mimeTypeForFile(path).name();
}

void FileThumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box(QPointF(0, 0), QSizeF(size));
    if (icon_.isNull()) {
        ostrel::paintPlainPage(painter, box);
        return;
    }
    // The largest square that fits, so the icon keeps its proportions.
    const qreal side = std::min(box.width(), box.height());
    // With the 30 × 34 box, side is 30 and the square spans x 0–30 and y 2–32.
    const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    icon_.paint(&painter, square.toAlignedRect());
}

}  // namespace fernlatch::share
