// A 50 pt row of the popover's history lists: a leading picture, a title, a second line with the
// caller's text and the entry's age, and one action button.
//
//     auto* row = new HistoryRow(new FileThumbnail(path, 36, thumbnails), fileName,
//                                "Received from " + phone + " · 2.4 MB", entry.date, std::nullopt,
//                                "magnifyingglass", "Show in Folder", [=] { opener.reveal(path); });
//
// The title is plain text in 13 pt medium, cut in its middle so that its start and extension stay; the
// second line is "<meta> · <age>" in Theme::meta and Theme::inkSecondary, after an optional chip (a short
// label in Theme::accentText on Theme::accentTint). The age is Format::ago of the entry's date, worked out
// again every 60 s from when the row was made and whenever the caller calls refreshAge(). The row's
// background lights up in Theme::control at 60 % while the pointer is over it. The action button's tool tip
// is its label and its accessible name "<label>: <title>", so a screen reader tells which row it acts on.
// A screen reader reads the row as a list item named by what it shows ("holiday.jpg, On clipboard, From
// Pixel, 2.4 MB, just now": the middle dots are read as pauses), holding its action button; in a
// LazyRowList it is an item of that list. The row owns `leading`.
// Main thread only.
#pragma once

#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

#include "FernLatchMenu/DesignSystem/Format.h"

class QAbstractButton;
class QTimer;

namespace ostrel {
class ElidedLabel;
}

namespace fernlatch::menu {

class HistoryRow : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<Format::Date()>;

    static constexpr int rowHeight = 50;
    static constexpr std::chrono::seconds ageRefreshInterval{60};

    HistoryRow(QWidget* leading, const QString& title, const QString& meta, Format::Date date,
               const std::optional<QString>& chip, const QString& actionSymbol, const QString& actionLabel,
               std::function<void()> action, Clock now = std::chrono::system_clock::now, QWidget* parent = nullptr);

    // "<meta> · <age>" as shown.
    QString secondLine() const;
    // The row as a screen reader names it.
    QString spokenText() const;
    QAbstractButton* actionButton() const { return action_; }
    bool isHovering() const { return hovering_; }
    void refreshAge();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString title_;
    std::optional<QString> chip_;
    QString meta_;
    Format::Date date_;
    Clock now_;
    bool hovering_ = false;
    ostrel::ElidedLabel* secondLine_;
    QAbstractButton* action_;
    QTimer* ageTimer_;
};

}  // namespace fernlatch::menu
