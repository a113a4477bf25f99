#include "Ostrel/Theme.h"

#include <QFontDatabase>
#include <QWidget>

namespace ostrel {

using fernlatch::platform::Appearance;
using fernlatch::platform::AppearanceProvider;

QColor Color::resolve(Appearance appearance, const QColor& accent) const {
    if (kind_ == Kind::accent) return accent;
    const bool dark = appearance == Appearance::dark;
    const std::uint32_t value = dark ? dark_ : light_;
    QColor color =
        QColor::fromRgbF(static_cast<float>(((value >> 16) & 0xFF) / 255.0),
                         static_cast<float>(((value >> 8) & 0xFF) / 255.0), static_cast<float>((value & 0xFF) / 255.0));
    color.setAlphaF(static_cast<float>(dark ? darkAlpha_ : lightAlpha_));
    return color;
}

QColor Color::resolved() const {
    const auto& provider = AppearanceProvider::shared();
    return resolve(provider.current(), provider.accent());
}

QFont themeFont(int size, QFont::Weight weight) {
    QFont result = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    result.setPixelSize(size);
    result.setWeight(weight);
    return result;
}

QFont themeFont(FontToken token) {
    return themeFont(token.size, token.weight);
}

void repaintOnAppearanceChange(QWidget* widget) {
    QObject::connect(&AppearanceProvider::shared(), &AppearanceProvider::changed, widget,
                     [widget] { widget->update(); });
}

}  // namespace ostrel
