// The Devices page: every paired phone in one card, newest pairing first, one row each. At most one row is
// open; it shows the phone's address, a short fingerprint of its key and the day it was paired, with
// Rename and Remove.
//
//     auto* devices = new DevicesPane(appState, &renames, &clipboard);
//     DevicesPane::fingerprint("q83v");   // "ABCD EF"
//
// The first phone is open when the page is made, and again after a removal; a click on the open row closes
// it, a click on another opens that one instead. The list follows the application state's phones (and so
// the user's names for them), a turn of the main loop after they change; a phone that goes away while open leaves no
// row open. Rename asks for a name (renameAlert) and gives it to peer sync, which keeps it on this computer
// only; without peer sync Rename does nothing. Remove asks first, then forgets the phone and tells it; a
// removal that fails says why in an alert ("Couldn't remove <name>"), and the phone stays.
// Texts from phones are plain text. Main thread only; the state and peer sync must outlive the page.
#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FernLatchMenu/Models/Observable.h"
#include "FernLatchMenu/Models/Phone.h"
#include "FernLatchMenu/Models/ViewState.h"

namespace ostrel {
class CardSurface;
}

namespace fernlatch::menu {

class ClipboardText;
class DeviceRow;
class LaterRefresh;
class Renames;

class DevicesPane : public QWidget {
    Q_OBJECT
public:
    // `clipboard`: the program's, which the rename field pastes from and copies to; null: none.
    DevicesPane(ViewState& appState, Renames* renames, ClipboardText* clipboard, QWidget* parent = nullptr);

    // The first 8 bytes of the key, in upper-case hexadecimal, in groups of four digits: "0001 0203 0405
    // 0607"; "–" when the key is not strict Base64, "" for an empty key.
    static std::string fingerprint(std::string_view pubkey);
    // "Android 14 · 192.168.1.20"; "Android · …" when the phone never said its version.
    static std::string meta(const Phone& phone);
    // The day of the pairing ("5 Mar 2024"); "–" when it is not known (0 or less).
    static std::string pairedDate(std::int64_t pairedAtEpochMs);

    // The key of the open row's phone; none when no row is open.
    std::optional<std::string> openPhone() const;

private:
    struct Entry {
        Phone phone;
        DeviceRow* row;
        QWidget* details;
    };

    void render();
    void showOpenRow(bool animated);
    void toggle(const Phone& phone);
    void rename(const Phone& phone);
    void forget(const Phone& phone);
    QWidget* details(const Phone& phone);

    ViewState& appState_;
    Renames* renames_;
    ClipboardText* clipboard_;
    ostrel::CardSurface* card_;
    LaterRefresh* refresh_;
    // Absent: the first phone is open; empty: none is; else the key of the open phone.
    std::optional<std::string> selected_;
    std::vector<Entry> entries_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace fernlatch::menu
