// A file manager (org.freedesktop.FileManager1) on a test's bus that records what it was asked to show.
//
//     FakeFileManager fileManager(QString::fromStdString(bus.address()));
//     opener.reveal({file});                            // the code under test, on the same bus
//     ASSERT_TRUE(fileManager.waitForShowItems(1));
//     EXPECT_EQ(fileManager.shownItems()[0].uris, QStringList{"file:///tmp/x/run.sh"});
//
// Main thread only; calls are answered while the event loop runs.
#pragma once

#include <QObject>
#include <QStringList>

#include <cstddef>
#include <vector>

#include "SupportQt/DBusServiceHost.h"
#include "SupportQt/Waiting.h"

namespace fernlatch::testing {

class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    struct ShowItemsCall {
        QStringList uris;
        QString startupId;
    };

    explicit FakeFileManager(const QString& busAddress);

    const std::vector<ShowItemsCall>& shownItems() const { return shownItems_; }
    // Runs the event loop until `count` ShowItems calls have arrived in all, or the time is up.
    bool waitForShowItems(std::size_t count, int timeoutMs = waitMs) const;

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId);

private:
    DBusServiceHost host_;
    std::vector<ShowItemsCall> shownItems_;
};

}  // namespace fernlatch::testing
