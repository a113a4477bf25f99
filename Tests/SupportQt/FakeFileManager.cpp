/*
 * Serves the file manager interface on the given bus and appends each ShowItems call to a list
 * that tests read or wait on.
 */
#include "SupportQt/FakeFileManager.h"

namespace fernlatch::testing {

FakeFileManager::FakeFileManager(const QString& busAddress) : host_(busAddress) {
    host_.serve(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"), this);
}

bool FakeFileManager::waitForShowItems(std::size_t count, int timeoutMs) const {
    // qWaitFor runs the event loop, and only that lets the calls arrive.
    return QTest::qWaitFor([&] { return shownItems_.size() >= count; }, timeoutMs);
}

void FakeFileManager::ShowItems(const QStringList& uris, const QString& startupId) {
    shownItems_.push_back({uris, startupId});
}

}  // namespace fernlatch::testing
