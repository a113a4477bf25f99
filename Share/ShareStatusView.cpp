#include "Share/ShareStatusView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>

#include <cmath>
#include <numbers>

#include "Ostrel/ThemeLabel.h"
#include "Share/ShareFonts.h"

namespace fernlatch::share {

namespace {

// An indeterminate progress indicator of the small size: twelve spokes, the brightest one stepping round
// twelve times a second, each following spoke fainter.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
        setFixedSize(16, 16);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        timer_->setInterval(1000 / spokes);
        connect(timer_, &QTimer::timeout, this, [this] {
            step_ = (step_ + 1) % spokes;
            update();
        });
        timer_->start();
        ostrel::repaintOnAppearanceChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(width() / 2.0, height() / 2.0);
        QColor ink = ostrel::Theme::inkSecondary.resolved();
        for (int i = 0; i < spokes; ++i) {
            // The spoke `step_` is the head; the ones behind it fade.
            const int behind = (step_ - i + spokes) % spokes;
            ink.setAlphaF(static_cast<float>(1.0 - 0.75 * behind / (spokes - 1)));
            painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
            const qreal angle = 2 * std::numbers::pi * i / spokes;
            const QPointF direction(std::sin(angle), -std::cos(angle));
            painter.drawLine(direction * 3.8, direction * 7.0);
        }
    }

private:
    static constexpr int spokes = 12;
    QTimer* timer_;
    int step_ = 0;
};

}  // namespace

ShareStatusView::ShareStatusView(const QString& text, QWidget* parent)
    : QWidget(parent), label_(new ostrel::ThemeLabel(text, shareFont(13, QFont::Medium), ostrel::Theme::ink)) {
    setObjectName(QStringLiteral("shareStatus"));
    setAccessibleName(text);
    setFixedSize(400, contentHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addStretch(1);
    row->addWidget(new Spinner(this), 0, Qt::AlignVCenter);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    row->addStretch(1);
}

QString ShareStatusView::text() const {
    return label_->text();
}

}  // namespace fernlatch::share
