// The names the user gives in the settings: a paired phone's and this computer's. Peer sync stores them
// and tells the phones; the settings pages use only this.
//
//     renames.renamePeer(phone, typed);
#pragma once

#include <string_view>

#include "FernLatchMenu/Models/Phone.h"

namespace fernlatch::menu {

class Renames {
public:
    virtual ~Renames() = default;

    // Sets the user's name for `phone`, cleaned; its own host name, or a name that cleans to nothing,
    // removes it. Then the views and the share helper's phone list see the new name.
    virtual void renamePeer(const Phone& phone, std::string_view name) = 0;
    // Stores the cleaned name as this computer's name unless it is empty.
    virtual void renameSelf(std::string_view name) = 0;
};

}  // namespace fernlatch::menu
