// Whether the program starts when the user logs in; the general settings page reads and switches it.
//
//     XdgAutostartLoginItem loginItem;
//     try {
//         loginItem.setEnabled(true);
//     } catch (const LoginItemError&) {
//         note = "macOS didn't allow this. Try again from System Settings › General › Login Items.";
//     }
//     bool on = loginItem.isEnabled();
//
// XdgAutostartLoginItem is the desktop's; tests of the settings page give theirs. Main thread only.
#pragma once

#include <string>

#include "Platform/Error.h"

namespace fernlatch::platform {

enum class LoginItemErrorCase {
    writeFailed,   // the desktop's record could not be written
    removeFailed,  // nor removed
};

class LoginItemError : public CaseError<LoginItemErrorCase> {
public:
    using CaseError::CaseError;
};

class LoginItem {
public:
    virtual ~LoginItem() = default;

    virtual bool isEnabled() const = 0;
    // Throws LoginItemError when the change could not be made; the state is then as it was.
    virtual void setEnabled(bool enabled) = 0;
};

}  // namespace fernlatch::platform
