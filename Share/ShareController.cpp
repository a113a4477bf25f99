#include "Share/ShareController.h"

#include <QFile>

#include "DesktopPlatform/MainQueue.h"
#include "FernLatchCore/ShareOutbox.h"
#include "Ostrel/FileTypeIcon.h"
#include "Platform/UnicodeText.h"
#include "Share/BatchStaging.h"
#include "Share/FileThumbnail.h"
#include "Share/SharePickerView.h"
#include "Share/ShareStatusView.h"
#include "Share/ShareWindow.h"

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
        if (staging_) return;
        finish(shownOutcome_ ? *shownOutcome_ : ShareError::cancelled());
    });

    std::vector<ShareOutbox::SharePeer> peers = ShareOutbox::readPeers();
    if (peers.size() == 1) {
        window_->present(statusView(QStringLiteral("Sending to phone…")), ShareStatusView::contentHeight);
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
            self->window_->present(self->statusView(QStringLiteral("Sending…")), ShareStatusView::contentHeight);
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

void ShareController::stage(std::optional<std::vector<std::string>> targetPubkeys) {
    staging_ = true;
    workers_.emplace_back([this, files = files_, keys = std::move(targetPubkeys), stop = stop_.get_token()]() mutable {
        std::optional<ShareError> failure;
        std::vector<std::string> leftOut;
        try {
            leftOut = stageBatch(files, std::move(keys), stop).failures;
        } catch (const ShareError& error) {
            failure = error;
        }
        MainQueue::post(this, [this, failure, leftOut] { staged(failure, leftOut); });
    });
}

void ShareController::staged(const std::optional<ShareError>& failure, const std::vector<std::string>& leftOut) {
    staging_ = false;
    if (!failure && !leftOut.empty()) {
        // Staged: the user learns what was left out, and the share ends when they have read it.
        shownOutcome_.emplace(std::nullopt);
        window_->present(ShareStatusView::failure(QString::fromStdString(filesLeftOut(leftOut, files_.size())),
                                                  [this] { finish(std::nullopt); }),
                         ShareStatusView::contentHeight);
        return;
    }
    if (!failure || failure->errorCase() == ShareErrorCase::cancelled) {
        finish(failure);
        return;
    }
    // The user learns why in the window; the share ends when they have read it.
    shownOutcome_ = failure;
    window_->present(
        ShareStatusView::failure(QString::fromStdString(failure->what()), [this, failure] { finish(failure); }),
        ShareStatusView::contentHeight);
}

void ShareController::loadFileIcon(SharePickerView* picker) {
    const QString path = QFile::decodeName(QByteArray::fromStdString(files_.front().string()));
    QPointer<FileThumbnail> thumb(picker->thumb());
    workers_.emplace_back([this, path, thumb] {
        const QString type = FileThumbnail::typeOfFile(path);
        MainQueue::post(this, [thumb, type] {
            if (thumb) thumb->setIcon(ostrel::fileTypeIcon(type));
        });
    });
}

void ShareController::finish(const std::optional<ShareError>& failure) {
    if (std::exchange(finished_, true)) return;
    staging_ = false;
    window_->hide();
    if (onFinish_) onFinish_(failure);
}

}  // namespace fernlatch::share
