#include "FernLatchMenu/DesignSystem/NoticeCard.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

#include "FernLatchMenu/DesignSystem/Palette.h"
#include "FernLatchMenu/DesignSystem/SymbolTile.h"
#include "Ostrel/ThemeLabel.h"

namespace fernlatch::menu {

// Plain text wrapped to the widget's width and cut after a number of lines, the last of those ending in
// "…" when text remains; as tall as the lines it shows.
class NoticeCard::MessageText : public QWidget {
public:
    MessageText(const QString& text, const QFont& font, int maxLines, QWidget* parent)
        : QWidget(parent), text_(text), maxLines_(maxLines) {
        setFont(font);
        setAccessibleName(text);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        ostrel::repaintOnAppearanceChange(this);
    }

    QStringList lines(int width) const {
        QTextLayout layout(text_, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QStringList shown;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (shown.size() == maxLines_ - 1) {
                // The last line shown holds the rest, cut to fit when there is more than fits.
                const QString rest = text_.mid(line.textStart()).simplified();
                shown.append(QFontMetricsF(font()).elidedText(rest, Qt::ElideRight, width));
                break;
            }
            shown.append(text_.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        return shown;
    }

    QStringList shownLines() const { return lines(width()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        return static_cast<int>(std::ceil(lines(width).size() * QFontMetricsF(font()).lineSpacing()));
    }
    QSize sizeHint() const override {
        const int width = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_)));
        return {width, heightForWidth(width)};
    }
    // One line: the height for a width comes from heightForWidth, which layouts ask with the real width.
    QSize minimumSizeHint() const override {
        return {0, static_cast<int>(std::ceil(QFontMetricsF(font()).lineSpacing()))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor ink = Theme::ink.resolved();
        ink.setAlphaF(ink.alphaF() * 0.8f);
        painter.setPen(ink);
        const qreal lineSpacing = QFontMetricsF(font()).lineSpacing();
        qreal top = 0;
        for (const QString& line : shownLines()) {
            painter.drawText(QRectF(0, top, width(), lineSpacing), Qt::AlignLeft | Qt::AlignVCenter, line);
            top += lineSpacing;
        }
    }

private:
    QString text_;
    int maxLines_;
};

namespace {

ostrel::ThemeLabel* wrapped(const QString& text, const QFont& font, ostrel::Color color) {
    auto* label = new ostrel::ThemeLabel(text, font, color);
    label->setWordWrap(true);
    return label;
}

}  // namespace

NoticeCard::NoticeCard(Kind kind, const QString& systemName, const QString& title, const QString& message,
                       const std::optional<QString>& footnote, bool actionsInline, const QList<QWidget*>& actions,
                       QWidget* parent)
    : CardSurface(Theme::radiusCard, parent),
      message_(new MessageText(message, ostrel::themeFont(Theme::caption), messageLines, nullptr)) {
    const bool warning = kind == Kind::warning;
    auto* tile = new SymbolTile(systemName, warning ? Theme::warningTint : Theme::accentTint,
                                warning ? Theme::warningInk : Theme::accentText, 30);

    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    text->addWidget(wrapped(title, ostrel::themeFont(Theme::bodyStrong), Theme::ink));
    text->addWidget(message_);
    if (footnote) text->addWidget(wrapped(*footnote, ostrel::themeFont(Theme::meta), Theme::inkSecondary));
    // Top-aligned in a taller row. Not by the layout's alignment, which would size the column by its
    // hint rather than by the height its wrapped text needs at the width it gets.
    text->addStretch(1);

    auto* textRow = new QHBoxLayout;
    textRow->setSpacing(12);
    textRow->addWidget(tile, 0, Qt::AlignTop);
    textRow->addLayout(text, 1);
    if (actionsInline) {
        for (QWidget* action : actions) textRow->addWidget(action, 0, Qt::AlignTop);
    }

    auto* content = new QVBoxLayout;
    content->setContentsMargins(14, 12, 14, 12);
    content->setSpacing(10);
    content->addLayout(textRow);
    if (!actionsInline && !actions.isEmpty()) {
        auto* actionRow = new QHBoxLayout;
        actionRow->setSpacing(8);
        actionRow->addStretch(1);
        for (QWidget* action : actions) actionRow->addWidget(action, 0, Qt::AlignVCenter);
        content->addLayout(actionRow);
    }
    column()->addLayout(content);
}

QStringList NoticeCard::shownMessageLines() const {
    return message_->shownLines();
}

}  // namespace fernlatch::menu
