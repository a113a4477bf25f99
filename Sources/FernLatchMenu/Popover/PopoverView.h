// The whole content of the tray popover, 360 pt wide and as tall as what it shows: a header with the
// program's name, the receive status and the "Add a phone" and "Settings" buttons; the paired phones as
// tiles; then the Files and Clips tabs, or an invitation to pair a phone while none is paired. Escape
// closes the popover.
//
//     auto* content = new PopoverView(environment);   // the tray shell's popover embeds it
//
// The status reads "Ready to receive" on a green dot while the receive service listens, and "Can't save
// received files" on an amber dot while it listens but the receive folder cannot take files (why as the
// tool tip); "Not receiving", or the reason in a few words where it is known ("Port 47819 is in use"), on
// an amber dot while it does not (its error as the tool tip, or why the receive folder cannot take files), or "No
// phones paired" on a grey one when there is no phone, whatever the receive service says. The tool tip's text is
// the accessible description of the status text, and there is none while the line needs no more words. A click on a
// tile selects its phone for sends; its remove button asks first and then forgets the phone and tells it. While a send
// wakes a phone or runs, the selected tile shows busy and no tile takes clicks. Names are plain text. Tab and Shift+Tab
// go through the controls in the order they are read (line by line from the top, each line from the left: the header's
// buttons, the phones, the tabs, the content), and focusOrder() lists that order. Main thread only.
#pragma once

#include <QWidget>

#include <vector>

#include "FernLatchMenu/Models/Observable.h"
#include "FernLatchMenu/Models/Phone.h"
#include "FernLatchMenu/Popover/DeferredRefresh.h"
#include "FernLatchMenu/Popover/PopoverEnvironment.h"

class QLabel;
class QVBoxLayout;

namespace ostrel {
class ThemeLabel;
}

namespace fernlatch::menu {

class ClipsTab;
class FilesTab;
class SegmentedTabs;

class PopoverView : public QWidget {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 360;

    explicit PopoverView(const PopoverEnvironment& environment, QWidget* parent = nullptr);
    ~PopoverView() override;

    // Asks whether to remove the phone; when the user agrees, forgets it here and tells the phone. A removal
    // that fails is told with why ("Couldn't remove <name>"), and the phone stays.
    void confirmRemove(const Phone& phone);

    // 360 pt wide and as tall as the content is at that width (the phone tiles wrap).
    QSize sizeHint() const override;

    QString statusText() const;
    // What the status line's tool tip says beyond its text; empty when nothing.
    QString statusDetail() const;
    // The status dot's colour in the appearance of the moment.
    QColor statusColor() const;

    QWidget* statusLine() const { return statusLine_; }
    QWidget* phoneRow() const { return phoneRow_; }
    SegmentedTabs* tabBar() const { return tabs_; }
    FilesTab* filesTab() const { return files_; }
    ClipsTab* clipsTab() const { return clips_; }
    QWidget* emptyState() const { return empty_; }

    // The shown, enabled controls that Tab reaches, in the order it reaches them.
    QList<QWidget*> focusOrder() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QWidget* makeHeader();
    QWidget* makeEmptyState();
    void showStatus();
    void showPhones();
    void showContent();

    PopoverEnvironment environment_;
    DeferredRefresh statusRefresh_;
    DeferredRefresh phonesRefresh_;
    DeferredRefresh contentRefresh_;
    QWidget* statusLine_ = nullptr;
    QWidget* dot_ = nullptr;
    ostrel::ThemeLabel* statusLabel_ = nullptr;
    QWidget* phoneRow_;
    SegmentedTabs* tabs_;
    QWidget* tabBarHolder_;
    FilesTab* files_;
    ClipsTab* clips_;
    QWidget* empty_;
    bool tilesBusy_ = false;  // the busy flag the tiles show
    std::vector<Subscription> subscriptions_;
};

}  // namespace fernlatch::menu
