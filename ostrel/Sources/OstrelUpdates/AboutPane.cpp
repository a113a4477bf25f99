/*
 * Builds the About pane as one centred vertical column: shadowed icon, name, version row, summary,
 * hairline, link row and footer. Paragraph lays out wrapped, centred text itself with QTextLayout.
 * It uses the same lay() routine to measure heights and to paint, so the height the layout
 * reserves matches what is drawn. Only the version row changes after construction:
 * renderVersionRow empties and refills it from the Updater on every changed signal. AboutLink
 * pairs a title with a callback, and toUrl validates the address up front.
 */
#include "OstrelUpdates/AboutPane.h"

#include <QDesktopServices>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

#include "Ostrel/AppIconImage.h"
#include "Ostrel/LinkButton.h"
#include "Ostrel/SettingsShell.h"
#include "Ostrel/ThemeLabel.h"
#include "OstrelUpdates/TabularDigits.h"

namespace ostrel::updates {
namespace {

// Centred plain text that wraps, with extra space between its lines, in a theme colour at an opacity.
class Paragraph : public QWidget {
public:
    Paragraph(const QString& text, const QFont& font, Color color, qreal opacity, qreal lineSpacing)
        : text_(text), color_(color), opacity_(opacity), lineSpacing_(lineSpacing) {
        setFont(font);
        // The widget paints its text itself, so it sets the text as its accessible name for
        // assistive tools.
        setAccessibleName(text);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Height-for-width makes the layout ask heightForWidth whenever the offered width changes.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        repaintOnAppearanceChange(this);
    }

    QString text() const { return text_; }

    bool hasHeightForWidth() const override { return true; }
    // Laid out centred, it is never wider than its maximum, whatever width the layout offers.
    int heightForWidth(int width) const override {
        QTextLayout layout;
        // The width is clamped first. With a maximum of 360 and 500 offered, the text is laid out
        // at 360. The height is rounded up so a fractional total never clips the last line; for
        // example, 37.8 becomes 38.
        return static_cast<int>(std::ceil(lay(layout, std::min(width, maximumWidth()))));
    }
    // As wide as the text on one line, up to the maximum width, and as high as that width needs.
    QSize sizeHint() const override {
        // The advance is rounded up and then one pixel added, giving the single line some slack at
        // its own width. An advance of 201.3 gives a hint of 203 wide, or the maximum width if
        // that is smaller.
        const int oneLine = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_))) + 1;
        const int width = std::min(oneLine, maximumWidth());
        return {width, heightForWidth(width)};
    }
    // The minimum width of 0 lets the paragraph narrow and wrap. The minimum height follows the
    // current width, so it is never squeezed below the lines it needs there.
    QSize minimumSizeHint() const override { return {0, heightForWidth(width())}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor ink = color_.resolved();
        // Opacity scales the theme colour's own alpha: an opaque ink at 0.85 is drawn at alpha
        // 0.85, a half-transparent one at 0.425.
        ink.setAlphaF(ink.alphaF() * opacity_);
        painter.setPen(ink);
        QTextLayout layout;
        // Drawn at the widget's actual width, which Qt keeps within the maximum width. The lines
        // therefore break where heightForWidth measured them.
        lay(layout, width());
        layout.draw(&painter, QPointF(0, 0));
    }

private:
    // Breaks the text into centred lines `width` wide; returns the height they take.
    qreal lay(QTextLayout& layout, int width) const {
        layout.setText(text_);
        layout.setFont(font());
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Spacing goes only between lines. Three 18 pt lines with spacing 3 give 18+3+18+3+18
            // = 60.
            if (y > 0) y += lineSpacing_;
            // Each line spans the full width, and the AlignHCenter option centres the text inside
            // it.
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        return y;
    }

    QString text_;
    Color color_;
    qreal opacity_;
    qreal lineSpacing_;
};

class HairlineBar : public QWidget {
public:
    HairlineBar() {
        // A fixed 240×1 rule, whatever the column's width.
        setFixedSize(240, 1);
        repaintOnAppearanceChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::hairline.resolved()); }
};

}  // namespace

AboutLink::AboutLink(QString linkTitle, std::function<void()> linkAction)
    : id(QUuid::createUuid()), title(std::move(linkTitle)), action(std::move(linkAction)) {}

AboutLink AboutLink::toUrl(QString title, const QString& url) {
    // StrictMode rejects malformed text instead of repairing it. A relative address such as
    // "about.html" fails the second test, so the desktop is never handed an incomplete URL.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.isRelative()) return AboutLink(std::move(title), [] {});
    return AboutLink(std::move(title), [parsed] { QDesktopServices::openUrl(parsed); });
}

AboutPane::AboutPane(Updater& updater, const QString& appName, const QString& summary, const QList<AboutLink>& links,
                     const QString& footer, std::function<void()> showUpdates, QWidget* parent)
    : QWidget(parent), updater_(&updater), showUpdates_(std::move(showUpdates)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The icon draws 8 pt beyond its 112 pt layout box on every side, under a soft shadow.
    auto* icon = new AppIconImage(128);
    auto* shadow = new QGraphicsDropShadowEffect(icon);
    // Black at alpha 41 of 255, about 16 %.
    shadow->setColor(QColor(0, 0, 0, 41));
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 8);
    icon->setGraphicsEffect(shadow);
    column->addWidget(icon, 0, Qt::AlignHCenter);

    QFont nameFont = themeFont(26, QFont::DemiBold);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    auto* name = new ThemeLabel(appName, nameFont, Theme::ink);
    name->setObjectName(QStringLiteral("appName"));
    column->addSpacing(22 - 8);
    column->addWidget(name, 0, Qt::AlignHCenter);

    auto* versionHolder = new QWidget;
    versionRow_ = new QHBoxLayout(versionHolder);
    versionRow_->setContentsMargins(0, 0, 0, 0);
    versionRow_->setSpacing(0);
    column->addSpacing(4);
    column->addWidget(versionHolder, 0, Qt::AlignHCenter);

    auto* summaryText = new Paragraph(summary, themeFont(Theme::body), Theme::ink, 0.85, 3);
    summaryText->setObjectName(QStringLiteral("summary"));
    // Summaries wider than 360 pt wrap into several centred lines.
    summaryText->setMaximumWidth(360);
    column->addSpacing(16);
    column->addWidget(summaryText, 0, Qt::AlignHCenter);

    column->addSpacing(22);
    column->addWidget(new HairlineBar, 0, Qt::AlignHCenter);

    auto* linkHolder = new QWidget;
    linkHolder->setObjectName(QStringLiteral("linkRow"));
    auto* linkRow = new QHBoxLayout(linkHolder);
    linkRow->setContentsMargins(0, 0, 0, 0);
    linkRow->setSpacing(12);
    // Separators go only between links: three links get two middle dots, and one link gets none.
    for (qsizetype index = 0; index < links.size(); ++index) {
        if (index > 0)
            linkRow->addWidget(new ThemeLabel(QStringLiteral("\u00B7"), themeFont(Theme::body), Theme::inkSecondary));
        auto* link = new LinkButton(links[index].title, themeFont(Theme::body));
        // The action is copied into the lambda, so the button does not depend on the caller's list
        // after the constructor returns.
        connect(link, &QAbstractButton::clicked, this, [action = links[index].action] { action(); });
        linkRow->addWidget(link, 0, Qt::AlignVCenter);
    }
    column->addSpacing(16);
    column->addWidget(linkHolder, 0, Qt::AlignHCenter);

    auto* footerText = new Paragraph(footer, themeFont(Theme::meta), Theme::inkSecondary, 0.85, 2);
    footerText->setObjectName(QStringLiteral("footer"));
    column->addSpacing(40);
    // Added without an alignment, the footer takes the column's full width and centres its own
    // lines.
    column->addWidget(footerText);

    // With the pane as context, the connection ends when the pane is destroyed.
    connect(&updater, &Updater::changed, this, &AboutPane::renderVersionRow);
    renderVersionRow();
}

QString AboutPane::versionLine() {
    return SettingsShell::versionLine();
}

void AboutPane::renderVersionRow() {
    // takeAt(0) returns null once the row is empty, which ends the loop.
    while (QLayoutItem* item = versionRow_->takeAt(0)) {
        // Out of the row at once, but deleted later: the offer link may be the sender of the click that
        // led here.
        item->widget()->setParent(nullptr);
        item->widget()->deleteLater();
        // This deletes only the layout item; the widget goes through deleteLater above.
        delete item;
    }
    // updater_ is a QPointer. Once the updater is gone, the cleared row stays empty, without even
    // the version line.
    if (!updater_) return;
    const auto text = [](const QString& words) {
        auto* label = new TabularDigitsLabel(words, themeFont(Theme::body), Theme::inkSecondary);
        label->setObjectName(QStringLiteral("versionText"));
        return label;
    };
    versionRow_->addWidget(text(versionLine()));
    // An offer takes precedence over "up to date". Before any check, neither branch runs and only
    // the version line shows.
    if (updater_->offeredVersion()) {
        versionRow_->addWidget(text(QStringLiteral(" \u00B7 ")));
        auto* offer =
            new LinkButton(*updater_->offeredVersion() + QStringLiteral(" available"), themeFont(Theme::body));
        offer->setObjectName(QStringLiteral("offerLink"));
        // showUpdates_ is checked at click time, so an empty callback makes the link do nothing.
        connect(offer, &QAbstractButton::clicked, this, [this] {
            if (showUpdates_) showUpdates_();
        });
        versionRow_->addWidget(offer);
    } else if (updater_->lastChecked()) {
        versionRow_->addWidget(text(QStringLiteral(" \u00B7 up to date")));
    }
}

}  // namespace ostrel::updates
