#include "FernLatchMenu/Services/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

#include "DesktopPlatform/MainQueue.h"

namespace fernlatch::menu {

namespace {

constexpr char passwordManagerHint[] = "x-kde-passwordManagerHint";

QClipboard& clipboard() {
    return *QGuiApplication::clipboard();
}

std::vector<std::string> typesOf(const QMimeData* data) {
    std::vector<std::string> types;
    if (data == nullptr) return types;
    for (const QString& format : data->formats()) types.push_back(format.toStdString());
    if (data->hasFormat(passwordManagerHint) && data->data(passwordManagerHint) == "secret") {
        types.emplace_back(PasteboardWriter::concealedType);
    }
    return types;
}

// QClipboard may only be touched on the main thread; other threads wait for it there.
template <typename Result, typename Read>
Result onMainThread(QObject& context, Read read) {
    if (QThread::currentThread() == context.thread()) return read();
    Result result{};
    QMetaObject::invokeMethod(&context, read, Qt::BlockingQueuedConnection, &result);
    return result;
}

}  // namespace

QtPasteboard::QtPasteboard() = default;

std::string QtPasteboard::plainText() {
    return onMainThread<std::string>(mainThreadContext_,
                                     [] { return clipboard().text(QClipboard::Clipboard).toStdString(); });
}

std::vector<std::vector<std::string>> QtPasteboard::itemTypes() {
    return onMainThread<std::vector<std::vector<std::string>>>(mainThreadContext_, [] {
        std::vector<std::vector<std::string>> items;
        const QMimeData* data = clipboard().mimeData(QClipboard::Clipboard);
        if (data != nullptr && !data->formats().isEmpty()) items.push_back(typesOf(data));
        return items;
    });
}

void QtPasteboard::replaceWithPlainText(const std::string& text) {
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(text));
    clipboard().setMimeData(data, QClipboard::Clipboard);
}

void QtPasteboard::postToMain(std::function<void()> call) {
    platform::MainQueue::post(&mainThreadContext_, std::move(call));
}

}  // namespace fernlatch::menu
