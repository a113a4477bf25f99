// One share, from the files named on the command line to a staged batch: the share helper's whole course.
//
//     ShareController controller(files, [&](std::optional<ShareError> failure) { ... });
//     controller.start();   // shows the window; the outcome arrives later, once, on the main thread
//
// The share sends the files the command line names, and the files in the folders it names (filesToSend),
// which are found while the window says "Sending…".
//
// start() reads the phone list (ShareOutbox::readPeers) and shows the share window:
//   - one phone: "Sending to phone…" and the batch is staged at once, for the application's default phone
//     (no targetPubkeys);
//   - several phones: the picker; Send shows "Sending…" and stages the batch for the chosen phones;
//   - no phone: the empty picker, which can only be cancelled.
// Cancel (or closing the window while the picker shows) ends the share with ShareError::cancelled and
// writes nothing. Staging runs on a worker thread while the window shows the status and a Cancel button,
// which stops the copy (ShareError::cancelled): the application, which sends each file as it is handed
// over, sends no more of the batch (stageBatch says how); a close then is refused, so a batch is always
// finished or ended. A failure is shown in the window with an OK button, and the share
// ends with it once the user dismisses it (OK, Return, Escape or closing the window); so are the files a
// staged batch left out, each with why it could not be read (filesLeftOut), before the share ends staged. The outcome
// is nullopt when the batch was staged and the pending signal posted, else the ShareError; the window is hidden first.
//
// Once the picker shows, the first file's real type icon is read on a worker and replaces the thumbnail
// guessed from its name. The destructor waits for running workers. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "Share/ShareError.h"

namespace fernlatch::share {

class ShareWindow;
class SharePickerView;
class ShareStatusView;

class ShareController : public QObject {
    Q_OBJECT
public:
    using Finish = std::function<void(const std::optional<ShareError>& failure)>;

    // `files` is not empty (see sharedFiles).
    ShareController(std::vector<std::filesystem::path> files, Finish onFinish, QObject* parent = nullptr);
    ~ShareController() override;

    void start();

    // Null before start().
    ShareWindow* window() const { return window_.get(); }

private:
    ShareStatusView* statusView(const QString& text);
    void present(ShareStatusView* view);
    void stage(std::optional<std::vector<std::string>> targetPubkeys);
    // `leftOut`: why each file the staged batch lacks could not be copied, of `count` files.
    void staged(const std::optional<ShareError>& failure, const std::vector<std::string>& leftOut, std::size_t count);
    // The notice with an OK button that calls `onClose`.
    void showNotice(const QString& text, std::function<void()> onClose);
    void loadFileIcon(SharePickerView* picker);
    void finish(const std::optional<ShareError>& failure);

    const std::vector<std::filesystem::path> files_;
    Finish onFinish_;
    std::unique_ptr<ShareWindow> window_;
    bool staging_ = false;
    bool finished_ = false;
    std::stop_source stop_;  // Cancel while staging
    // What the notice the window shows ends the share with: a failure, or nullopt for what a staged batch
    // left out.
    std::optional<std::optional<ShareError>> shownOutcome_;
    // Declared last, so they are joined before anything they use is destroyed.
    std::vector<std::jthread> workers_;
};

}  // namespace fernlatch::share
