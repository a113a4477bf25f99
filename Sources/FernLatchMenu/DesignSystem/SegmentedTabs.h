// A segmented bar that chooses one value out of a few, bound to the caller's state: the popover's Files
// and Clips tabs.
//
//     auto* tabs = new SegmentedTabs({{"files", "Files"}, {"clips", "Clips"}},
//         {[&] { return tab; }, [&](const QString& chosen) { tab = chosen; }});
//     tabs->refresh();   // the value changed elsewhere
//
// The segments share the bar's width equally, 28 pt high, 2 pt apart and 2 pt inside a Theme::segmentTrack
// track of radius 9; the selected one lies on a Theme::segmentSelected rounded rectangle of radius 7 with
// a faint shadow. Titles are plain text, 13 pt semibold in Theme::ink, selected or not. The bar keeps no
// selection of its own: a segment is selected when its value equals the binding's, read at each refresh,
// and a click writes the segment's value through the binding (also when it is already selected). A value
// that no segment has leaves none selected. Each segment is a button to assistive technology, named by
// its title, with the selected state. Main thread only.
#pragma once

#include <QWidget>

#include <functional>
#include <vector>

namespace fernlatch::menu {

class SelectableButton;

class SegmentedTabs : public QWidget {
    Q_OBJECT
public:
    struct Option {
        QString value;
        QString title;
    };
    struct Selection {
        std::function<QString()> get;
        std::function<void(const QString&)> set;
    };

    static constexpr int segmentHeight = 28;

    SegmentedTabs(std::vector<Option> options, Selection selection, QWidget* parent = nullptr);

    QString selection() const { return selection_.get(); }
    // Writes through the binding, then shows the new value.
    void setSelection(const QString& value);
    // Shows the binding's current value.
    void refresh();

    const std::vector<SelectableButton*>& segments() const { return segments_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Selection selection_;
    std::vector<QString> values_;
    std::vector<SelectableButton*> segments_;
};

}  // namespace fernlatch::menu
