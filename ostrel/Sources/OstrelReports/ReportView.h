// The content of the "Report a Problem" window: the form while a report is written, sent or has failed,
// and a receipt once it was sent or queued. Everything shown comes from the ReportModel, redrawn on each of
// its changes; the controls write the message, the e-mail address and the details switch back into it.
//
//     auto* view = new ReportView(model, [window] { window->close(); });
//     layout->addWidget(view);   // 520 pt wide, as tall as the screen it shows
//
// The form: an introduction, the message editor (with its placeholder while empty), the e-mail field, the
// attached crash report with "Remove", "Include technical details" with "Show what's sent"/"Hide" and the
// 170 pt preview of exactly what is sent, the privacy note, the failure line (red, while the state is
// `failed`) and "Attach a Crash Report…", "Cancel" and "Send". Return sends unless the focus is in the
// message editor (where it starts a new line); Escape cancels; while sending, "Send" shows a spinner in
// place of its title and takes neither clicks nor Return. The receipts: "Sent to <maker>" with the
// reference (when the endpoint gave one), "Copy reference" and "Done", or "Saved, it'll be sent when
// you're online" with "Done"; Return and Escape close them. "Copy reference" puts the reference on the
// clipboard and reads "Copied" for 2 seconds.
//
// The privacy note names the maker (AppIdentity::maker): "It goes to <maker>, the maker of <app>, and
// nowhere else. …". Where reporting isn't set up (Config::isComplete() does not hold) nothing could be
// sent, so the form says so in place of its introduction ("notSetUp") before anything is typed, leaves the
// privacy note out, and the message, the e-mail field, the details switch and "Show what's sent", "Attach a
// Crash Report…" and "Send" are off; "Cancel" has the focus.
//
// Every text that comes from the user, a file or the endpoint is shown as plain text. The colours follow
// the appearance. Widgets that tests reach have object names: "notSetUp", "privacyNote", "message", "email",
// "crashName", "removeCrash", "includeDetails", "toggleDetails", "preview", "failure", "attach", "cancel", "send",
// "sendSpinner"; "receiptTitle", "receiptText", "reference", "copyReference", "done". Main thread only.
#pragma once

#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVariantAnimation;

namespace ostrel {
class ActivitySpinner;
class ElidedLabel;
class LinkButton;
class StyledButton;
class ThemeLabel;
}  // namespace ostrel

namespace ostrel::reports {

class ReportModel;

class ReportView : public QWidget {
    Q_OBJECT
public:
    // Runs `call` once `period` has passed, unless `context` is gone by then.
    using Delay = std::function<void(std::chrono::milliseconds period, QObject* context, std::function<void()> call)>;

    static constexpr int width = 520;
    static constexpr std::chrono::milliseconds copiedPeriod{2000};

    // `delay` defaults to a single-shot timer.
    ReportView(std::shared_ptr<ReportModel> model, std::function<void()> close, Delay delay = {},
               QWidget* parent = nullptr);
    ~ReportView() override;

    const std::shared_ptr<ReportModel>& model() const { return model_; }
    bool showsReceipt() const { return receipt_ != nullptr; }
    // True while the preview opens or closes.
    bool isAnimating() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void buildForm();
    void buildReceipt();
    void refreshForm();
    void showPreview(bool shown);
    void copyReference();
    void showCopied(bool copied);

    std::shared_ptr<ReportModel> model_;
    std::function<void()> close_;
    Delay delay_;
    QWidget* screen_ = nullptr;
    QWidget* receipt_ = nullptr;

    // The form's live parts.
    QPlainTextEdit* message_ = nullptr;
    QLineEdit* email_ = nullptr;
    QWidget* crashRow_ = nullptr;
    ElidedLabel* crashName_ = nullptr;
    QCheckBox* includeDetails_ = nullptr;
    LinkButton* toggleDetails_ = nullptr;
    QWidget* previewBox_ = nullptr;
    QPlainTextEdit* preview_ = nullptr;
    QVariantAnimation* previewAnimation_ = nullptr;
    bool previewShown_ = false;
    ThemeLabel* failure_ = nullptr;
    StyledButton* send_ = nullptr;
    ActivitySpinner* sendSpinner_ = nullptr;

    // The receipt's copy button.
    StyledButton* copy_ = nullptr;
};

}  // namespace ostrel::reports
