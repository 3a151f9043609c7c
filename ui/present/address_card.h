#pragma once

// The address card of the Shared Folders screen: whether the Apple TVs picked the
// folders up, and the address to type when they don't.
//
//   addressCard({.serverURL = std::nullopt})            // the server's text: error or "Starting the server…"
//   addressCard({.serverURL = url, .status = waiting})  // a status row with a spinner and the address
//   addressCard({.serverURL = url, .status = byHand(s)})  // the sentence, the address, "or <ip>", the steps
//
// Never fails.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/share_status.h"

namespace velmora::ui {

// An English list: "A", "A and B", "A, B and C".
std::string joinedList(std::span<const std::string> names);

struct AddressCardState {
    std::optional<std::string> serverURL{};
    std::optional<std::string> ipURL{};
    std::optional<std::string> serverError{};
    ShareStatus status{};
    // The name the Apple TVs list this computer under.
    std::string computerName{};
};

struct AddressCardTexts {
    // starting: no address yet (the server starts or failed); status: one row; byHand: the manual panel.
    enum class Case { starting, status, byHand };
    Case which = Case::starting;
    std::string heading{};   // "Your library on the network" (starting, byHand)
    std::string title{};     // the status row's
    std::string message{};   // the server's text, the status's message, or the byHand sentence
    std::string mark{};      // the status row's symbol; empty with the spinner
    std::string markTint{};  // "secondary" or "success"
    bool spinner = false;
    std::optional<std::string> address{};  // with a copy button, and a browser link when it parses
    std::optional<std::string> orLine{};   // "or http://192.168.1.20:8790" (byHand, with an IPv4 address)
    std::string stepsHeading{};            // "On the Apple TV" (byHand)
    std::vector<std::string> steps{};      // numbered from 1 (byHand)
    bool operator==(const AddressCardTexts&) const = default;
};

AddressCardTexts addressCard(const AddressCardState& state);

// An address opens in the browser only when it is an absolute http(s) URL with a host.
bool opensInBrowser(const std::string& address);

// How long the copy button shows its check mark after each click. Every click sets its own
// reset and none cancels another: two clicks 1 s apart show it for 1.5 s in all.
inline constexpr std::chrono::milliseconds copyMarkTime{1500};

}  // namespace velmora::ui
