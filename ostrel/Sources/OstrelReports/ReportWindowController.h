// The one "Report a Problem" window: made on the first show, then kept (closing it only hides it), with a
// new ReportView for each model it is given.
//
//     ReportWindowController controller;
//     controller.show(ReportModel::make(reports));   // a fresh report, window centred and in front
//
// The window is 520 pt wide and exactly as tall as its view, following it when the view grows or shrinks
// (the preview, the failure line, a receipt); the user cannot resize it. Every show replaces the view
// (and with it the model the window shows), centres the window on the screen under the pointer, also when
// it was open already, and brings it to the front with the keyboard focus in the view. While shown it
// counts as an open window of the program (DockPresence). Main thread only.
#pragma once

#include <QPointer>

#include <memory>

#include "OstrelReports/ReportView.h"

namespace ostrel::reports {

class ReportWindow;

class ReportWindowController {
public:
    inline static const QString title = QStringLiteral("Report a Problem");

    // `delay` is handed to every view (see ReportView).
    explicit ReportWindowController(ReportView::Delay delay = {});
    ~ReportWindowController();

    ReportWindowController(const ReportWindowController&) = delete;
    ReportWindowController& operator=(const ReportWindowController&) = delete;

    void show(std::shared_ptr<ReportModel> model);

    // The window once made, else null.
    QWidget* window() const;
    // The view it shows now, else null.
    ReportView* view() const { return view_; }

private:
    ReportView::Delay delay_;
    std::unique_ptr<ReportWindow> window_;
    QPointer<ReportView> view_;
};

}  // namespace ostrel::reports
