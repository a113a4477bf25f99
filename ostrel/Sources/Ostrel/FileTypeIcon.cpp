/*
 * Finds a file type's icon in the user's icon theme: first the type's own icon name, then its
 * generic name, then the generic text file's. Results are kept per MIME type in a cache that
 * empties when the theme name changes. When none is found, callers draw the folded page painted
 * here instead.
 */
#include "Ostrel/FileTypeIcon.h"

#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>

#include "Ostrel/IconThemeCache.h"
#include "Ostrel/Theme.h"

namespace ostrel {

namespace {

QIcon lookUp(const QString& mimeType) {
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    // Empty names are skipped.
    for (const QString& name : {type.iconName(), type.genericIconName(), QStringLiteral("text-x-generic")}) {
        if (!name.isEmpty() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    }
    return {};
}

}  // namespace

QIcon fileTypeIcon(const QString& mimeType) {
    static IconThemeCache<QString, QIcon> icons;
    return icons.get(mimeType, [&] { return lookUp(mimeType); });
}

void paintPlainPage(QPainter& painter, const QRectF& box) {
    // The page is 0.76 as wide as the box is tall and half a unit short at top and bottom, so the
    // 1-wide pen stays inside: a box 20 tall gives a page 15.2 by 19 with a fold of 4.56.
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
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::inkSecondary.resolved(), 1));
    painter.setBrush(Theme::card.resolved());
    painter.drawPath(sheet);
    QPainterPath corner;
    corner.moveTo(page.right() - fold, page.top());
    corner.lineTo(page.right() - fold, page.top() + fold);
    corner.lineTo(page.right(), page.top() + fold);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(corner);
    painter.restore();
}

}  // namespace ostrel
