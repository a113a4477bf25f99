// The system appearance (light or dark) and accent colour, as the kit's colours need them at paint time.
//
//     const auto& appearance = platform::AppearanceProvider::shared();
//     QColor ink = appearance.current() == platform::Appearance::dark ? darkInk : lightInk;
//     QObject::connect(&appearance, &platform::AppearanceProvider::changed, widget, [widget] { widget->update(); });
//
// The appearance comes from the settings portal's color-scheme (1 = dark, 2 = light), else from the
// lightness of the application palette's window colour; the accent is the palette's highlight colour.
// Tests and the gallery pin either with an override. Main thread only.
#pragma once

#include <QColor>
#include <QObject>

#include <optional>

namespace fernlatch::platform {

// `other` is an appearance that matches neither standard one; the kit draws it as light.
enum class Appearance { light, dark, other };

class AppearanceProvider : public QObject {
    Q_OBJECT
public:
    static AppearanceProvider& shared();

    Appearance current() const;
    QColor accent() const;

    void setOverride(std::optional<Appearance> appearance);
    void setAccentOverride(std::optional<QColor> accent);

signals:
    // After the appearance or the accent changed, whichever source changed it.
    void changed();

private:
    AppearanceProvider();
};

}  // namespace fernlatch::platform
