/*
 * Runs the Locations screen's requests to an Apple TV and turns the replies into observable state.
 * The public operations wrap static coroutines whose `self` parameter keeps the model alive across
 * awaits. Each client call goes through `outcomeOf`, which makes a thrown error a value, so the
 * coroutine can offer it to the access prompts with `handOver` or show its sentence. State is
 * stored with `assign` and announced by `publish`, so a step that changes several properties
 * stores them all before its observers run. Overlapping refreshes are told apart by a counter, and
 * SSH key replies by the TV last asked.
 */
#include "model/locations_model.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <utility>

#include "model/main_executor.h"

namespace velmora {
namespace {

// A call that failed, kept for after its catch block: nothing may be awaited inside one.
struct CallFailure {
    // Set for a `TVClientFailure`, empty for any other exception. `handOver` returns false on an
    // empty one, so such an error ends up as its sentence on the screen.
    std::optional<TVClientFailure> client;
    std::string sentence;

    // Pairing and the web-remote PIN: the prompts' to take.
    bool asksAccess() const {
        return client && (client->kind() == TVClientFailure::Kind::pairing ||
                          client->kind() == TVClientFailure::Kind::pinRequired);
    }
};

// On a normal return from `outcomeOf` exactly one of the two is set, so callers test `failure` and
// then dereference `value` without another check.
template <typename T>
struct CallOutcome {
    std::optional<T> value;
    std::optional<CallFailure> failure;
};

// The call's value or its failure with the sentence the user sees; cancellation passes through.
template <typename T>
asio::awaitable<CallOutcome<T>> outcomeOf(asio::awaitable<T> call) {
    CallOutcome<T> outcome;
    try {
        outcome.value = co_await std::move(call);
    } catch (const TVClientFailure& failure) {
        outcome.failure = CallFailure{failure, failure.sentence()};
    } catch (const boost::system::system_error& error) {
        // A cancelled operation must unwind the whole coroutine instead of showing an error in the
        // form. This handler has to stand before the one for `std::exception`, the base class of
        // `system_error`, or cancellation would be caught there and reported as a failure.
        if (error.code() == asio::error::operation_aborted) throw;
        outcome.failure = CallFailure{std::nullopt, error.what()};
    } catch (const std::exception& error) {
        outcome.failure = CallFailure{std::nullopt, error.what()};
    }
    co_return outcome;
}

}  // namespace

// Counts an operation while its coroutine lives.
class LocationsModel::Running {
public:
    // Created after the client check, so an operation on a TV without an address is not counted.
    // The destructor runs on every exit, an exception or a destroyed coroutine included, and
    // before the frame lets go of its `self` parameter, so the reference still points to a live
    // model. An add that reaches its refresh counts as 2: its own object and the one in
    // `refreshOf`.
    explicit Running(LocationsModel& model) : model_(model) { ++model_.running_; }
    ~Running() { --model_.running_; }
    // A copy would lower the count a second time without having raised it.
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    LocationsModel& model_;
};

std::shared_ptr<LocationsModel> LocationsModel::make(asio::any_io_executor main, std::shared_ptr<TVLinks> links,
                                                     SecretStore& secrets, HttpClient& http) {
    // The constructor is private, which rules out `std::make_shared`. Ownership by a shared_ptr is
    // required, since `shared_from_this` and `weak_from_this` depend on it.
    return std::shared_ptr<LocationsModel>(new LocationsModel(std::move(main), std::move(links), secrets, http));
}

// `access_` is built from the members, not the parameters, which are moved from by then. This
// relies on `main_`, `links_` and `secrets_` being declared before `access_` in the class, because
// members are initialised in declaration order.
LocationsModel::LocationsModel(asio::any_io_executor main, std::shared_ptr<TVLinks> links, SecretStore& secrets,
                               HttpClient& http)
    : main_(std::move(main)), links_(std::move(links)), secrets_(secrets), http_(http),
      access_(std::make_shared<TVAccess>(main_, links_, secrets_)) {}

std::optional<TVClient> LocationsModel::makeClient(const AppleTV& tv) const {
    return TVClient::make(tv, links_, secrets_, http_);
}

// `T` is deduced from the field alone, so callers can pass `std::nullopt`, `{}` or a string
// literal and have it converted. The comparison must come before the move, which overwrites the
// old value. A change already waiting is not added again, so a property assigned twice before
// `publish` is announced once.
template <typename T>
void LocationsModel::assign(T& field, std::type_identity_t<T> value, Change change) {
    const bool changed = !(field == value);
    field = std::move(value);
    if (changed && std::find(unpublished_.begin(), unpublished_.end(), change) == unpublished_.end())
        unpublished_.push_back(change);
}

// The list is emptied before the first observer runs. An observer that calls a setter therefore
// starts a new list, and the nested `publish` announces that change alone, without repeating the
// ones still being delivered here.
void LocationsModel::publish() {
    for (const Change change : std::exchange(unpublished_, {})) observers_.notify(change);
}

bool LocationsModel::handOver(const std::optional<TVClientFailure>& failure, const AppleTV& tv,
                              RetryOperation operation) {
    if (!failure) return false;
    // The lambda is no coroutine itself: it passes copies of `weak` and `operation` to
    // `retryIfAlive`, whose frame then owns them. The retry can go on running after the lambda
    // object is destroyed.
    TVAccess::Retry retry = [weak = weak_from_this(), operation = std::move(operation)]() {
        return retryIfAlive(weak, operation);
    };
    return access_->handleTVFailure(*failure, tv, std::move(retry));
}

// The lock is taken when the retry starts, not when it is stored. A model released while the
// prompt was open makes this a no-op; otherwise `self` holds it until the operation ends.
asio::awaitable<void> LocationsModel::retryIfAlive(Weak weak, RetryOperation operation) {
    Self self = weak.lock();
    if (!self) co_return;
    co_await operation(std::move(self));
}

// Member pointers let `startRequest`, `endRequest` and `accepted` serve all three forms. Each
// pointer must be paired with the `Change` of the same field, or observers would be told of the
// wrong property.
LocationsModel::Form LocationsModel::serverForm() {
    return {&LocationsModel::phase_, Change::phase, &LocationsModel::isAdding_, Change::isAdding};
}

LocationsModel::Form LocationsModel::streamForm() {
    return {&LocationsModel::streamPhase_, Change::streamPhase, &LocationsModel::isAddingStream_,
            Change::isAddingStream};
}

LocationsModel::Form LocationsModel::subtitlesForm() {
    return {&LocationsModel::subtitlesPhase_, Change::subtitlesPhase, &LocationsModel::isEditingSubtitles_,
            Change::isEditingSubtitles};
}

// Clearing `lastAdded_` along with the phase keeps an earlier confirmation from standing beside a
// request still under way.
void LocationsModel::startRequest(const Form& form, bool test) {
    assign(this->*form.phase, Phase::working(test), form.phaseChange);
    assign(lastAdded_, std::nullopt, Change::lastAdded);
    publish();
}

void LocationsModel::endRequest(const Form& form, Phase phase) {
    assign(this->*form.phase, std::move(phase), form.phaseChange);
    publish();
}

// A test leaves the sheet open and the lists alone. For an add, the `publish` inside `endRequest`
// also announces `lastAdded_` and the closed sheet, so observers see all three at once. The caller
// awaits the refresh too, so the submit finishes after the lists have been asked for again.
asio::awaitable<void> LocationsModel::accepted(Self self, Form form, AppleTV tv, bool test, std::string message) {
    if (test) {
        self->endRequest(form, Phase::tested(std::move(message)));
        co_return;
    }
    self->assign(self->lastAdded_, std::move(message), Change::lastAdded);
    self->assign(self.get()->*form.isOpen, false, form.isOpenChange);
    self->endRequest(form, Phase::idle());
    co_await refreshOf(self, std::move(tv));
}

// --- what the screens write

void LocationsModel::setDraft(LocationDraft draft) {
    assertOnMainExecutor();
    // As in the other setters, a value equal to the stored one notifies nobody, so a screen that
    // writes back what it has just read causes no further round of updates.
    assign(draft_, std::move(draft), Change::draft);
    publish();
}

void LocationsModel::setPhase(Phase phase) {
    assertOnMainExecutor();
    assign(phase_, std::move(phase), Change::phase);
    publish();
}

void LocationsModel::setTrust(std::optional<TrustPrompt> trust) {
    assertOnMainExecutor();
    assign(trust_, std::move(trust), Change::trust);
    publish();
}

void LocationsModel::setIsAdding(bool adding) {
    assertOnMainExecutor();
    assign(isAdding_, adding, Change::isAdding);
    publish();
}

void LocationsModel::setStreamDraft(StreamDraft draft) {
    assertOnMainExecutor();
    assign(streamDraft_, std::move(draft), Change::streamDraft);
    publish();
}

void LocationsModel::setStreamPhase(Phase phase) {
    assertOnMainExecutor();
    assign(streamPhase_, std::move(phase), Change::streamPhase);
    publish();
}

void LocationsModel::setIsAddingStream(bool adding) {
    assertOnMainExecutor();
    assign(isAddingStream_, adding, Change::isAddingStream);
    publish();
}

void LocationsModel::setLastAdded(std::optional<std::string> text) {
    assertOnMainExecutor();
    assign(lastAdded_, std::move(text), Change::lastAdded);
    publish();
}

void LocationsModel::setSubtitlesDraft(OpenSubtitlesDraft draft) {
    assertOnMainExecutor();
    assign(subtitlesDraft_, std::move(draft), Change::subtitlesDraft);
    publish();
}

void LocationsModel::setIsEditingSubtitles(bool editing) {
    assertOnMainExecutor();
    assign(isEditingSubtitles_, editing, Change::isEditingSubtitles);
    publish();
}

void LocationsModel::setSubtitlesPhase(Phase phase) {
    assertOnMainExecutor();
    assign(subtitlesPhase_, std::move(phase), Change::subtitlesPhase);
    publish();
}

// --- the screens' own moves

void LocationsModel::startAdding() {
    assertOnMainExecutor();
    // The old draft, phase and prompt go in the same step that opens the sheet, so no observer
    // sees it open with leftovers from an earlier add.
    assign(draft_, LocationDraft{}, Change::draft);
    assign(phase_, Phase::idle(), Change::phase);
    assign(trust_, std::nullopt, Change::trust);
    assign(isAdding_, true, Change::isAdding);
    publish();
}

// The draft is left as it was; `startAdding` replaces it the next time the sheet opens.
void LocationsModel::cancelAdding() {
    assertOnMainExecutor();
    assign(isAdding_, false, Change::isAdding);
    assign(trust_, std::nullopt, Change::trust);
    assign(phase_, Phase::idle(), Change::phase);
    publish();
}

asio::awaitable<void> LocationsModel::trustShownPrompt(AppleTV tv) {
    // `shared_from_this` is taken at the call, not when the coroutine first runs, so the returned
    // awaitable already owns the model. The other public operations do the same.
    return trustShownPromptOf(shared_from_this(), std::move(tv));
}

asio::awaitable<void> LocationsModel::trustShownPromptOf(Self self, AppleTV tv) {
    assertOnMainExecutor();
    if (!self->trust_) co_return;
    // The fingerprint is copied out first, because clearing `trust_` destroys the prompt holding
    // it. Clearing it before the request also means that a second call finds no prompt and
    // returns.
    std::string fingerprint = self->trust_->fingerprint;
    self->assign(self->trust_, std::nullopt, Change::trust);
    self->publish();
    co_await submitLocationOf(self, std::move(tv), self->lastWasTest_, std::move(fingerprint));
}

void LocationsModel::startAddingStream(bool tvheadend) {
    assertOnMainExecutor();
    StreamDraft draft;
    draft.tvheadend = tvheadend;
    assign(streamDraft_, std::move(draft), Change::streamDraft);
    assign(streamPhase_, Phase::idle(), Change::streamPhase);
    assign(isAddingStream_, true, Change::isAddingStream);
    publish();
}

void LocationsModel::editSubtitlesAccount() {
    assertOnMainExecutor();
    OpenSubtitlesDraft draft;
    // Only the user name is carried over, and only if the account has one; the draft's other
    // fields start at their defaults.
    if (subtitles_ && subtitles_->username) draft.username = *subtitles_->username;
    assign(subtitlesDraft_, std::move(draft), Change::subtitlesDraft);
    assign(subtitlesPhase_, Phase::idle(), Change::subtitlesPhase);
    assign(isEditingSubtitles_, true, Change::isEditingSubtitles);
    publish();
}

// --- operations

asio::awaitable<void> LocationsModel::refreshLocations(AppleTV tv) {
    return refreshOf(shared_from_this(), std::move(tv));
}

// Asks for the three lists in turn. `whole` is the failure that stops the sequence: any failure of
// the servers request, or a pairing or PIN failure of the later two. Other failures of the later
// requests stay with their own list.
asio::awaitable<void> LocationsModel::refreshOf(Self self, AppleTV tv) {
    assertOnMainExecutor();
    const auto client = self->makeClient(tv);
    if (!client) co_return;
    const Running running(*self);
    // Each refresh keeps its own number. If refresh 4 is waiting when refresh 5 starts,
    // `latestRefresh_` is 5 when 4's answer arrives, so 4 returns without writing.
    const std::uint64_t refresh = ++self->latestRefresh_;
    self->assign(self->isLoading_, true, Change::isLoading);
    self->publish();

    // A newer refresh writes from here on; this one stops at its next answer.
    const auto superseded = [&] { return self->latestRefresh_ != refresh; };
    std::optional<CallFailure> whole;

    auto servers = co_await outcomeOf(client->servers());
    // Checked after every await and before any write. `isLoading_` is left alone here, since it
    // now belongs to the newer refresh, which clears it at its own end.
    if (superseded()) co_return;
    if (servers.failure) {
        whole = std::move(servers.failure);
    } else {
        self->assign(self->servers_, std::move(servers.value->servers), Change::servers);
        self->assign(self->listError_, std::nullopt, Change::listError);
        self->publish();
    }

    if (!whole) {
        auto streams = co_await outcomeOf(client->streams());
        if (superseded()) co_return;
        // Without access the account request would meet the same obstacle, so the rest is skipped
        // and the prompts get one failure, with one retry.
        if (streams.failure && streams.failure->asksAccess()) {
            whole = std::move(streams.failure);
        } else if (streams.failure) {
            self->assign(self->streams_, {}, Change::streams);
            self->assign(self->streamsError_, streams.failure->sentence, Change::streamsError);
        } else {
            self->assign(self->streams_, std::move(streams.value->streams), Change::streams);
            self->assign(self->streamsError_, std::nullopt, Change::streamsError);
        }
        self->publish();
    }

    if (!whole) {
        auto account = co_await outcomeOf(client->openSubtitles());
        if (superseded()) co_return;
        if (account.failure && account.failure->asksAccess()) {
            whole = std::move(account.failure);
        } else if (account.failure) {
            self->assign(self->subtitles_, std::nullopt, Change::subtitles);
            self->assign(self->subtitlesError_, account.failure->sentence, Change::subtitlesError);
        } else {
            self->assign(self->subtitles_, std::move(account.value), Change::subtitles);
            self->assign(self->subtitlesError_, std::nullopt, Change::subtitlesError);
        }
        self->publish();
    }

    // Taken by the prompts, the lists already replaced stay; the retry runs all three again.
    if (whole && !self->handOver(whole->client, tv, [tv](Self model) { return refreshOf(std::move(model), tv); })) {
        // Reached when the prompts did not take the failure. The lists are emptied even if this
        // run had already filled `servers_`, and the two narrower errors are cleared so that
        // `listError_` is the one explanation shown.
        self->assign(self->servers_, {}, Change::servers);
        self->assign(self->streams_, {}, Change::streams);
        self->assign(self->subtitles_, std::nullopt, Change::subtitles);
        self->assign(self->listError_, whole->sentence, Change::listError);
        self->assign(self->streamsError_, std::nullopt, Change::streamsError);
        self->assign(self->subtitlesError_, std::nullopt, Change::subtitlesError);
    }
    // Runs on success, on failure and when the prompts took over; in the last case the retry sets
    // it to true again.
    self->assign(self->isLoading_, false, Change::isLoading);
    self->publish();
}

asio::awaitable<void> LocationsModel::submitLocation(AppleTV tv, bool test, std::optional<std::string> trust) {
    return submitLocationOf(shared_from_this(), std::move(tv), test, std::move(trust));
}

asio::awaitable<void> LocationsModel::submitLocationOf(Self self, AppleTV tv, bool test,
                                                       std::optional<std::string> trust) {
    assertOnMainExecutor();
    // The client stays in the coroutine frame for as long as its calls are awaited. With no client
    // the method returns before touching the phase, so the form stays as it was.
    const auto client = self->makeClient(tv);
    if (!client) co_return;
    const Running running(*self);
    // Kept for `trustShownPromptOf`, which must repeat a test as a test: a test answered with an
    // unknown certificate would otherwise be sent again as an add.
    self->lastWasTest_ = test;
    self->startRequest(serverForm(), test);

    // The form as it is now: a retry reads it again.
    auto outcome = co_await outcomeOf(client->addServer(self->draft_.makeServerRequest(trust, test)));
    if (outcome.failure) {
        // The retry copies `tv`, `test` and `trust`, because this frame is gone by the time a
        // prompt runs it. A trust answer already given is thus sent again after pairing.
        const bool taken = self->handOver(outcome.failure->client, tv, [tv, test, trust](Self model) {
            return submitLocationOf(std::move(model), tv, test, trust);
        });
        self->endRequest(serverForm(), taken ? Phase::idle() : Phase::failed(outcome.failure->sentence));
        co_return;
    }

    ServerReply& reply = *outcome.value;
    using Status = ServerReply::Status;
    switch (reply.status) {
        case Status::ok:
            co_await accepted(self, serverForm(), std::move(tv), test, std::move(reply.message));
            co_return;
        case Status::untrustedCertificate:
        case Status::newHostKey: {
            const auto kind =
                reply.status == Status::newHostKey ? TrustPrompt::Kind::hostKey : TrustPrompt::Kind::certificate;
            // The form goes idle in the same `publish` that shows the prompt, as the request has
            // ended and the next move is the user's.
            self->assign(self->phase_, Phase::idle(), Change::phase);
            self->assign(self->trust_, TrustPrompt{kind, reply.fingerprint.value_or(""), std::move(reply.message)},
                         Change::trust);
            self->publish();
            co_return;
        }
        case Status::failed:
            self->endRequest(serverForm(), Phase::failed(std::move(reply.message)));
            co_return;
    }
}

asio::awaitable<void> LocationsModel::loadDeviceKey(AppleTV tv) {
    return loadDeviceKeyOf(shared_from_this(), std::move(tv));
}

asio::awaitable<void> LocationsModel::loadDeviceKeyOf(Self self, AppleTV tv) {
    assertOnMainExecutor();
    const std::string id = tv.id();
    // Recorded before the cache lookup, so a fetch still under way for another TV finds a
    // different id when it resumes, even if this TV's line is already known.
    self->deviceKeyTV_ = id;
    const auto known = self->deviceKeys_.find(id);
    // Another TV's line must never show for this one: the user would authorise the wrong key.
    self->assign(self->deviceKeyLine_,
                 known == self->deviceKeys_.end() ? std::nullopt : std::optional<std::string>(known->second),
                 Change::deviceKeyLine);
    self->publish();
    if (known != self->deviceKeys_.end()) co_return;

    const auto client = self->makeClient(tv);
    if (!client) co_return;
    const Running running(*self);
    auto key = co_await outcomeOf(client->sshKey());
    // Stored even if another TV has been chosen since: if "a" is asked and then "b", a's late key
    // goes under "a" and the next check stops it from being shown for "b". A failure stores
    // nothing, so the next call asks again.
    if (key.value) self->deviceKeys_[id] = *key.value;
    if (self->deviceKeyTV_ != id) co_return;
    // A failure shows nothing: the sheet simply has no line to offer.
    self->assign(self->deviceKeyLine_, std::move(key.value), Change::deviceKeyLine);
    self->publish();
}

asio::awaitable<void> LocationsModel::submitStream(AppleTV tv, bool test) {
    return submitStreamOf(shared_from_this(), std::move(tv), test);
}

asio::awaitable<void> LocationsModel::submitStreamOf(Self self, AppleTV tv, bool test) {
    assertOnMainExecutor();
    const auto client = self->makeClient(tv);
    if (!client) co_return;
    const Running running(*self);
    self->startRequest(streamForm(), test);

    // A copy, because the user can edit the form while the request is out, and the reply has to be
    // judged by what was sent.
    const StreamDraft sent = self->streamDraft_;
    auto outcome =
        co_await outcomeOf(client->addStream(makeStreamRequest(sent, test), sent.tvheadend ? "tvheadend" : "streams"));
    if (outcome.failure) {
        const bool taken = self->handOver(
            outcome.failure->client, tv, [tv, test](Self model) { return submitStreamOf(std::move(model), tv, test); });
        self->endRequest(streamForm(), taken ? Phase::idle() : Phase::failed(outcome.failure->sentence));
        co_return;
    }

    StreamReply& reply = *outcome.value;
    using Status = StreamReply::Status;
    switch (reply.status) {
        case Status::ok:
            co_await accepted(self, streamForm(), std::move(tv), test, std::move(reply.message));
            co_return;
        case Status::needsSignIn: {
            // The first time, the form only opens its sign-in fields; a Tvheadend server
            // already sent what the user typed.
            const bool alreadySignedIn = sent.signIn || sent.tvheadend;
            self->assign(self->streamPhase_, alreadySignedIn ? Phase::failed(std::move(reply.message)) : Phase::idle(),
                         Change::streamPhase);
            // Starts from the current draft, not from `sent`, so edits made during the request
            // survive. For a plain stream, the first such answer turns `signIn` on and leaves the
            // form idle; if the next submit gets the same answer, `sent.signIn` is true and the
            // message is shown as a failure.
            StreamDraft withSignIn = self->streamDraft_;
            withSignIn.signIn = true;
            self->assign(self->streamDraft_, std::move(withSignIn), Change::streamDraft);
            self->publish();
            co_return;
        }
        case Status::signInRefused:
        case Status::failed:
            self->endRequest(streamForm(), Phase::failed(std::move(reply.message)));
            co_return;
    }
}

asio::awaitable<void> LocationsModel::saveSubtitlesAccount(OpenSubtitlesRequest request, AppleTV tv) {
    return saveSubtitlesOf(shared_from_this(), std::move(request), std::move(tv));
}

asio::awaitable<void> LocationsModel::saveSubtitlesOf(Self self, OpenSubtitlesRequest request, AppleTV tv) {
    assertOnMainExecutor();
    const auto client = self->makeClient(tv);
    if (!client) co_return;
    const Running running(*self);
    self->startRequest(subtitlesForm(), false);  // a save is never a test

    auto outcome = co_await outcomeOf(client->saveOpenSubtitles(request));
    if (outcome.failure) {
        // Unlike the add forms, this retry sends the request it was given, not the draft as it
        // stands by then. `request` is copied here and never moved from, as it is read again
        // below.
        const bool taken = self->handOver(outcome.failure->client, tv, [request, tv](Self model) {
            return saveSubtitlesOf(std::move(model), request, tv);
        });
        self->endRequest(subtitlesForm(), taken ? Phase::idle() : Phase::failed(outcome.failure->sentence));
        co_return;
    }

    OpenSubtitlesReply& reply = *outcome.value;
    // The app's view of the account counts whatever the outcome.
    if (reply.state) self->assign(self->subtitles_, std::move(reply.state), Change::subtitles);
    if (reply.status == OpenSubtitlesReply::Status::ok) {
        // Signing in means a user name or a key was given; a request with neither is a sign-out.
        // For a TV named "Den" and the message "Signed in", the confirmation reads "OpenSubtitles
        // on Den: Signed in", while a sign-out shows the message alone.
        const bool signsIn = !request.username.empty() || request.apiKey.has_value();
        self->assign(self->lastAdded_,
                     signsIn ? "OpenSubtitles on " + tv.name + ": " + reply.message : std::move(reply.message),
                     Change::lastAdded);
        // No refresh follows, unlike in `accepted`: the account was already taken from
        // `reply.state`. `endRequest` then announces it together with the confirmation and the
        // closed form.
        self->assign(self->isEditingSubtitles_, false, Change::isEditingSubtitles);
        self->endRequest(subtitlesForm(), Phase::idle());
    } else {
        // The form stays open with its draft, so the user can correct the entry and send it again.
        self->endRequest(subtitlesForm(), Phase::failed(std::move(reply.message)));
    }
}

}  // namespace velmora
