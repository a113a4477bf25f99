#include "FernLatchMenu/Tray/PopoverContent.h"

#include "FernLatchMenu/Windows/PlaceholderView.h"

namespace fernlatch::menu {

namespace {

constexpr QSize placeholderSize{360, 140};

}  // namespace

PopoverContent placeholderPopoverContent(const AppEnvironment&, StatusDropTarget&) {
    auto view = std::make_unique<PlaceholderView>(QStringLiteral("The popover isn't available in this build yet."));
    view->setFixedSize(placeholderSize);
    return PopoverContent{.view = std::move(view)};
}

}  // namespace fernlatch::menu
