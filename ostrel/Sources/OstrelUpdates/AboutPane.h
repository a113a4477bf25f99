// The ready-made About pane: the program's icon and name, its version line with the update status beside
// it, a short summary, a row of links and a small footer, all centred.
//
//     auto* about = new AboutPane(updater, "FernLatch", "Send files between this computer and your phones.",
//                                 {AboutLink::toUrl("Website", "https://fernlatch.example"),
//                                  AboutLink("Acknowledgements", [] { showAcknowledgements(); })},
//                                 "© Pellwick", [&] { openUpdatesPage(); });
//
// The version row reads the updater: an offer shows " · " and a link "<version> available" that runs
// showUpdates; otherwise, after a check, " · up to date"; before any check, only the version line. It
// follows the updater's changes. Texts are plain text. Main thread only.
#pragma once

#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>

#include "OstrelUpdates/Updater.h"

class QHBoxLayout;

namespace ostrel::updates {

struct AboutLink {
    // A link that runs `action`; every link made gets an id of its own.
    AboutLink(QString title, std::function<void()> action);
    // A link that opens `url` with the desktop's handler for it (the browser, for a web address); text
    // that is not an absolute URL makes a link that does nothing.
    static AboutLink toUrl(QString title, const QString& url);

    QUuid id;
    QString title;
    std::function<void()> action;
};

class AboutPane : public QWidget {
    Q_OBJECT
public:
    AboutPane(Updater& updater, const QString& appName, const QString& summary, const QList<AboutLink>& links,
              const QString& footer, std::function<void()> showUpdates, QWidget* parent = nullptr);

    // "Version 2.0", "Version 2.0 (45)" when the build differs, "Version – (7)" without a short version.
    static QString versionLine();

private:
    void renderVersionRow();

    QPointer<Updater> updater_;
    std::function<void()> showUpdates_;
    QHBoxLayout* versionRow_ = nullptr;
};

}  // namespace ostrel::updates
