/*
 * Paints named symbols as single-colour images. A name is looked up in a fixed table, where each
 * entry pairs it with a freedesktop icon name and a drawing on a 24 × 24 view box. When the icon
 * theme has an icon of that freedesktop name, that icon is used; otherwise the drawing is
 * rendered. Either one becomes a mask the size of the target box in device pixels, and the mask is
 * cached per symbol and size. paintSymbol() tints a copy of the cached mask with the requested
 * colour and draws it centred in the box at the painter's scale. Unknown names and empty boxes
 * paint nothing.
 */
#include "Ostrel/SymbolImage.h"

#include <QIcon>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QSvgRenderer>

#include <array>
#include <cmath>
#include <string_view>
#include <tuple>

#include "Ostrel/IconThemeCache.h"
#include "Ostrel/Painting.h"

namespace ostrel {
namespace {

// One entry of the symbol table; all three parts point at string literals, so entries can live in
// a constexpr array.
struct Symbol {
    // The name callers pass to paintSymbol().
    std::string_view name;
    // The icon-theme name tried first; several entries share one, and they then show the same
    // themed icon.
    const char* freedesktopName;
    // Inner SVG of a 24 × 24 view box, stroked with `currentColor` unless filled on purpose.
    const char* drawing;
};

// findSymbol() scans this table in order and stops at the first entry whose name matches. An entry
// whose freedesktop name the theme lacks falls back to its own drawing.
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
    Symbol{
        "square.and.arrow.up", "send-to-symbolic",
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
    Symbol{"chevron.right", "pan-end-symbolic", R"(<path stroke-width="3" d="M9.5 6l6 6-6 6"/>)"},
    Symbol{"chevron.up.chevron.down", "fernlatch-chevron-up-down-symbolic",
           R"(<path stroke-width="3" d="M7.5 9.5l4.5-4.5 4.5 4.5M7.5 14.5l4.5 4.5 4.5-4.5"/>)"},
    Symbol{"desktopcomputer", "computer-symbolic",
           R"(<rect x="2.5" y="3.5" width="19" height="13" rx="2"/><path d="M12 16.5v4M8 20.5h8"/>)"},
    Symbol{"folder.fill", "folder-symbolic",
           R"(<path fill="currentColor" stroke="none" )"
           R"(d="M2.5 6.5a2 2 0 0 1 2-2h4.8l2.2 2.5h8a2 2 0 0 1 2 2v9.5a2 2 0 0 1-2 2h-15a2 2 0 0 1-2-2z"/>)"},
    Symbol{"doc.on.clipboard.fill", "edit-paste-symbolic",
           R"(<rect x="5" y="4.5" width="14" height="17" rx="2" fill="currentColor"/>)"
           R"(<rect x="8.5" y="2.5" width="7" height="4" rx="1" fill="currentColor"/>)"},
    Symbol{"clock.arrow.circlepath", "document-open-recent-symbolic",
           R"(<path d="M4.5 12a7.5 7.5 0 1 0 2.2-5.3L4.5 9"/><path d="M4.5 4.5V9H9M12 8v4.5l3 2"/>)"},
    Symbol{"power", "system-shutdown-symbolic", R"(<path d="M12 3v8.5M7.2 6.2a7.5 7.5 0 1 0 9.6 0"/>)"},
    Symbol{"bell.fill", "preferences-system-notifications-symbolic",
           R"(<g fill="currentColor" stroke="none"><path d="M12 2.5a6 6 0 0 0-6 6v4.3L4 16.5v1.5h16v-1.5l-2-3.7V8.5)"
           R"(a6 6 0 0 0-6-6z"/><path d="M9.5 19.5h5a2.5 2.5 0 0 1-5 0z"/></g>)"},
    Symbol{"speaker.wave.2.fill", "audio-volume-high-symbolic",
           R"(<path fill="currentColor" stroke="none" d="M3 9h3.5L12 4.5v15L6.5 15H3z"/>)"
           R"(<path d="M15.5 9a4.2 4.2 0 0 1 0 6M18.3 6.3a8 8 0 0 1 0 11.4"/>)"},
    // A raised hand has no freedesktop name either.
    Symbol{"hand.raised.fill", "fernlatch-hand-raised-symbolic",
           R"(<g fill="currentColor" stroke="none"><rect x="6.6" y="5" width="2.8" height="9" rx="1.4"/>)"
           R"(<rect x="9.9" y="2.5" width="2.8" height="11" rx="1.4"/><rect x="13.2" y="3.5" width="2.8" )"
           R"(height="10.5" rx="1.4"/><rect x="16.5" y="6" width="2.8" height="9" rx="1.4"/>)"
           R"(<path d="M6.6 11h12.7v3.5a7 7 0 0 1-7 7h-.4a6.3 6.3 0 0 1-5.2-2.8l-3.3-4.9a1.5 1.5 0 0 1 2.4-1.8)"
           R"(l.8 1z"/></g>)"},
    Symbol{"gearshape", "emblem-system-symbolic",
           R"(<circle cx="12" cy="12" r="3.2"/>)"
           R"(<path d="M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1)"
           R"(M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1"/><circle cx="12" cy="12" r="6.5"/>)"},
    Symbol{"square.and.arrow.up", "document-send-symbolic",
           R"(<path d="M12 3v11.5M8 7l4-4 4 4M8.5 10H6.5a1.5 1.5 0 0 0-1.5 1.5v8A1.5 1.5 0 0 0 6.5 21h11)"
           R"(a1.5 1.5 0 0 0 1.5-1.5v-8a1.5 1.5 0 0 0-1.5-1.5h-2"/>)"},
    Symbol{"arrow.down.to.line", "go-bottom-symbolic", R"(<path d="M12 3v13M7 11.5l5 5 5-5M5 20.5h14"/>)"},
    Symbol{"wifi.exclamationmark", "network-wireless-no-route-symbolic",
           R"(<path d="M2.5 9a13.5 13.5 0 0 1 13-3.5M5.5 12.5a9 9 0 0 1 8-2.5M8.7 15.8a4.5 4.5 0 0 1 3.3-1.3"/>)"
           R"(<path d="M19 8.5v7"/><circle cx="19" cy="19.5" r="1.3" fill="currentColor" stroke="none"/>)"
           R"(<circle cx="12" cy="19.5" r="1.3" fill="currentColor" stroke="none"/>)"},
    Symbol{"iphone.gen3.radiowaves.left.and.right", "phone-symbolic",
           R"(<rect x="8.5" y="3" width="7" height="18" rx="2"/><path d="M11 18h2"/>)"
           R"(<path d="M5.5 8.5a5 5 0 0 0 0 7M18.5 8.5a5 5 0 0 1 0 7M3 6.5a8 8 0 0 0 0 11M21 6.5a8 8 0 0 1 0 11"/>)"},
    // Diagonal arrows have no freedesktop name; the theme lookup finds nothing and our drawing is used.
    Symbol{"arrow.down.left", "fernlatch-arrow-down-left-symbolic", R"(<path d="M17.5 6.5l-11 11M6.5 9v8.5H15"/>)"},
    Symbol{"arrow.up.right", "fernlatch-arrow-up-right-symbolic", R"(<path d="M6.5 17.5l11-11M9 6.5h8.5V15"/>)"},
};

// A linear scan, so the cost grows with the table; null when no entry has the name.
const Symbol* findSymbol(const QString& name) {
    for (const auto& symbol : symbols) {
        // The view's size is passed explicitly, so the comparison never depends on a terminator
        // after the name.
        if (name == QLatin1String(symbol.name.data(), static_cast<qsizetype>(symbol.name.size()))) {
            return &symbol;
        }
    }
    return nullptr;
}

// The symbol as an opaque mask of the box's size in device pixels; null when nothing knows the name.
QImage symbolMask(const Symbol& symbol, QSize pixels) {
    // The theme's icon takes priority over the built-in drawing whenever the theme knows the name.
    const QIcon themed = QIcon::fromTheme(QString::fromLatin1(symbol.freedesktopName));
    // The theme may hand back a pixmap smaller than requested; fittedMask() rescales it.
    if (!themed.isNull()) return themed.pixmap(pixels).toImage();

    // The wrapper sets the defaults every drawing relies on: no fill, a black round-capped stroke
    // 2.4 wide, and black as currentColor. Only the alpha matters, because the tint later replaces
    // every colour.
    const QByteArray svg =
        QByteArrayLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" )"
                          R"(stroke="black" stroke-width="2.4" stroke-linecap="round" )"
                          R"(stroke-linejoin="round" color="black">)") +
        QByteArray(symbol.drawing) + QByteArrayLiteral("</svg>");
    // The drawing is turned into an SVG document in memory here, on every cache miss.
    QSvgRenderer renderer(svg);
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // The image starts fully transparent, so every pixel the drawing does not touch stays out of
    // the mask.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 24 × 24 view box is stretched over the whole pixel size; a non-square box distorts the
    // drawing.
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    return image;
}

// The mask ready to tint, at most `pixels` large; null when there is none.
QImage fittedMask(const Symbol& symbol, QSize pixels) {
    // The returned image is null only when the themed pixmap converts to a null image; a rendered
    // drawing is never null.
    QImage image = symbolMask(symbol, pixels);
    if (image.isNull()) return image;
    // KeepAspectRatio fits the themed image inside the box. For example, a 16 × 16 pixmap for a 12
    // × 24 box becomes 12 × 12, and paintSymbol() centres it.
    if (image.size() != pixels) image = image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // A single format, so the SourceIn tint behaves the same on themed and rendered masks.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Each symbol's mask per pixel size, looked up in the icon theme once (a name the theme lacks is drawn
// from our own drawing).
const QImage& cachedMask(const Symbol& symbol, QSize pixels) {
    // A function-local static: the cache is built on first use and shared by every call. Its key
    // is the table entry's address and the pixel width and height, so one symbol at two scales is
    // cached twice.
    static IconThemeCache<std::tuple<const Symbol*, int, int>, QImage> masks;
    // The lambda runs only when the cache has no image for the key.
    return masks.get(std::make_tuple(&symbol, pixels.width(), pixels.height()),
                     [&] { return fittedMask(symbol, pixels); });
}

}  // namespace

void paintSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& color) {
    const Symbol* symbol = findSymbol(name);
    // An unknown name or an empty box returns before any lookup or drawing.
    if (symbol == nullptr || box.isEmpty()) return;
    const qreal scale = displayScale(painter);
    // Rounded up, so the mask covers the whole box. For example, 8 pt at scale 1.5 gives 12
    // pixels, and 7 pt at 1.5 gives 10.5, which becomes 11.
    const QSize pixels(static_cast<int>(std::ceil(box.width() * scale)),
                       static_cast<int>(std::ceil(box.height() * scale)));
    // A copy of the cached image; QImage is implicitly shared, so painting on it below detaches it
    // and the cached mask stays untinted for later colours.
    QImage image = cachedMask(*symbol, pixels);
    if (image.isNull()) return;
    {
        // The tint painter is scoped so that it ends before the image is drawn.
        QPainter tint(&image);
        // SourceIn keeps each pixel's alpha from the mask and takes its colour from the fill, so
        // the symbol's shape is filled with the requested colour.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(image.rect(), color);
    }
    // With the ratio set, the image draws at its logical size rather than its pixel size.
    image.setDevicePixelRatio(scale);
    // For example, a 12 × 12 image at scale 1.5 takes 8 × 8 points.
    const QSizeF drawn = QSizeF(image.size()) / scale;
    // The drawn image is centred on the box, so a mask smaller than the box, such as a rescaled
    // themed icon, sits in the middle.
    painter.drawImage(QPointF(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2), image);
}

}  // namespace ostrel
