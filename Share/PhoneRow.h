// One phone of the share picker: a 52 pt card with the phone symbol, the phone's name, an optional second
// line and a selection mark; a click anywhere on it selects or deselects it.
//
//     auto* row = new PhoneRow(peer, true, [](const std::string& pubkey, bool on) { ... });
//
// Selected, the card is tinted with the accent colour and outlined in it and shows a filled check mark;
// not selected, it is a faint grey card with an empty circle. An empty subtitle shows the name alone,
// vertically centred. The row is a checkable button to assistive technology (object name "phoneRow",
// accessible name the phone's name) and to the keyboard: Tab reaches it and Space flips it, with the kit's
// focus mark (only when the keyboard brought the focus).
#pragma once

#include <QAbstractButton>

#include <functional>
#include <string>

#include "FernLatchCore/ShareOutbox.h"

namespace fernlatch::share {

class PhoneRow : public QAbstractButton {
    Q_OBJECT
public:
    using ToggleAction = std::function<void(const std::string& pubkey, bool isOn)>;

    static constexpr int rowHeight = 52;

    PhoneRow(const ShareOutbox::SharePeer& peer, bool isOn, ToggleAction onToggle, QWidget* parent = nullptr);

    const std::string& pubkey() const { return pubkey_; }
    bool isOn() const { return isChecked(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string pubkey_;
    ToggleAction onToggle_;
};

}  // namespace fernlatch::share
