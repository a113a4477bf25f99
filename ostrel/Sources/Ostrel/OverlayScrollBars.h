// Scroll bars that lie over the content and show only while it scrolls, where the style can draw them so
// (Qt's own Fusion style can; others keep their usual bars).
//
//     auto* scroll = new QScrollArea;
//     useOverlayScrollBars(*scroll);
//
// Main thread only.
#pragma once

class QAbstractScrollArea;

namespace ostrel {

void useOverlayScrollBars(QAbstractScrollArea& area);

}  // namespace ostrel
