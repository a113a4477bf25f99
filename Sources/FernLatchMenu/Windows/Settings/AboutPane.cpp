/*
 * Builds the About page once, in the constructor. A card holds a column of icon, name, tagline and
 * version pill, followed by a centred row of three buttons; a footer line sits below the card. The
 * top padding and the gap after the icon both subtract the icon's 8 pt overhang. The buttons act
 * through the report service, a link action from the updates module and a SettingsAlert. The
 * icon's glow is recoloured whenever the appearance provider signals a change.
 */
#include "FernLatchMenu/Windows/Settings/AboutPane.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <string_view>

#include "DesktopPlatform/Appearance.h"
#include "FernLatchMenu/DesignSystem/Palette.h"
#include "FernLatchMenu/Models/ProductTexts.h"
#include "FernLatchMenu/Windows/Settings/SettingsAlert.h"
#include "Ostrel/AppIconImage.h"
#include "Ostrel/ButtonStyles.h"
#include "Ostrel/CardSurface.h"
#include "Ostrel/Painting.h"
#include "Ostrel/ThemeLabel.h"
#include "OstrelReports/Reports.h"
#include "OstrelUpdates/AboutPane.h"
#include "OstrelUpdates/Updater.h"

namespace fernlatch::menu {

using ostrel::StyledButton;
using ostrel::themeFont;
using ostrel::ThemeLabel;

namespace {

// Shared by the tagline's opacity effect and the version pill's text alpha, so both draw at the
// same 80 %.
constexpr qreal softInk = 0.8;

// Draws the widget at an opacity (the kit's ink at 80 %).
template <class Widget>
Widget* faded(Widget* widget, qreal opacity) {
    // The effect is parented to the widget, so it is destroyed along with it.
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(opacity);
    widget->setGraphicsEffect(effect);
    return widget;
}

// "Version 2.0" on a 20 pt capsule of the control colour.
class VersionPill : public QWidget {
public:
    explicit VersionPill(const QString& version) : text_(QStringLiteral("Version ") + version) {
        setObjectName(QStringLiteral("versionPill"));
        setAccessibleName(text_);
        setFont(themeFont(11, QFont::DemiBold));
        // The text's advance rounded up, plus 10 pt on each side: an advance of 63.2 gives a pill
        // 84 by 20.
        setFixedSize(static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_))) + 20, 20);
        ostrel::repaintOnAppearanceChange(this);
    }
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::control.resolved());
        // A radius of half the height (10) gives the rectangle fully round ends.
        painter.drawPath(ostrel::roundedShape(rect(), height() / 2.0));
        QColor ink = Theme::ink.resolved();
        // The alpha is multiplied rather than set, so an ink that is already translucent fades
        // further instead of becoming more opaque.
        ink.setAlphaF(ink.alphaF() * softInk);
        painter.setPen(ink);
        painter.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
};

StyledButton* cardButton(const QString& title) {
    auto* button =
        new StyledButton(title, ostrel::SecondaryButtonStyle{30, 12, Theme::control, Theme::ink, QFont::Medium});
    button->setAccessibleName(title);
    return button;
}

}  // namespace

AboutPane::AboutPane(ostrel::reports::Reports& reports, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("aboutPane"));
    auto* card = new ostrel::CardSurface(16);
    card->setObjectName(QStringLiteral("aboutCard"));
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    // The icon draws 8 pt beyond its layout box on every side: the top padding and the gap below it
    // give those points back.
    constexpr int overhang = 8;
    // 24 at the sides and 26 at the bottom; the top is 32 less the overhang, which is 24.
    column->setContentsMargins(24, 32 - overhang, 24, 26);
    column->setSpacing(0);

    auto* icon = new ostrel::AppIconImage(120);
    auto* glow = new QGraphicsDropShadowEffect(icon);
    glow->setBlurRadius(18);
    glow->setOffset(0, 10);
    // Reruns on each appearance change because the resolved accent differs between appearances;
    // the alpha is forced to 30 % each time.
    const auto tintGlow = [glow] {
        QColor accent = Theme::accent.resolved();
        accent.setAlphaF(0.3);
        glow->setColor(accent);
    };
    tintGlow();
    // The glow is the connection's context, so the connection ends when the glow is destroyed.
    connect(&platform::AppearanceProvider::shared(), &platform::AppearanceProvider::changed, glow, tintGlow);
    icon->setGraphicsEffect(glow);
    column->addWidget(icon, 0, Qt::AlignHCenter);

    QFont nameFont = themeFont(24, QFont::Bold);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.48);
    auto* name = new ThemeLabel(QStringLiteral("FernLatch"), nameFont, Theme::ink);
    name->setObjectName(QStringLiteral("appName"));
    column->addSpacing(8 + 10 - overhang);
    column->addWidget(name, 0, Qt::AlignHCenter);

    auto* tagline = faded(
        new ThemeLabel(QStringLiteral("Tap Share. It lands."), themeFont(14, QFont::Normal), Theme::ink), softInk);
    tagline->setObjectName(QStringLiteral("tagline"));
    column->addSpacing(8);
    column->addWidget(tagline, 0, Qt::AlignHCenter);

    column->addSpacing(8 + 4);
    column->addWidget(new VersionPill(ostrel::updates::Updater::appVersion()), 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* website = cardButton(QStringLiteral("Website"));
    connect(
        website, &QAbstractButton::clicked, this,
        [open = ostrel::updates::AboutLink::toUrl({}, QString::fromUtf8(texts::productWebAddress)).action] { open(); });
    auto* report = cardButton(QStringLiteral("Report a Problem"));
    // reports is captured by reference, so the service has to outlive this page.
    connect(report, &QAbstractButton::clicked, this, [&reports] { reports.showWindow(); });
    auto* acknowledgements = cardButton(QStringLiteral("Acknowledgements"));
    connect(acknowledgements, &QAbstractButton::clicked, this, &AboutPane::showAcknowledgements);
    for (QWidget* button : {website, report, acknowledgements}) buttons->addWidget(button);
    // With a stretch on each side, the three buttons stay centred as a group.
    buttons->addStretch(1);
    column->addSpacing(8 + 14);
    column->addLayout(buttons);
    card->column()->addWidget(inner);

    auto* footer = new ThemeLabel(QString::fromUtf8(texts::makerNotice) + QStringLiteral(" No accounts, no analytics."),
                                  themeFont(Theme::meta), Theme::inkSecondary);
    footer->setObjectName(QStringLiteral("footer"));
    footer->setAlignment(Qt::AlignHCenter);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    // 18 pt between the card and the footer.
    page->setSpacing(18);
    page->addWidget(card);
    page->addWidget(footer);
}

// Static, so it needs no page. The alert gets an empty button list, and its answer is ignored.
void AboutPane::showAcknowledgements() {
    (new SettingsAlert(QStringLiteral("Acknowledgements"), QString::fromUtf8(texts::acknowledgements), {}))
        ->present([](int) {});
}

}  // namespace fernlatch::menu
