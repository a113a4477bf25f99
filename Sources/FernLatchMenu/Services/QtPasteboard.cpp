/*
 * Chooses the clipboard's back end once, in the constructor: a data-control client when
 * DataControlClipboard::connect gives one, Qt's QClipboard otherwise. Each read, write and change
 * notice goes to the data-control client when there is one, and else to QClipboard on the main
 * thread, which other threads reach through a blocking queued call on mainThreadContext_. Change
 * notices from either source reach the watch() callback on the main thread.
 */
#include "FernLatchMenu/Services/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

#include <cstdlib>
#include <string_view>

#include "DesktopPlatform/MainQueue.h"

namespace fernlatch::menu {

namespace {

using DataControl = platform::DataControlClipboard;

constexpr char passwordManagerHint[] = "x-kde-passwordManagerHint";
constexpr char secretHint[] = "secret";

QClipboard& clipboard() {
    return *QGuiApplication::clipboard();
}

bool isWaylandPlatform() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

std::vector<std::string> typesOf(const QMimeData* data) {
    std::vector<std::string> types;
    if (data == nullptr) return types;
    for (const QString& format : data->formats()) types.push_back(format.toStdString());
    // Only the exact hint value "secret" adds the concealed marker, after every format Qt lists.
    if (data->hasFormat(passwordManagerHint) && data->data(passwordManagerHint) == secretHint) {
        types.emplace_back(PasteboardWriter::concealedType);
    }
    return types;
}

// QClipboard may only be touched on the main thread; other threads wait for it there.
template <typename Result, typename Read>
Result onMainThread(QObject& context, Read read) {
    // Already on the main thread the read runs directly, since a blocking queued call to its own
    // thread would never return; elsewhere the caller waits until the main thread has run it.
    if (QThread::currentThread() == context.thread()) return read();
    Result result{};
    QMetaObject::invokeMethod(&context, read, Qt::BlockingQueuedConnection, &result);
    return result;
}

bool named(const char* variable) {
    const char* value = std::getenv(variable);
    // A variable set to an empty string counts as unset.
    return value != nullptr && *value != '\0';
}

}  // namespace

QtPasteboard::QtPasteboard()
    : dataControl_(DataControl::connect([this] {
          // The data-control client calls back from its own thread, so the notice is posted onto
          // the main thread before changed_ runs.
          platform::MainQueue::post(&mainThreadContext_, [this] {
              if (changed_) changed_();
          });
      })) {
    if (dataControl_ == nullptr) {
        // Without data-control, Qt's dataChanged signal, delivered through the same context, is
        // the change notice.
        QObject::connect(&clipboard(), &QClipboard::dataChanged, &mainThreadContext_, [this] {
            if (changed_) changed_();
        });
    }
}

QtPasteboard::~QtPasteboard() {
    // Ends the data-control client, and with it its posting thread, before mainThreadContext_ and
    // changed_ are destroyed.
    dataControl_.reset();
}

QtPasteboard::Backend QtPasteboard::backend() const {
    if (dataControl_ != nullptr) return Backend::dataControl;
    return isWaylandPlatform() ? Backend::qtWithFocus : Backend::qt;
}

bool QtPasteboard::wantsX11Client() {
    // Only a session with both a Wayland and an X display, and no platform forced on Qt, can be
    // run as an X client.
    if (!named("WAYLAND_DISPLAY") || !named("DISPLAY") || named("QT_QPA_PLATFORM")) return false;
    // A client with no callback is connected only to learn whether the compositor offers the
    // manager, and is dropped at once.
    return DataControl::connect({}) == nullptr;
}

std::string QtPasteboard::plainText() {
    if (dataControl_ != nullptr) return dataControl_->read(DataControl::Selection::clipboard).text;
    return onMainThread<std::string>(mainThreadContext_,
                                     [] { return clipboard().text(QClipboard::Clipboard).toStdString(); });
}

std::vector<std::vector<std::string>> QtPasteboard::itemTypes() {
    if (dataControl_ != nullptr) {
        DataControl::Content content = dataControl_->read(DataControl::Selection::clipboard);
        // An empty type list means an empty clipboard: no item rather than one item with no types.
        if (content.types.empty()) return {};
        if (content.passwordHint == secretHint) content.types.emplace_back(PasteboardWriter::concealedType);
        return {content.types};
    }
    return onMainThread<std::vector<std::vector<std::string>>>(mainThreadContext_, [] {
        std::vector<std::vector<std::string>> items;
        const QMimeData* data = clipboard().mimeData(QClipboard::Clipboard);
        if (data != nullptr && !data->formats().isEmpty()) items.push_back(typesOf(data));
        return items;
    });
}

bool QtPasteboard::replaceWithPlainText(const std::string& text) {
    if (dataControl_ != nullptr) return dataControl_->write(text);
    // A Wayland compositor takes a selection only from the client with the focus; Qt keeps its own copy
    // either way, so the focus is what tells.
    const bool focused = QGuiApplication::focusWindow() != nullptr;
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(text));
    clipboard().setMimeData(data, QClipboard::Clipboard);
    // On X11 ownership decides; on Wayland the focus taken before setting must also have been
    // there.
    return clipboard().ownsClipboard() && (!isWaylandPlatform() || focused);
}

void QtPasteboard::postToMain(std::function<void()> call) {
    platform::MainQueue::post(&mainThreadContext_, std::move(call));
}

bool QtPasteboard::seesClipboard() {
    // Only the focus-only Qt back end can be blind; the focus is asked on the main thread like any
    // other Qt read.
    if (backend() != Backend::qtWithFocus) return true;
    return onMainThread<bool>(mainThreadContext_, [] { return QGuiApplication::focusWindow() != nullptr; });
}

void QtPasteboard::watch(std::function<void()> changed) {
    changed_ = std::move(changed);
}

bool QtPasteboard::offersPrimary() const {
    return dataControl_ != nullptr && dataControl_->offersPrimary();
}

std::optional<std::string> QtPasteboard::primaryText() {
    // Only the data-control client reaches the primary selection; Qt's back ends report none.
    if (!offersPrimary()) return std::nullopt;
    return dataControl_->read(DataControl::Selection::primary).text;
}

}  // namespace fernlatch::menu
