/*
 * popoverContentFactory captures the services by value and, on each call, makes one shared
 * PickingModel and a PopoverView over it. It also makes hook lambdas that act on the same model.
 * The view and the lambdas hold the model only by reference, while PopoverContent::model keeps the
 * shared owner alive. The content must therefore keep that owner for as long as the view or any
 * hook may still run.
 */
#include "FernLatchMenu/Tray/PopoverContent.h"

#include <memory>

#include "FernLatchMenu/Popover/PopoverView.h"
#include "FernLatchMenu/Popover/QtFilePicker.h"
#include "FernLatchMenu/Services/PopoverModel.h"

namespace fernlatch::menu {

namespace {

// The popover model with the file picker it runs, which is made first and goes last.
struct PickingModel {
    // The initializer reads `picker`, which is safe only because `picker` is declared above
    // `model` and so is built first.
    PickingModel(AppState& appState, const PopoverServices& services)
        : model({.appState = appState,
                 .sends = services.sends,
                 .clipboard = services.clipboard,
                 .peerSync = services.peerSync,
                 .notifier = services.notifier,
                 .pasteboard = services.pasteboard,
                 .filePicker = picker,
                 .clock = services.clock}) {}

    // Declared before `model`: built before the model takes it, destroyed after the model is gone.
    QtFilePicker picker;
    PopoverModel model;
};

}  // namespace

PopoverContentFactory popoverContentFactory(PopoverServices services) {
    return [services](const AppEnvironment& environment, StatusDropTarget& drops) {
        // The shared allocation keeps the model at one address, so the references handed to the
        // view and hooks stay valid while `content.model` holds it.
        auto owned = std::make_shared<PickingModel>(environment.appState, services);
        PopoverModel& model = owned->model;
        PopoverContent content{
            .view = std::make_unique<PopoverView>(PopoverEnvironment{.appState = environment.appState,
                                                                     .preferences = environment.preferences,
                                                                     .clips = environment.clips,
                                                                     .router = environment.router,
                                                                     .model = model,
                                                                     .drops = drops,
                                                                     .thumbnails = services.thumbnails,
                                                                     .opener = services.opener}),
            .model = owned,
            .sendBusy = [&model] { return model.sends().phase.value().busy(); },
            .setDragCount =
                [&model](std::optional<int> files) {
                    // A drag with files also switches to the files tab; nullopt only clears the
                    // count and leaves the tab as it is.
                    if (files) model.tab = PopoverModel::Tab::files;
                    model.externalDragCount = files;
                },
            .showClips = [&model] { model.tab = PopoverModel::Tab::clips; },
            .sendFiles = [&model](std::vector<std::filesystem::path> files) { model.sendFiles(files); }};
        return content;
    };
}

}  // namespace fernlatch::menu
