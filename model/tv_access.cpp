/*
 * Turns a failed remote call into a prompt and, once the user has answered, runs the call again.
 * handleTVFailure() stores the retry and shows the prompt; submitPrompt() then either saves the
 * web PIN and retries, or starts a pairing. pair() waits for the TV and ends in retryStep() on
 * success, or puts a sentence into the prompt on failure. The coroutines hold weak pointers, so
 * the object can go away while they wait, and a shared PairingTask carries the cancellation. The
 * state has no lock and relies on everything running on the main executor.
 */
#include "model/tv_access.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "base/log.h"
#include "tv/tv_client.h"

namespace velmora {
namespace {

const Logger logger("remote");

using Reason = TVPairingNeed::Reason;

const std::string webText =
    "It's on the Apple TV, in Velmora under Remote. The companion keeps it on this computer, where only you can "
    "read it.";
const std::string askPINText = "Enter the PIN Velmora shows under Remote on the Apple TV.";
const std::string askAllowText =
    "Velmora on the Apple TV asks whether to allow this computer: press Allow there with the remote.";
// Starts with a space because it is appended to one of the two sentences above.
const std::string onceText =
    " It's asked once: after that this computer and the Apple TV know each other, and what the companion "
    "sends, passwords too, is encrypted.";
// This text and the next end with a space, since a sentence about the PIN or the approval follows
// them.
const std::string newKeyText =
    "This computer was paired with an Apple TV by this name or address, which now answers with another key. That "
    "happens when Velmora is reset or reinstalled on it, or when another device poses as it. ";
const std::string forgotText =
    "The Apple TV no longer knows this computer: its PIN changed, or this computer was removed in its Settings. ";
const std::string knowPINText = "Enter its PIN only if you know which it is.";
const std::string knowAllowText = "Ask on the Apple TV only if you know which it is.";

// A retry or pairing task that fails leaves only a log line: its caller has handed
// its failures to this object or shown them already.
void logTaskEnd(std::exception_ptr failure) {
    // co_spawn passes a null pointer when the coroutine ended normally.
    if (!failure) return;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        // Nothing may escape from here: an exception thrown by a completion handler would come out
        // of the executor's run loop.
        logger.error("A repeated remote call failed: %{public}s", error.what());
    } catch (...) {}
}

}  // namespace

// The web PIN case returns first because `need` has a meaning for the pair case only.
std::string promptTitle(const TVPrompt& prompt) {
    const std::string& name = prompt.tv.name;
    if (prompt.kind.which == TVPrompt::Kind::Case::webPIN) return "Enter the PIN for " + name;
    const TVPairingNeed& need = prompt.kind.need;
    switch (need.reason) {
        case Reason::first:
            return need.pinRequired ? "Pair with " + name : "Allow this computer on " + name;
        case Reason::newIdentity:
            return name + " has a new identity";
        case Reason::forgotten:
            return need.pinRequired ? "Pair with " + name + " again" : "Allow this computer on " + name + " again";
    }
    // Reached only with a value outside the enum, as each reason returns above.
    return "";
}

// Joins two parts: a forgotten pairing that needs a PIN gives forgotText followed by askPINText. A
// new identity gets the more careful "only if you know" sentences, because another device may be
// answering.
std::string promptExplanation(const TVPrompt& prompt) {
    if (prompt.kind.which == TVPrompt::Kind::Case::webPIN) return webText;
    const TVPairingNeed& need = prompt.kind.need;
    switch (need.reason) {
        case Reason::first:
            return (need.pinRequired ? askPINText : askAllowText) + onceText;
        case Reason::newIdentity:
            return newKeyText + (need.pinRequired ? knowPINText : knowAllowText);
        case Reason::forgotten:
            return forgotText + (need.pinRequired ? askPINText : askAllowText);
    }
    return "";
}

std::string pairingFailureText(const TVLinkFailure& failure) {
    switch (failure.kind()) {
        case TVLinkFailure::Kind::unreachable:
            // The one case that passes on the failure's own message; the other two have fixed
            // sentences.
            return "Can't reach the Apple TV: " + failure.message();
        case TVLinkFailure::Kind::pairing:
            return "The Apple TV didn't pair.";
        case TVLinkFailure::Kind::noLink:
            return "Velmora on this Apple TV is too old to pair. Update it, then try again.";
    }
    return "";
}

std::string pairingOutcomeText(LinkHeader::Outcome outcome, const std::string& name) {
    switch (outcome) {
        case LinkHeader::Outcome::paired:
            // pair() goes on to the retry after this outcome, so the empty text isn't shown.
            return "";
        case LinkHeader::Outcome::wrongPIN:
            return "That isn't the PIN. It's on the Apple TV, in Velmora under Remote.";
        case LinkHeader::Outcome::denied:
            return "Not allowed on " + name + ".";
        case LinkHeader::Outcome::busy:
            return name + " is asking about another computer. Try again in a minute.";
    }
    return "";
}

// The secret store is kept by reference and has to outlive this object.
TVAccess::TVAccess(asio::any_io_executor main, std::shared_ptr<TVLinks> links, SecretStore& secrets)
    : main_(std::move(main)), links_(std::move(links)), secrets_(secrets) {}

// A running pairing holds only a weak pointer, so it doesn't delay this. The flag covers a result
// that was already on its way when the signal is sent.
TVAccess::~TVAccess() {
    if (pairing_) {
        pairing_->cancelled = true;
        pairing_->signal.emit(asio::cancellation_type::terminal);
    }
}

void TVAccess::setPrompt(std::optional<TVPrompt> prompt) {
    // Compared before the move, which replaces the old value. Observers are told last, so that one
    // calling prompt() in its callback reads the new value.
    const bool changed = prompt != prompt_;
    prompt_ = std::move(prompt);
    if (changed) observers_.notify(Change::prompt);
}

bool TVAccess::handleTVFailure(const std::exception& error, AppleTV tv, Retry retry) {
    const auto* failure = dynamic_cast<const TVClientFailure*>(&error);
    if (!failure) return false;
    TVPrompt::Kind kind;
    // A pairing failure that doesn't say what is needed matches neither branch and is returned to
    // the caller as not handled. Up to that point no member has been touched.
    if (failure->kind() == TVClientFailure::Kind::pairing && failure->need()) {
        kind = TVPrompt::Kind::pair(*failure->need());
    } else if (failure->kind() == TVClientFailure::Kind::pinRequired) {
        kind = TVPrompt::Kind::webPIN();
    } else {
        return false;
    }
    // Stored before the prompt is shown, because an observer may react to the prompt at once and
    // the retry has to be there by then.
    pending_ = std::move(retry);
    // A pairing under way for the prompt replaced goes on; its result is dropped.
    setPrompt(TVPrompt{std::move(tv), kind, std::nullopt, false});
    // Approval happens on the TV, so there is nothing to type here and the request goes out right
    // away. With a new identity the user has to decide first, so the prompt stays idle until
    // submitPrompt() is called.
    if (kind.which == TVPrompt::Kind::Case::pair && !kind.need.pinRequired && kind.need.reason != Reason::newIdentity) {
        startPairing(std::nullopt);
    }
    return true;
}

void TVAccess::submitPrompt(std::string text) {
    // A second answer while a pairing runs would start another one, so it is ignored.
    if (!prompt_ || prompt_->waiting) return;
    if (prompt_->kind.which == TVPrompt::Kind::Case::pair) {
        startPairing(std::move(text));
        return;
    }
    // Saved before the retry starts, so that the repeated call can find it. The PIN itself isn't
    // checked here.
    saveWebPIN(secrets_, text, prompt_->tv);
    spawnRetry();
}

void TVAccess::startPairing(std::optional<std::string> pin) {
    if (!prompt_) return;
    // Works on a copy: changed in place, prompt_ would equal the new value in setPrompt() and no
    // observer would hear of it.
    TVPrompt waiting = *prompt_;
    waiting.waiting = true;
    waiting.error.reset();
    setPrompt(waiting);
    // Shared by this object, the coroutine and the completion handler, so the flag can still be
    // read after pairing_ has been reset.
    auto task = std::make_shared<PairingTask>();
    pairing_ = task;
    asio::co_spawn(
        main_, pair(weak_from_this(), task, waiting.tv, std::move(pin)),
        // The handler keeps the signal alive until the task has let go of its slot.
        asio::bind_cancellation_slot(task->signal.slot(), [task](std::exception_ptr failure) { logTaskEnd(failure); }));
}

// Setting the flag before the signal matters when the pairing has finished but its coroutine
// hasn't resumed: the signal comes too late then, and the flag makes pair() drop the result.
void TVAccess::cancelPrompt() {
    if (pairing_) {
        pairing_->cancelled = true;
        pairing_->signal.emit(asio::cancellation_type::terminal);
        pairing_.reset();
    }
    setPrompt(std::nullopt);
    pending_ = nullptr;
}

// Static, with its arguments by value, so that the coroutine's frame owns what it needs across the
// wait and doesn't depend on `this`.
asio::awaitable<void> TVAccess::pair(std::weak_ptr<TVAccess> weak, std::shared_ptr<PairingTask> task, AppleTV tv,
                                     std::optional<std::string> pin) {
    std::shared_ptr<TVLinks> links;
    // Takes a share of the links and lets go of the object itself, which may be destroyed while
    // the TV is asked.
    if (auto self = weak.lock()) links = self->links_;
    if (!links) co_return;
    std::optional<LinkHeader::Outcome> outcome;
    std::optional<std::string> failureText;
    bool aborted = false;
    try {
        outcome = co_await links->pair(tv, pin);
    } catch (const TVLinkFailure& failure) {
        failureText = pairingFailureText(failure);
    } catch (const boost::system::system_error& error) {
        // An aborted request ends silently further down. This handler has to stand before the one
        // for std::exception, which would catch the same error.
        aborted = error.code() == asio::error::operation_aborted;
        failureText = error.what();
    } catch (const std::exception& error) {
        failureText = error.what();
    }
    auto self = weak.lock();
    if (!self || task->cancelled || aborted) co_return;
    // The user may have moved on to another TV during the wait; a result for a TV no longer shown
    // is dropped.
    if (!self->prompt_ || self->prompt_->id() != tv.id()) co_return;
    // A newer pairing may have taken the place of this one, and its handle must stay so that it
    // can be cancelled.
    if (self->pairing_ == task) self->pairing_.reset();
    if (outcome == LinkHeader::Outcome::paired) {
        // The strong pointer is given up before the retry, which may run long and must not keep
        // the object alive.
        self.reset();
        co_await retryStep(weak);
        co_return;
    }
    TVPrompt failed = *self->prompt_;
    failed.waiting = false;
    // An outcome means the TV answered, for example wrongPIN; without one the request itself
    // failed and failureText holds the reason. The retry stays stored, so the user can try again
    // from the same prompt.
    failed.error = outcome ? pairingOutcomeText(*outcome, tv.name) : failureText;
    self->setPrompt(failed);
}

void TVAccess::spawnRetry() { asio::co_spawn(main_, retryStep(weak_from_this()), logTaskEnd); }

// Taking the retry out of pending_ before running it is what limits it to one run. The prompt is
// cleared first too, so that a repeated failure can put up a new prompt with a new retry. If the
// object is gone, `operation` stays empty and nothing runs.
asio::awaitable<void> TVAccess::retryStep(std::weak_ptr<TVAccess> weak) {
    Retry operation;
    if (auto self = weak.lock()) {
        operation = std::exchange(self->pending_, nullptr);
        self->setPrompt(std::nullopt);
    }
    // The function stays in this frame during the wait, because a coroutine made from a lambda
    // still uses the lambda's captures.
    if (operation) co_await operation();
}

}  // namespace velmora
