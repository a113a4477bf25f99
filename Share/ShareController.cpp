/*
 * Drives one share from window to outcome. start reads the paired phones and stages at once when
 * there is exactly one; otherwise it shows the picker. Staging runs on a worker whose result is
 * posted back to staged on the main thread, which either finishes at once or shows a notice whose
 * close finishes. finish reports to onFinish_ only once, whichever path reaches it first.
 */
#include "Share/ShareController.h"

#include <QFile>

#include <tuple>
#include <utility>

#include "DesktopPlatform/MainQueue.h"
#include "FernLatchCore/ShareOutbox.h"
#include "Ostrel/FileTypeIcon.h"
#include "Platform/UnicodeText.h"
#include "Share/BatchStaging.h"
#include "Share/FileThumbnail.h"
#include "Share/SharePickerView.h"
#include "Share/ShareStatusView.h"
#include "Share/ShareWindow.h"
#include "Share/SharedFiles.h"

namespace fernlatch::share {

using platform::MainQueue;

ShareController::ShareController(std::vector<std::filesystem::path> files, Finish onFinish, QObject* parent)
    : QObject(parent), files_(std::move(files)), onFinish_(std::move(onFinish)) {}

ShareController::~ShareController() {
    // Workers post to this object; joining them first means none posts to a half-destroyed one.
    workers_.clear();
}

void ShareController::start() {
    window_ = std::make_unique<ShareWindow>();
    window_->setOnCloseRequest([this] {
        // While staging, the close request is ignored; the status view's stop button cancels
        // instead. After a notice is shown, closing reports the outcome that notice showed.
        if (staging_) return;
        finish(shownOutcome_ ? *shownOutcome_ : ShareError::cancelled());
    });

    std::vector<ShareOutbox::SharePeer> peers = ShareOutbox::readPeers();
    // With exactly one phone there is nothing to pick: staging starts with no target keys and no
    // picker is built. Zero phones still show the picker, with canSend false and no icon load.
    if (peers.size() == 1) {
        present(statusView(QStringLiteral("Sending to phone…")));
        window_->showCentred();
        stage(std::nullopt);
        return;
    }

    const bool canSend = !peers.empty();
    const QString firstFileName = QString::fromStdString(platform::utf8Lossy(files_.front().filename().string()));
    QPointer<ShareController> self(this);
    auto* picker = new SharePickerView(
        firstFileName, std::move(peers),
        [self](std::vector<std::string> keys) {
            if (!self) return;
            self->present(self->statusView(QStringLiteral("Sending…")));
            self->stage(std::move(keys));
        },
        [self] {
            if (self) self->finish(ShareError::cancelled());
        });
    window_->present(picker, picker->contentHeight());
    window_->showCentred();
    if (canSend) loadFileIcon(picker);
}

ShareStatusView* ShareController::statusView(const QString& text) {
    return new ShareStatusView(text, [this] { stop_.request_stop(); });
}

namespace {

// Stages the files of the share (a folder's files for a folder); what was left out, and of how many.
std::pair<std::vector<std::string>, std::size_t> stageFiles(const std::vector<std::filesystem::path>& shared,
                                                            std::optional<std::vector<std::string>> targetPubkeys,
                                                            const std::stop_token& stop) {
    FilesToSend found = filesToSend(shared, stop);
    // A stop during the search for files ends as a cancel rather than as "nothing read", even when
    // some files were found.
    if (stop.stop_requested()) throw ShareError::cancelled();
    std::vector<std::string>& leftOut = found.failures;
    // The count includes unreadable files: for example, 3 found plus 1 failure gives 4, the total
    // the left-out notice is measured against.
    const std::size_t count = found.files.size() + leftOut.size();
    if (found.files.empty()) throw ShareError::nothingRead(leftOut);
    try {
        const std::vector<std::string> notCopied = stageBatch(found.files, std::move(targetPubkeys), stop).failures;
        leftOut.insert(leftOut.end(), notCopied.begin(), notCopied.end());
    } catch (const ShareError& error) {
        // When stageBatch copied nothing and the search had already left files out, both lists are
        // merged into one nothingRead error. Any other error, or a nothingRead with no earlier
        // failures, is rethrown unchanged.
        if (error.errorCase() != ShareErrorCase::nothingRead || leftOut.empty()) throw;
        leftOut.insert(leftOut.end(), error.failures().begin(), error.failures().end());
        throw ShareError::nothingRead(leftOut);
    }
    return {std::move(leftOut), count};
}

}  // namespace

void ShareController::stage(std::optional<std::vector<std::string>> targetPubkeys) {
    staging_ = true;
    // The worker owns copies of the files, keys and stop token; it touches this object only to
    // post its result to the main queue, where staged runs.
    workers_.emplace_back([this, files = files_, keys = std::move(targetPubkeys), stop = stop_.get_token()]() mutable {
        std::optional<ShareError> failure;
        std::vector<std::string> leftOut;
        std::size_t count = 0;
        try {
            std::tie(leftOut, count) = stageFiles(files, std::move(keys), stop);
        } catch (const ShareError& error) {
            failure = error;
        }
        MainQueue::post(this, [this, failure, leftOut, count] { staged(failure, leftOut, count); });
    });
}

void ShareController::staged(const std::optional<ShareError>& failure, const std::vector<std::string>& leftOut,
                             std::size_t count) {
    staging_ = false;
    // A partial success shows what was left out. shownOutcome_ holds "no error", so closing the
    // window afterwards also finishes without an error.
    if (!failure && !leftOut.empty()) {
        // Staged: the user learns what was left out, and the share ends when they have read it.
        shownOutcome_.emplace(std::nullopt);
        showNotice(QString::fromStdString(filesLeftOut(leftOut, count)), [this] { finish(std::nullopt); });
        return;
    }
    // A full success and a cancel both finish at once, with no notice.
    if (!failure || failure->errorCase() == ShareErrorCase::cancelled) {
        finish(failure);
        return;
    }
    // The user learns why in the window; the share ends when they have read it.
    shownOutcome_ = failure;
    showNotice(QString::fromStdString(failure->what()), [this, failure] { finish(failure); });
}

void ShareController::showNotice(const QString& text, std::function<void()> onClose) {
    present(ShareStatusView::failure(text, std::move(onClose)));
}

void ShareController::present(ShareStatusView* view) {
    window_->present(view, view->contentHeight());
}

void ShareController::loadFileIcon(SharePickerView* picker) {
    const QString path = QFile::decodeName(QByteArray::fromStdString(files_.front().string()));
    QPointer<FileThumbnail> thumb(picker->thumb());
    // The type lookup may block on the file, so it runs on a worker; the thumbnail is reached
    // through a QPointer because it may be destroyed before the result arrives.
    workers_.emplace_back([this, path, thumb] {
        const QString type = FileThumbnail::typeOfFile(path);
        MainQueue::post(this, [thumb, type] {
            if (thumb) thumb->setIcon(ostrel::fileTypeIcon(type));
        });
    });
}

void ShareController::finish(const std::optional<ShareError>& failure) {
    // Later calls, from the close request, a notice or the picker, return at once.
    if (std::exchange(finished_, true)) return;
    staging_ = false;
    window_->hide();
    if (onFinish_) onFinish_(failure);
}

}  // namespace fernlatch::share
