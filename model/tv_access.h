#pragma once

// Turns the two remote API failures that the user can fix at once into a prompt:
// `pairing` (pair over the link, with the TV's PIN or by approval on the TV) and
// `pinRequired` (the web remote's PIN). Once paired, or once a PIN is saved, the failed
// operation runs again from its start, at most once per prompt.
//
//   auto access = std::make_shared<TVAccess>(mainExecutor, links, secrets);
//   catch (const std::exception& error) { if (!access->handleTVFailure(error, tv, retry)) show(error); }
//
// Everything runs on the main executor: call it only from there. Owners hold it in a
// shared_ptr; a pairing or retry under way when it goes away ends without effect.
// Pairing results never leave it except as the prompt's `error` sentence.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/observation.h"
#include "base/secret_store.h"
#include "tv/apple_tv.h"
#include "tv/link_frame.h"
#include "tv/tv_links.h"

namespace velmora {

struct TVPrompt {
    struct Kind {
        enum class Case { pair, webPIN };
        Case which = Case::webPIN;
        TVPairingNeed need;  // of `pair`

        static Kind pair(TVPairingNeed need) { return {Case::pair, need}; }
        static Kind webPIN() { return {Case::webPIN, {}}; }
        bool operator==(const Kind& other) const {
            return which == other.which && (which == Case::webPIN || need == other.need);
        }
    };

    AppleTV tv;
    Kind kind;
    std::optional<std::string> error;  // the last failed attempt's sentence
    bool waiting = false;              // a pairing request is under way

    // The TV's id: one prompt per TV.
    std::string id() const { return tv.id(); }
    bool operator==(const TVPrompt&) const = default;
    // Whether the prompt asks for a PIN (the web remote's, or the pairing PIN).
    bool asksPIN() const { return kind.which == Kind::Case::webPIN || kind.need.pinRequired; }
};

std::string promptTitle(const TVPrompt& prompt);
std::string promptExplanation(const TVPrompt& prompt);
// The sentence of a pairing that failed with a link failure.
std::string pairingFailureText(const TVLinkFailure& failure);
// The sentence of a pairing outcome other than paired, for the TV named `name`.
std::string pairingOutcomeText(LinkHeader::Outcome outcome, const std::string& name);

class TVAccess : public std::enable_shared_from_this<TVAccess> {
public:
    // Repeats the operation that failed, from its start.
    using Retry = std::function<asio::awaitable<void>()>;

    TVAccess(asio::any_io_executor main, std::shared_ptr<TVLinks> links, SecretStore& secrets);
    ~TVAccess();
    TVAccess(const TVAccess&) = delete;
    TVAccess& operator=(const TVAccess&) = delete;

    enum class Change { prompt };

    const std::optional<TVPrompt>& prompt() const { return prompt_; }
    // Observers hear of a change only when the new prompt differs from the old one.
    void setPrompt(std::optional<TVPrompt> prompt);
    ObservationToken observe(std::function<void(Change)> callback) { return observers_.observe(std::move(callback)); }

    // True when the error is a `pairing` or `pinRequired` failure of the remote API: a
    // prompt is then shown (replacing any other) and `retry` kept. False changes nothing.
    bool handleTVFailure(const std::exception& error, AppleTV tv, Retry retry);
    // The user's answer: the pairing PIN, or the web remote's PIN (empty removes it).
    // Ignored while the prompt waits.
    void submitPrompt(std::string text);
    // Starts pairing for the prompt shown; without a PIN the TV's user approves.
    void startPairing(std::optional<std::string> pin);
    // Drops the prompt, the retry and the pairing under way (its result is ignored).
    void cancelPrompt();

    // Whether a retry is kept (for tests and tools).
    bool hasPendingRetry() const { return static_cast<bool>(pending_); }

private:
    struct PairingTask {
        asio::cancellation_signal signal;
        bool cancelled = false;
    };

    static asio::awaitable<void> pair(std::weak_ptr<TVAccess> weak, std::shared_ptr<PairingTask> task, AppleTV tv,
                                      std::optional<std::string> pin);
    static asio::awaitable<void> retryStep(std::weak_ptr<TVAccess> weak);
    void spawnRetry();

    asio::any_io_executor main_;
    std::shared_ptr<TVLinks> links_;
    SecretStore& secrets_;
    std::optional<TVPrompt> prompt_;
    Retry pending_;
    std::shared_ptr<PairingTask> pairing_;
    Observers<Change> observers_;
};

}  // namespace velmora
