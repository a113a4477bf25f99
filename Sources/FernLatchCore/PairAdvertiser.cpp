/*
 * Publishes the pairing service through an Avahi client driven by its own threaded poll. start()
 * creates the poll and the client, and the client's state callback adds and commits an entry group
 * once the daemon is running. Name collisions move currentName_ to Avahi's alternative name and
 * retry; they are found either locally when the service is added or on the network through the
 * group's callback. Every failure goes through fail(). stop() frees the poll and the client, and
 * it nulls all three handles so that a second stop() does nothing.
 */
#include "FernLatchCore/PairAdvertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <memory>
#include <utility>

#include "Platform/Log.h"
#include "Platform/UnicodeText.h"

namespace fernlatch {

namespace {

const platform::Logger logger("pairing");

// Count of leading hash characters in the instance name: for a hash beginning "a1b2c3d4", the name
// is instancePrefix + "a1b2c3".
constexpr std::size_t shortHashLength = 6;
// start() checks the 64-bit port against this bound before addService narrows it to std::uint16_t,
// so the narrowing cannot wrap.
constexpr std::int64_t highestPort = 65535;

// Strips at most one trailing dot, so "_x._tcp." becomes "_x._tcp" and a name without a final dot
// is returned unchanged.
std::string withoutFinalDot(std::string_view name) {
    if (name.ends_with('.')) name.remove_suffix(1);
    return std::string(name);
}

struct StringListDeleter {
    void operator()(AvahiStringList* list) const { avahi_string_list_free(list); }
};

// Each value is passed as bytes with an explicit size, so a value may contain any byte. An empty
// txt yields a null list, which Avahi treats as the empty list.
std::unique_ptr<AvahiStringList, StringListDeleter> txtRecord(const PairAdvertiser::Service& service) {
    AvahiStringList* list = nullptr;
    for (const auto& [key, value] : service.txt) {
        list = avahi_string_list_add_pair_arbitrary(list, key.c_str(), asBytes(value).data(), value.size());
    }
    return std::unique_ptr<AvahiStringList, StringListDeleter>(list);
}

}  // namespace

// Static trampolines for Avahi's C callbacks: userdata is the PairAdvertiser, and friendship gives
// them its private state.
struct PairAdvertiser::Callbacks {
    static void clientState(AvahiClient* client, AvahiClientState state, void* userdata) {
        auto* self = static_cast<PairAdvertiser*>(userdata);
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            // A group that is present but not empty is already published, so a repeated RUNNING
            // state adds nothing. After a reset on COLLISION or REGISTERING the group is empty
            // again, so the service is re-added here.
            if (!self->group_ || avahi_entry_group_is_empty(self->group_)) addService(self, client);
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The daemon is choosing a host name again; the service is added anew once it runs.
            if (self->group_) avahi_entry_group_reset(self->group_);
            break;
        case AVAHI_CLIENT_FAILURE:
            self->fail(avahi_client_errno(client));
            break;
        case AVAHI_CLIENT_CONNECTING:
            break;
        }
    }

    static void groupState(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata) {
        auto* self = static_cast<PairAdvertiser*>(userdata);
        AvahiClient* client = avahi_entry_group_get_client(group);
        switch (state) {
        // The group is reset before re-adding because the old name's entry must be removed before
        // the renamed one is published.
        case AVAHI_ENTRY_GROUP_COLLISION:
            // Another host on the network holds the name.
            rename(self);
            avahi_entry_group_reset(group);
            addService(self, client);
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            self->fail(avahi_client_errno(client));
            break;
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING:
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            break;
        }
    }

    // Avahi allocates the alternative name, for example "name" becoming "name #2". It is copied
    // into currentName_ before being released with avahi_free.
    static void rename(PairAdvertiser* self) {
        char* next = avahi_alternative_service_name(self->currentName_.c_str());
        self->currentName_ = next;
        avahi_free(next);
    }

    // The group is created once and reused on every later add. A failure in creating it, adding to
    // it or committing it ends in fail() with the negative Avahi error.
    static void addService(PairAdvertiser* self, AvahiClient* client) {
        if (!self->group_) {
            self->group_ = avahi_entry_group_new(client, groupState, self);
            if (!self->group_) return self->fail(avahi_client_errno(client));
        }
        auto txt = txtRecord(self->service_);
        int error = 0;
        for (;;) {
            // The cast cannot lose bits because start() refused ports outside 0–65535.
            error = avahi_entry_group_add_service_strlst(self->group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                         AvahiPublishFlags{}, self->currentName_.c_str(),
                                                         self->service_.type.c_str(), nullptr, nullptr,
                                                         static_cast<std::uint16_t>(self->service_.port), txt.get());
            // A service of this daemon already holds the name.
            if (error != AVAHI_ERR_COLLISION) break;
            rename(self);
        }
        // Commit runs only when the add succeeded. Committing is what starts the registration on
        // the network.
        if (error >= 0) error = avahi_entry_group_commit(self->group_);
        if (error < 0) self->fail(error);
    }
};

// The instance name carries only the short prefix of the hash, while the "c" entry carries the
// whole hash. "hn" is cut by characters and bytes to stay within the TXT entry limit.
PairAdvertiser::Service PairAdvertiser::describe(const PairingPayload& payload, std::string_view code) {
    std::string hash = PairCode::hash(code, payload.peer_pubkey);
    return {
        .name = std::string(instancePrefix) + hash.substr(0, shortHashLength),
        .type = withoutFinalDot(PairCode::serviceType),
        .port = payload.peer_port,
        .txt =
            {
                {"v", "1"},
                {"c", hash},
                {"pk", payload.peer_pubkey},
                {"ip", payload.peer_ip},
                {"sn", payload.peer_subnet},
                {"hn", platform::characterPrefix(payload.peer_hostname, hostnameCharacters, hostnameBytes)},
                {"mac", payload.peer_mac},
                {"sec", payload.pairing_secret},
                {"t", "mac"},
            },
    };
}

// service_ is declared before currentName_, so it is already built when currentName_ copies its
// name. Only rename() changes currentName_ afterwards.
PairAdvertiser::PairAdvertiser(const PairingPayload& payload, std::string_view code, OnFailure onFailure)
    : service_(describe(payload, code)), onFailure_(std::move(onFailure)), currentName_(service_.name) {}

// Every failure is logged, but std::exchange lets only the first reach onFailure_. failed_ is set
// even when no callback was given, so no later failure reports either.
void PairAdvertiser::fail(int avahiError) {
    const std::string description = avahi_strerror(avahiError);
    logger.error(std::string(failurePrefix) + description);
    if (std::exchange(failed_, true) || !onFailure_) return;
    onFailure_(description);
}

PairAdvertiser::~PairAdvertiser() {
    stop();
}

void PairAdvertiser::start() {
    // spent_ is set before any check, so a start() that fails is still final, and later calls do
    // nothing.
    if (spent_) return;
    spent_ = true;
    if (service_.port < 0 || service_.port > highestPort) return fail(AVAHI_ERR_INVALID_PORT);
    poll_ = avahi_threaded_poll_new();
    if (!poll_) return fail(AVAHI_ERR_NO_MEMORY);
    int error = 0;
    // Without AVAHI_CLIENT_NO_FAIL a missing daemon is reported now instead of awaited.
    client_ =
        avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags{}, Callbacks::clientState, this, &error);
    // On either failure the code falls through to stop(), which frees whatever poll and client
    // were made.
    if (!client_) {
        fail(error);
    } else if (avahi_threaded_poll_start(poll_) < 0) {
        fail(AVAHI_ERR_FAILURE);
    } else {
        return;
    }
    stop();
}

void PairAdvertiser::stop() {
    spent_ = true;
    if (!poll_) return;
    // The poll thread is stopped first so that no callback runs while the client is being freed.
    avahi_threaded_poll_stop(poll_);
    // Freeing the client frees its entry group, which withdraws the service.
    if (client_) avahi_client_free(client_);
    avahi_threaded_poll_free(poll_);
    poll_ = nullptr;
    client_ = nullptr;
    // group_ is only nulled, not freed, because freeing the client already released it.
    group_ = nullptr;
}

}  // namespace fernlatch
