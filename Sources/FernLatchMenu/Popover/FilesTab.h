// The popover's Files tab: at the top, the popover's one file send (a drop zone while nothing is sent, a
// progress card while a send wakes the phone or runs, a done card, a card of a cancelled send with what it
// sent, or a failure card, with Try Again beside OK where trying again can help, after it), below it
// "Recent files" with an "Open folder" link and the four newest recent files. The tab only reads the send
// card; its buttons call the card's verbs (Cancel, Try Again; Done and OK acknowledge).
//
//     auto* files = new FilesTab(environment);
//
// The drop zone hands the drags over it to the tray's drop target, which refuses them or shows their
// count (the model's drag count) and sends the dropped files through the model; a click runs the file
// picker. The progress card's title names the send and the phone, with ", then <n> more" while sends
// wait behind it (the phone's name shortens first); the line under it names the files under way, on one
// line shortened to fit. Its caption is worked out again every second while it is shown, and its bar is
// named by the whole title and described by the caption. Its title, names line and caption are labels to a
// reader, each named by its whole text, and each as tall as its font's lines. The recent files are a list ("Recent
// files") of named rows. A recent file's row reveals the file in the file manager ("Show in Folder"); it never opens
// it. "Open folder" creates the receive folder when it is missing and opens it, or has the notifier say why it cannot
// (PopoverControl::openReceiveFolder). Names are plain text. Main thread only.
#pragma once

#include <QFontMetrics>
#include <QWidget>

#include <chrono>
#include <cstddef>
#include <vector>

#include "FernLatchMenu/Models/Observable.h"
#include "FernLatchMenu/Popover/DeferredRefresh.h"
#include "FernLatchMenu/Popover/PopoverEnvironment.h"
#include "FernLatchMenu/Popover/TabColumn.h"
#include "FernLatchMenu/Services/FileSendControl.h"

namespace fernlatch::menu {

class LazyRowList;

class FilesTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int recentFilesShown = 4;
    static constexpr std::chrono::seconds captionInterval{1};
    // How long a running send may move no byte before its caption says it waits for the phone rather than
    // how long is left.
    static constexpr std::chrono::seconds stillShown{5};

    explicit FilesTab(const PopoverEnvironment& environment, QWidget* parent = nullptr);
    ~FilesTab() override;

    // The card's caption: "<index> of <count> · <done> of <total>", with " · about <duration> left" once
    // more than a second has passed and some but not all bytes are sent; while the send moves no byte
    // (`still`), " · waiting for the phone" instead of a time that would only grow.
    static QString progressLine(const FileSendControl::Progress& progress,
                                std::chrono::steady_clock::time_point startedAt,
                                std::chrono::steady_clock::time_point now, bool still = false);
    // The progress card's title as it is drawn in `width`: `words` shortened at their end, then `more`
    // (what waits behind the send) whole.
    static QString fittedTitle(const QString& words, const QString& more, const QFontMetrics& metrics, int width);
    // The drop zone's sentence for the phone's name, highlighted or not, with the files dragged (0: unknown).
    static QString dropZoneText(bool highlighted, int dragCount, const QString& phoneName);
    // "1 file", "2 files".
    static QString countedFiles(int count);

    // The widget the top area shows now: "dropZone", "progressCard", "doneCard", "canceledCard" or
    // "failureCard".
    QWidget* topArea() const { return top_; }
    // The list of recent files, null while there are none.
    LazyRowList* recentList() const { return list_; }

private:
    class DropZone;
    class ProgressCard;

    void showTop();
    void showRecentFiles();
    QWidget* makeRow(std::size_t index);
    void openFolder();
    QWidget* makeTop(const FileSendControl::Phase& phase);
    // The card of a send that ended: `disc`, `texts` and the link titled `link` that puts it away.
    QWidget* endedCard(QWidget* disc, QLayout* texts, const QString& link, const char* name);

    PopoverEnvironment environment_;
    DeferredRefresh topRefresh_;
    DeferredRefresh listRefresh_;
    TabColumn column_{};
    QWidget* top_ = nullptr;
    LazyRowList* list_ = nullptr;
    FileSendControl::Phase::Case shownKind_ = FileSendControl::Phase::Case::idle;
    std::vector<Subscription> subscriptions_;
};

}  // namespace fernlatch::menu
