// The popover's Clips tab: the notice the model holds (a password on the clipboard, or a phone's text that
// arrived) over the compose box, which stays whatever notice is up, then "Recent clips" with a "Clear"
// link and the clip history.
//
//     auto* clips = new ClipsTab(environment);   // refills the compose box each time it comes into view
//
// Coming into view, and at each change of the clipboard's text while it shows, the tab asks the model to
// refill the compose box, which follows the clipboard unless the user typed in it. The newest clip with
// exactly the text the clipboard holds (PopoverControl::clipboardText, followed as it changes) carries
// "On clipboard", and "Copy again" on a row puts its text there.
// Ctrl+Return anywhere in the tab sends the compose box's text (ComposeBox::sendIfReady).
// The list shows up to four 50 pt rows and scrolls beyond; it makes rows only for the clips in view, and
// only while the tab shows, and keeps a row while what it shows stays (a new clip makes one row). "Clear"
// empties the history at once. Notice titles and messages, clip texts and names are plain text. Main
// thread only.
#pragma once

#include <QWidget>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchMenu/Models/Observable.h"
#include "FernLatchMenu/Popover/DeferredRefresh.h"
#include "FernLatchMenu/Popover/PopoverEnvironment.h"
#include "FernLatchMenu/Popover/TabColumn.h"

namespace fernlatch::menu {

class ComposeBox;
class LazyRowList;

class ClipsTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int visibleRows = 4;

    explicit ClipsTab(const PopoverEnvironment& environment, QWidget* parent = nullptr);
    ~ClipsTab() override;

    // The notice over the compose box, "passwordNotice" or "textNotice"; null while the model holds none.
    QWidget* notice() const { return notice_; }
    ComposeBox* composeBox() const { return compose_; }
    // The scrolling list, null while the history is empty.
    LazyRowList* clipList() const { return list_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showTop();
    void showClips();
    // While the tab shows: the compose box and the chip follow the clipboard.
    void followClipboard();
    // The rows are made again only when the chip moves to another clip, so a burst of copies elsewhere
    // costs the list nothing and leaves the focus where it is.
    void showOnClipboard();
    // The id of the clip marked "On clipboard", or empty.
    std::string clipOnClipboardId() const;
    QWidget* makeNotice();
    QWidget* makeRow(std::size_t index);
    // What a clip's row shows but its age, which the row keeps up itself: a row is made again only when
    // this changes.
    std::string rowKey(std::size_t index) const;
    void copyAgain(const std::string& text);

    PopoverEnvironment environment_;
    DeferredRefresh topRefresh_;
    DeferredRefresh listRefresh_;
    DeferredRefresh clipboardRefresh_;
    TabColumn column_{};
    QWidget* clear_;
    ComposeBox* compose_;
    QWidget* notice_ = nullptr;
    LazyRowList* list_ = nullptr;
    std::string onClipboardId_;  // the clip marked "On clipboard", or empty
    std::vector<Subscription> subscriptions_;
};

}  // namespace fernlatch::menu
