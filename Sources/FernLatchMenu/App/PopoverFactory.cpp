/*
 * Makes the popover's content for the tray shell: each call of the returned factory builds a
 * picker, a model and drop rules in one shared block and puts a view over them.
 */
#include "FernLatchMenu/App/PopoverFactory.h"

#include <memory>

#include "FernLatchMenu/Popover/PopoverView.h"
#include "FernLatchMenu/Popover/QtFilePicker.h"
#include "FernLatchMenu/Services/PopoverModel.h"

namespace fernlatch::menu {

namespace {

// The popover model with the file picker it runs, which is made first and goes last, and the drop
// target over the model.
struct PickingModel {
    // picker is declared first, so it is made before the model takes it and destroyed after the
    // model and the drops.
    PickingModel(AppState& appState, const PopoverServices& services, PopoverWindow& window)
        : model({.appState = appState,
                 .sends = services.sends,
                 .sender = services.sender,
                 .clipboard = services.clipboard,
                 .notifier = services.notifier,
                 .filePicker = picker,
                 .clock = services.clock}),
          drops(model, window) {}

    QtFilePicker picker;
    PopoverModel model;
    PopoverDropRules drops;
};

}  // namespace

PopoverContentFactory popoverContentFactory(PopoverServices services) {
    // The services are copied into the closure, but their members are references, so every content
    // made shares the same objects.
    return [services](const AppEnvironment& environment, PopoverWindow& window) {
        auto owned = std::make_shared<PickingModel>(services.appState, services, window);
        // The model and drops pointers alias the one block, which lives until both are released;
        // the view only holds references into it.
        return PopoverContent{
            .view = std::make_unique<PopoverView>(PopoverEnvironment{.state = environment.state,
                                                                     .preferences = environment.preferences,
                                                                     .clips = environment.clips,
                                                                     .router = environment.router,
                                                                     .model = owned->model,
                                                                     .drops = owned->drops,
                                                                     .thumbnails = services.thumbnails,
                                                                     .opener = services.opener,
                                                                     .keyRoute = environment.keyRoute}),
            .model = std::shared_ptr<PopoverControl>(owned, &owned->model),
            .drops = std::shared_ptr<PopoverDropRules>(owned, &owned->drops)};
    };
}

}  // namespace fernlatch::menu
