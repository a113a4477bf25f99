#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FernLatchMenu/Models/Observable.h"

namespace fernlatch::menu {
namespace {

using Events = std::vector<std::string>;

TEST(ObservableTests, EveryAssignmentTellsTheOwnerAndTheObserversBeforeTheValueIsStored) {
    Events events;
    Observers<> owner;
    Published<int> field(1, &owner, [&](const int& stored) { events.push_back("stored " + std::to_string(stored)); });
    Subscription ownerWatch =
        owner.subscribe([&] { events.push_back("owner, field " + std::to_string(field.value())); });
    Subscription watch = field.subscribeToChanges([&](const int& value) {
        events.push_back("observer " + std::to_string(value) + ", field " + std::to_string(field.value()));
    });

    field = 2;
    field = 2;  // equal to the stored value: told all the same

    EXPECT_EQ(events, (Events{"owner, field 1", "observer 2, field 1", "stored 2", "owner, field 2",
                              "observer 2, field 2", "stored 2"}));
    EXPECT_EQ(field.value(), 2);
}

TEST(ObservableTests, SubscribeStartsWithTheCurrentValueAndSubscribeToChangesSkipsIt) {
    Published<std::string> field("files");
    Events all;
    Events changes;
    Subscription watchAll = field.subscribe([&](const std::string& value) { all.push_back(value); });
    Subscription watchChanges = field.subscribeToChanges([&](const std::string& value) { changes.push_back(value); });

    field = "clips";

    EXPECT_EQ(all, (Events{"files", "clips"}));
    EXPECT_EQ(changes, (Events{"clips"}));
}

TEST(ObservableTests, AnEndedSubscriptionIsNoLongerToldEvenWithinTheAssignmentThatEndsIt) {
    Published<int> field(0);
    Events events;
    std::optional<Subscription> second;
    Subscription first = field.subscribeToChanges([&](const int&) {
        events.push_back("first");
        second.reset();  // ends the later observer before its turn
    });
    second = field.subscribeToChanges([&](const int&) { events.push_back("second"); });

    field = 1;
    first.cancel();
    field = 2;

    EXPECT_EQ(events, (Events{"first"}));
}

TEST(ObservableTests, ASubscriptionMayOutliveItsFieldAndAMovedOneEndsOnce) {
    auto field = std::make_unique<Published<int>>(0);
    int calls = 0;
    Subscription watch = field->subscribeToChanges([&](const int&) { ++calls; });
    Subscription moved = std::move(watch);
    *field = 1;
    field.reset();
    moved.cancel();  // the field is gone: nothing to end, nothing happens
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace fernlatch::menu
