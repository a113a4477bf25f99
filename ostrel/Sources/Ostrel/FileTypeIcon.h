// The picture of a file's type as the user's icon theme draws it, and the plain page that stands in
// when the theme has none.
//
//     const QIcon icon = fileTypeIcon(QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name());
//     if (icon.isNull()) paintPlainPage(painter, box); else icon.paint(&painter, box.toAlignedRect());
//
// Main thread only.
#pragma once

#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

namespace ostrel {

// The theme's icon for the MIME type, else for its generic kind, else for any file; null when the theme
// has none of them.
QIcon fileTypeIcon(const QString& mimeType);

// A sheet with a folded corner, as tall as the box and centred in it, in Theme::card outlined in
// Theme::inkSecondary.
void paintPlainPage(QPainter& painter, const QRectF& box);

}  // namespace ostrel
