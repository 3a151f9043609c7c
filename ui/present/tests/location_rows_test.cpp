#include "ui/present/location_rows.h"

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

const AppleTV livingRoom{.name = "Living Room", .host = "10.0.0.5", .port = 8080};
const AppleTV den{.name = "Den", .host = "den.local", .port = 12345};

TEST(LocationRows, ChooserLooksWhileNoTVIsKnownAndOffersChooseOnlyWithoutAChoice) {
    EXPECT_EQ(tvChooser({}, true, std::nullopt), (Chooser{.looking = true, .spinner = true}));
    EXPECT_EQ(tvChooser({}, false, std::nullopt), (Chooser{.looking = true, .spinner = false}));

    const auto unchosen = tvChooser({livingRoom, den}, true, std::nullopt);
    EXPECT_FALSE(unchosen.looking);
    EXPECT_EQ(unchosen.items, (std::vector<ChooserItem>{
                                  {"", "Choose…"}, {"10.0.0.5:8080", "Living Room"}, {"den.local:12345", "Den"}}));
    EXPECT_EQ(unchosen.selectedID, "") << "Choose… shows as selected";

    const auto chosen = tvChooser({livingRoom, den}, false, den);
    EXPECT_EQ(chosen.items.size(), 2u) << "no Choose… once a TV is chosen";
    EXPECT_EQ(chosen.selectedID, "den.local:12345") << "the port without grouping";
}

TEST(LocationRows, APickedIdFindsItsTVAndChooseFindsNone) {
    EXPECT_EQ(tvForChoice({livingRoom, den}, "den.local:12345"), den);
    EXPECT_EQ(tvForChoice({livingRoom, den}, ""), std::nullopt);
    EXPECT_EQ(tvForChoice({livingRoom}, "gone:1"), std::nullopt);
}

TEST(LocationRows, ServerSymbolAndBadgesByKind) {
    struct Row {
        std::string kind;
        bool fromCompanion;
        std::string symbol;
        std::vector<RowBadge> badges;
    };
    const Row rows[] = {
        {"sftp", false, "server.rack", {{"SFTP", "", false}}},
        {"smb",
         true,
         "externaldrive.connected.to.line.below",
         {{"This computer", "desktopcomputer", true}, {"SMB", "", false}}},
        {"webdav", false, "globe", {{"WebDAV", "", false}}},
        {"s3", false, "externaldrive.badge.icloud", {{"S3", "", false}}},
        {"plex", false, "play.tv", {{"Plex", "", false}}},
        {"nextcloud", false, "cloud", {{"Nextcloud", "", false}}},
        {"gopher", false, "server.rack", {{"GOPHER", "", false}}},
        {"SMB", false, "server.rack", {{"SMB", "", false}}},
    };
    for (const auto& row : rows) {
        const ServerListing::Entry entry{.id = "1",
                                         .name = "n",
                                         .kind = row.kind,
                                         .address = "a",
                                         .username = std::nullopt,
                                         .fromCompanion = row.fromCompanion};
        EXPECT_EQ(serverSymbol(row.kind), row.symbol) << row.kind;
        EXPECT_EQ(serverBadges(entry), row.badges) << row.kind;
    }
}

TEST(LocationRows, KindIconAnswersForEveryKind) {
    for (const auto kind : allSourceKinds) EXPECT_FALSE(kindIcon(kind).empty()) << rawValue(kind);
}

TEST(LocationRows, AddressLineSeparatesEvenAnEmptyUserName) {
    EXPECT_EQ(addressLine("me", "nas.local"), "me \u00B7 nas.local");
    EXPECT_EQ(addressLine("", "nas.local"), " \u00B7 nas.local");
    EXPECT_EQ(addressLine(std::nullopt, "nas.local"), "nas.local");
}

TEST(LocationRows, StreamSymbolByExactKindAndBadgeOnlyForADetail) {
    EXPECT_EQ(streamSymbol("master"), "square.stack.3d.up");
    EXPECT_EQ(streamSymbol("Master"), "dot.radiowaves.left.and.right") << "case counts";
    EXPECT_EQ(streamSymbol("playlist"), "list.bullet.rectangle");
    EXPECT_EQ(streamSymbol("tvheadend"), "tv");
    EXPECT_EQ(streamSymbol(""), "dot.radiowaves.left.and.right");
    StreamListing::Entry stream{.id = "1", .name = "n", .kind = "master", .address = "a"};
    EXPECT_TRUE(streamBadges(stream).empty());
    stream.detail = "";
    EXPECT_TRUE(streamBadges(stream).empty()) << "an empty detail";
    stream.detail = "42 channels";
    EXPECT_EQ(streamBadges(stream), (std::vector<RowBadge>{{"42 channels", "", false}}));
}

}  // namespace
}  // namespace velmora::ui
