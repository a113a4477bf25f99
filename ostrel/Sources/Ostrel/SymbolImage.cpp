#include "Ostrel/SymbolImage.h"

#include "Ostrel/Painting.h"

#include <QIcon>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QSvgRenderer>

#include <array>
#include <cmath>
#include <string_view>

namespace ostrel {
namespace {

struct Symbol {
    std::string_view name;
    const char* freedesktopName;
    // Inner SVG of a 24 × 24 view box, stroked with `currentColor` unless filled on purpose.
    const char* drawing;
};

constexpr std::array symbols{
    Symbol{"checkmark", "object-select-symbolic", R"(<path stroke-width="3.4" d="M5 12.5l4.5 4.5L19 7.5"/>)"},
    Symbol{"plus", "list-add-symbolic", R"(<path d="M12 5v14M5 12h14"/>)"},
    Symbol{"iphone", "phone-symbolic",
           R"(<rect x="7" y="2.5" width="10" height="19" rx="2.5"/><path d="M10.5 18.5h3"/>)"},
    Symbol{"slider.horizontal.3", "preferences-system-symbolic",
           R"(<path d="M4 6h16M4 12h16M4 18h16"/>)"
           R"(<g fill="currentColor"><circle cx="9" cy="6" r="2.5"/><circle cx="15" cy="12" r="2.5"/>)"
           R"(<circle cx="7" cy="18" r="2.5"/></g>)"},
    Symbol{"keyboard", "input-keyboard-symbolic",
           R"(<rect x="2.5" y="6" width="19" height="12" rx="2"/><path d="M8 14.5h8"/>)"
           R"(<g fill="currentColor" stroke="none"><circle cx="7" cy="10" r="1.1"/>)"
           R"(<circle cx="10.3" cy="10" r="1.1"/><circle cx="13.7" cy="10" r="1.1"/>)"
           R"(<circle cx="17" cy="10" r="1.1"/></g>)"},
    Symbol{"arrow.down.circle", "software-update-available-symbolic",
           R"(<circle cx="12" cy="12" r="9.5"/><path d="M12 7v9.5M8 12.5l4 4 4-4"/>)"},
    Symbol{"chevron.down", "pan-down-symbolic", R"(<path stroke-width="3" d="M6 9.5l6 6 6-6"/>)"},
    Symbol{"info.circle", "help-about-symbolic",
           R"(<circle cx="12" cy="12" r="9.5"/><path d="M12 11v6"/>)"
           R"(<circle cx="12" cy="7.5" r="1.4" fill="currentColor" stroke="none"/>)"},
    // Filled, with the exclamation mark cut out of the triangle.
    Symbol{"exclamationmark.triangle.fill", "dialog-warning-symbolic",
           R"(<path fill="currentColor" stroke="none" fill-rule="evenodd" )"
           R"(d="M10.3 3.2a2 2 0 0 1 3.4 0l8.6 15.3a2 2 0 0 1-1.7 3H3.4a2 2 0 0 1-1.7-3z)"
           R"(M10.9 8.5h2.2l-.3 7h-1.6zM10.8 17h2.4v2.3h-2.4z"/>)"},
    Symbol{"square.and.arrow.up", "send-to-symbolic",
           R"(<path d="M12 14.5V3M8 6.5l4-4 4 4M8.5 9.5H6.5a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h11a2 2 0 0 0 2-2v-8a2 2 0 0 0-2-2h-2"/>)"},
    Symbol{"doc.on.doc", "edit-copy-symbolic",
           R"(<path d="M15.5 6V5a2 2 0 0 0-2-2h-7a2 2 0 0 0-2 2v9a2 2 0 0 0 2 2h1"/>)"
           R"(<rect x="9" y="8" width="10.5" height="13" rx="2"/>)"},
    Symbol{"doc.on.clipboard", "edit-paste-symbolic",
           R"(<rect x="5" y="4.5" width="14" height="17" rx="2"/>)"
           R"(<rect x="8.5" y="2.5" width="7" height="4" rx="1" fill="currentColor"/>)"},
    Symbol{"xmark", "window-close-symbolic", R"(<path stroke-width="3" d="M6.5 6.5l11 11M17.5 6.5l-11 11"/>)"},
    Symbol{"magnifyingglass", "edit-find-symbolic",
           R"(<circle cx="10.5" cy="10.5" r="6.5"/><path d="M15.5 15.5l5 5"/>)"},
    Symbol{"lock.fill", "changes-prevent-symbolic",
           R"(<path d="M8 10.5V8a4 4 0 0 1 8 0v2.5"/>)"
           R"(<rect x="4.5" y="10.5" width="15" height="11" rx="2.5" fill="currentColor"/>)"},
    // Diagonal arrows have no freedesktop name; the theme lookup finds nothing and our drawing is used.
    Symbol{"arrow.down.left", "fernlatch-arrow-down-left-symbolic", R"(<path d="M17.5 6.5l-11 11M6.5 9v8.5H15"/>)"},
    Symbol{"arrow.up.right", "fernlatch-arrow-up-right-symbolic", R"(<path d="M6.5 17.5l11-11M9 6.5h8.5V15"/>)"},
};

const Symbol* findSymbol(const QString& name) {
    for (const auto& symbol : symbols) {
        if (name == QLatin1String(symbol.name.data(), static_cast<qsizetype>(symbol.name.size()))) {
            return &symbol;
        }
    }
    return nullptr;
}

// The symbol as an opaque mask of the box's size in device pixels; null when nothing knows the name.
QImage symbolMask(const Symbol& symbol, QSize pixels) {
    const QIcon themed = QIcon::fromTheme(QString::fromLatin1(symbol.freedesktopName));
    if (!themed.isNull()) return themed.pixmap(pixels).toImage();

    const QByteArray svg =
        QByteArrayLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" )"
                          R"(stroke="black" stroke-width="2.4" stroke-linecap="round" )"
                          R"(stroke-linejoin="round" color="black">)") +
        QByteArray(symbol.drawing) + QByteArrayLiteral("</svg>");
    QSvgRenderer renderer(svg);
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    return image;
}

}  // namespace

void paintSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& color) {
    const Symbol* symbol = findSymbol(name);
    if (symbol == nullptr || box.isEmpty()) return;
    const qreal scale = displayScale(painter);
    const QSize pixels(static_cast<int>(std::ceil(box.width() * scale)),
                       static_cast<int>(std::ceil(box.height() * scale)));
    QImage image = symbolMask(*symbol, pixels);
    if (image.isNull()) return;
    if (image.size() != pixels) image = image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter tint(&image);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(image.rect(), color);
    }
    image.setDevicePixelRatio(scale);
    const QSizeF drawn = QSizeF(image.size()) / scale;
    painter.drawImage(QPointF(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2), image);
}

}  // namespace ostrel
