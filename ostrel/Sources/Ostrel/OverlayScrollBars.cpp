/*
 * Installs a proxy of the application's style on a scroll area and on its vertical bar. The proxy
 * answers only the transient-scroll-bar hint with yes and passes every other question to the
 * wrapped style; parented to the area, it is deleted with it.
 */
#include "Ostrel/OverlayScrollBars.h"

#include <QAbstractScrollArea>
#include <QProxyStyle>
#include <QScrollBar>

namespace ostrel {

namespace {

class OverlayScrollBarStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ScrollBar_Transient) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

void useOverlayScrollBars(QAbstractScrollArea& area) {
    auto* overlay = new OverlayScrollBarStyle;
    overlay->setParent(&area);
    area.setStyle(overlay);
    area.verticalScrollBar()->setStyle(overlay);
}

}  // namespace ostrel
