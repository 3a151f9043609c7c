/*
 * Checks which of its three forms the address card takes and the texts each one carries. Without a
 * server address the card stays in its starting form; with one, the status chooses between the
 * status row and the by-hand panel. Each case passes a fresh input to `addressCard` and reads the
 * returned fields, so no test depends on another. `joinedList` is checked alone first, and its
 * wording returns in the title for several Apple TVs.
 */
#include "ui/present/address_card.h"

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

TEST(AddressCard, JoinsNamesAsEnglishDoes) {
    struct Row {
        std::vector<std::string> names;
        std::string joined;
    };
    // The last two names are joined by "and" with no comma before it; an empty list gives an empty
    // text.
    const Row rows[] = {
        {{}, ""},
        {{"Den"}, "Den"},
        {{"Den", "Kitchen"}, "Den and Kitchen"},
        {{"Den", "Kitchen", "Loft"}, "Den, Kitchen and Loft"},
        {{"A", "B", "C", "D"}, "A, B, C and D"},
    };
    for (const auto& row : rows) EXPECT_EQ(joinedList(row.names), row.joined) << row.joined;
}

TEST(AddressCard, WithoutAnAddressShowsTheServersTextWhateverTheStatus) {
    // With an address this status would bring up the manual steps, so their absence shows that the
    // missing address outranks the status.
    const auto starting = addressCard({.status = ShareStatus::byHand("Add it by hand:")});
    EXPECT_EQ(starting.which, AddressCardTexts::Case::starting);
    EXPECT_EQ(starting.message, "Starting the server\u2026");
    EXPECT_FALSE(starting.address) << "no address before a port";
    EXPECT_TRUE(starting.steps.empty()) << "the manual panel needs an address";

    // A server error replaces the "Starting" message but not the form, and the shared status is
    // ignored as well.
    const auto failed =
        addressCard({.serverError = "Ports 8790\u20138799 are all in use.", .status = ShareStatus::shared({"Den"})});
    EXPECT_EQ(failed.which, AddressCardTexts::Case::starting);
    EXPECT_EQ(failed.message, "Ports 8790\u20138799 are all in use.");
    EXPECT_EQ(failed.heading, "Your library on the network");
}

TEST(AddressCard, StatusRowFollowsTheStatus) {
    struct Row {
        ShareStatus status;
        std::string mark, tint;
        bool spinner;
        std::string title, message;
    };
    // Only the waiting row has a spinner, and its mark and tint are empty: the spinner stands in
    // for the symbol.
    const Row rows[] = {
        {ShareStatus::off(), "network.slash", "secondary", false, "Sharing is off",
         "Turn sharing on to show these folders in Velmora on the Apple TV."},
        {ShareStatus::noFolders(), "network", "secondary", false, "Ready to share",
         "Add a folder below: Velmora on the Apple TV lists this computer in Browse by itself."},
        {ShareStatus::waiting(), "", "", true, "Looking for Velmora on your Apple TV\u2026",
         "Open Velmora on the Apple TV: this computer shows up in Browse by itself."},
        {ShareStatus::shared({"Den"}), "checkmark.circle.fill", "success", false, "Shared with Velmora on Den",
         "It's in Browse on the Apple TV as \u201cStudio\u201d."},
        {ShareStatus::shared({"Den", "Loft", "Kitchen"}), "checkmark.circle.fill", "success", false,
         "Shared with Velmora on Den, Loft and Kitchen", "It's in Browse on the Apple TV as \u201cStudio\u201d."},
    };
    for (const auto& row : rows) {
        // The IP address is given for each row, so a missing "or" line comes from the status and
        // not from a missing address.
        const auto card = addressCard({.serverURL = "http://studio.local:8790",
                                       .ipURL = "http://192.168.1.20:8790",
                                       .status = row.status,
                                       .computerName = "Studio"});
        // Names the status in a failure message. Both shared rows get the same label, so the title
        // or message has to tell them apart.
        const auto label = rawValue(row.status.which);
        EXPECT_EQ(card.which, AddressCardTexts::Case::status) << label;
        EXPECT_EQ(card.mark, row.mark) << label;
        EXPECT_EQ(card.markTint, row.tint) << label;
        EXPECT_EQ(card.spinner, row.spinner) << label;
        EXPECT_EQ(card.title, row.title) << label;
        EXPECT_EQ(card.message, row.message) << label;
        EXPECT_EQ(card.address, "http://studio.local:8790") << label << ": the address stays in every row";
        EXPECT_FALSE(card.orLine) << label << ": the IP line belongs to the manual panel";
    }
}

TEST(AddressCard, ByHandShowsTheSentenceBothAddressesAndTheSteps) {
    // The two addresses differ here, which is what makes the "or" line appear; the sentence inside
    // the status becomes the card's message unchanged.
    const auto card =
        addressCard({.serverURL = "http://studio.local:8790",
                     .ipURL = "http://192.168.1.20:8790",
                     .status = ShareStatus::byHand("The network blocks the announcement. Add it by hand:")});
    EXPECT_EQ(card.which, AddressCardTexts::Case::byHand);
    EXPECT_EQ(card.message, "The network blocks the announcement. Add it by hand:");
    EXPECT_EQ(card.address, "http://studio.local:8790");
    EXPECT_EQ(card.orLine, "or http://192.168.1.20:8790");
    EXPECT_EQ(card.stepsHeading, "On the Apple TV");
    EXPECT_EQ(card.steps,
              (std::vector<std::string>{"Open Velmora, go to Browse", "Add Location \u2192 Web Server (HTTP)",
                                        "Enter the address and port"}));

    // `ipURL` is left out, so there is no second address to offer even in the by-hand form.
    const auto noIPv4 = addressCard({.serverURL = "http://localhost:8790", .status = ShareStatus::byHand("By hand:")});
    EXPECT_FALSE(noIPv4.orLine) << "without an IPv4 address there is no \"or\" line";

    // Both fields hold the same text, and repeating it after "or" would tell the user nothing new.
    const auto onlyTheAddress = addressCard({.serverURL = "http://192.168.1.20:8790",
                                             .ipURL = "http://192.168.1.20:8790",
                                             .status = ShareStatus::byHand("By hand:")});
    EXPECT_FALSE(onlyTheAddress.orLine) << "the address is shown once";
}

// Acceptance needs an http or https scheme and a well-formed host: the bracketed IPv6 address
// passes, while a space in the host or an empty text fails.
TEST(AddressCard, OnlyWebAddressesOpenInTheBrowser) {
    EXPECT_TRUE(opensInBrowser("http://studio.local:8790"));
    EXPECT_TRUE(opensInBrowser("https://[::1]:8790/"));
    EXPECT_FALSE(opensInBrowser("studio.local:8790")) << "no scheme";
    EXPECT_FALSE(opensInBrowser("file:///etc/passwd")) << "not a web address";
    EXPECT_FALSE(opensInBrowser("http://exa mple"));
    EXPECT_FALSE(opensInBrowser(""));
}

}  // namespace
}  // namespace velmora::ui
