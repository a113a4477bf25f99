#include "Share/FileThumbnail.h"

#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <algorithm>

#include "Ostrel/Theme.h"

namespace fernlatch::share {

namespace {

const QString genericType = QStringLiteral("application/octet-stream");

// The page drawn for a type without an icon: a sheet with a folded corner.
void paintPlainPage(QPainter& painter, const QRectF& box) {
    const qreal width = box.height() * 0.76;
    const QRectF page(box.center().x() - width / 2, box.top() + 0.5, width, box.height() - 1);
    const qreal fold = width * 0.3;
    QPainterPath sheet;
    sheet.moveTo(page.topLeft());
    sheet.lineTo(page.right() - fold, page.top());
    sheet.lineTo(page.right(), page.top() + fold);
    sheet.lineTo(page.bottomRight());
    sheet.lineTo(page.bottomLeft());
    sheet.closeSubpath();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ostrel::Theme::inkSecondary.resolved(), 1));
    painter.setBrush(ostrel::Theme::card.resolved());
    painter.drawPath(sheet);
    QPainterPath corner;
    corner.moveTo(page.right() - fold, page.top());
    corner.lineTo(page.right() - fold, page.top() + fold);
    corner.lineTo(page.right(), page.top() + fold);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(corner);
}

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
    const QStringList pieces = name->split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.isEmpty()) return genericType;
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + pieces.last(), QMimeDatabase::MatchExtension);
    return type.isValid() ? type.name() : genericType;
}

QString FileThumbnail::typeOfFile(const QString& path) {
    return QMimeDatabase().mimeTypeForFile(path).name();
}

QIcon FileThumbnail::iconForType(const QString& mimeType) {
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    for (const QString& name : {type.iconName(), type.genericIconName(), QStringLiteral("text-x-generic")}) {
        if (!name.isEmpty() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    }
    return {};
}

void FileThumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box(QPointF(0, 0), QSizeF(size));
    if (icon_.isNull()) {
        paintPlainPage(painter, box);
        return;
    }
    // The largest square that fits, so the icon keeps its proportions.
    const qreal side = std::min(box.width(), box.height());
    const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    icon_.paint(&painter, square.toAlignedRect());
}

}  // namespace fernlatch::share
