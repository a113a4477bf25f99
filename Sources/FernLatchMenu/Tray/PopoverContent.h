// The popover's view and the model it works on, made once by the tray shell's build() and hosted in its
// popover window. Its drop zone hands file drags to the content's PopoverDropRules, which works on the
// same model and on the window that hosts it. The program's factory is App/PopoverFactory.h's.
//
//     PopoverContent content = services.makeContent(environment, window);   // in build()
//     host = std::make_unique<PopoverHost>(std::move(content.view));
//
// Main thread only.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "FernLatchMenu/Environment/AppEnvironment.h"
#include "FernLatchMenu/Services/PopoverControl.h"
#include "FernLatchMenu/Services/PopoverDropRules.h"

namespace fernlatch::menu {

struct PopoverContent {
    std::unique_ptr<QWidget> view;
    // What the view works on; kept until after the view is gone.
    std::shared_ptr<PopoverControl> model;
    std::shared_ptr<PopoverDropRules> drops;
};

using PopoverContentFactory = std::function<PopoverContent(const AppEnvironment& environment, PopoverWindow& window)>;

}  // namespace fernlatch::menu
