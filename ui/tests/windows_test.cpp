// The windows as a screen reader and a first-time user meet them: every control is named,
// a video row's menu is a press away, every symbol the QML names has an icon.

#include "ui/windows.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickWindow>

#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "ui/gallery/fake_world.h"
#include "ui/present/sidebar.h"
#include "ui/symbols.h"
#include "ui/tests/spin_until.h"

namespace velmora::ui {
namespace {

// Runs the event loop for a fixed 300 ms, for callers that have no condition to wait for. It can't
// be a plain sleep: layout, loaders and timers advance only while events are processed. Where a
// condition exists, spinUntil is the better wait.
void settle() {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Controls a user acts on: each needs a name.
bool isControl(QAccessible::Role role) {
    // Nodes of other roles, such as plain text or groupings, are still walked for their children
    // but may go without a name.
    switch (role) {
        case QAccessible::Button:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::EditableText:
        case QAccessible::SpinBox:
        case QAccessible::PageTab:
        case QAccessible::ListItem:
        case QAccessible::ComboBox:
            return true;
        default:
            return false;
    }
}

// Goes depth first through the accessibility tree, counting controls and noting those without a
// name. The path collects role numbers on the way down, so a failure shows where in the tree the
// nameless control sits.
void walk(QAccessibleInterface* node, std::vector<std::string>& unnamed, int& controls, const std::string& path) {
    if (!node || !node->isValid()) return;
    const auto role = node->role();
    const bool invisible = node->state().invisible;
    // Returning here drops the whole subtree, so controls inside a hidden part are neither counted
    // nor required to have a name.
    if (invisible) return;
    const std::string here = path + "/" + std::to_string(role);
    if (isControl(role)) {
        ++controls;
        // Trimmed first, so a name made of spaces counts as missing.
        if (node->text(QAccessible::Name).trimmed().isEmpty()) unnamed.push_back(here);
    }
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), unnamed, controls, here);
}

// The Shared Folders screen with Films expanded: 30 videos.
void expandedFolder(FakeWorld& world) {
    // Both callers run this before they ask for the window, so the window is made with the folders
    // section already chosen.
    world.defaults.set("section", "folders");
    // One fixed id ties the parts together: it is the share's id, the key of its scan, and, as
    // text, what toggleExpanded is given.
    const auto id = boost::uuids::string_generator()("00000000-0000-4000-8000-000000000001");
    world.model.library.shares_ = {{.id = id, .name = "Films", .path = "/srv/Films"}};
    LibraryModel::Scan scan{.total = 30, .done = 30, .finished = true};
    for (int i = 0; i < 30; ++i) {
        scan.items.push_back({.file = "/srv/Films/video " + std::to_string(i) + ".mkv",
                              .folder = "",
                              .outcome = ProbeOutcome{.info = {}, .verdict = Verdict::direct("Plays."), .trace = {}}});
    }
    world.model.library.scans_[id] = scan;
    world.folders().toggleExpanded(QString::fromStdString(boost::uuids::to_string(id)));
}

TEST(Windows, EveryControlOfEveryWindowHasANameAndARole) {
    struct Row {
        std::string window;
        // The settings tab to select once the window is shown; -1 leaves the window as it opens.
        int tab;
        // More state: the Locations screen with one of its sheets open.
        std::function<void(FakeWorld&)> setup = {};
    };
    // Builds a setup for the Locations screen. The pointer to member names the flag that opens a
    // sheet, and nullptr leaves the sheets closed. The inner lambda copies the pointer, so it
    // stays valid after this call returns.
    const auto locations = [](bool FakeLocations::*sheet) {
        return [sheet](FakeWorld& world) {
            world.defaults.set("section", "locations");
            // front() needs a discovered Apple TV, so the loop below must fill discovered_ before
            // it runs the row's setup.
            world.model.app.selectedTV_ = world.model.tvs.discovered_.front();
            world.model.locations.servers_ = {{.id = "1", .name = "NAS", .kind = "smb", .address = "nas",
                                               .username = "me", .fromCompanion = true}};
            world.model.locations.subtitles_ = OpenSubtitlesState{.username = "me"};
            if (sheet) world.model.locations.*sheet = true;
        };
    };
    const Row rows[] = {
        {"main", -1},
        {"main", -1, expandedFolder},
        {"settings", 0},
        {"settings", 1},
        {"settings", 2},
        {"main", -1, locations(nullptr)},
        {"main", -1, locations(&FakeLocations::isAdding_)},
        {"main", -1, locations(&FakeLocations::isAddingStream_)},
        {"main", -1, locations(&FakeLocations::isEditingSubtitles_)},
    };
    for (const auto& row : rows) {
        FakeWorld world;
        world.model.app.serverError_ = "Can't listen.";
        world.model.tvs.discovered_ = {{.name = "Den", .host = "10.0.0.5", .port = 8080}};
        world.model.tvs.manual_ = {{.name = "Attic", .host = "attic.local", .port = 8080, .addedByHand = true}};
        if (row.setup) row.setup(world);
        world.settings();
        QQuickWindow* window = world.windows().window(row.window);
        ASSERT_NE(window, nullptr) << row.window;
        window->show();
        if (row.tab >= 0) window->setProperty("tab", row.tab);
        settle();
        std::vector<std::string> unnamed;
        int controls = 0;
        walk(QAccessible::queryAccessibleInterface(window), unnamed, controls, row.window);
        // Without this a walk that found nothing would pass the next check, since it would have no
        // nameless controls to report.
        EXPECT_GT(controls, 2) << row.window << " " << row.tab << ": the walk found the controls";
        // The streamed message is evaluated only when the expectation fails, so front() is not
        // reached while the list is empty.
        EXPECT_TRUE(unnamed.empty()) << row.window << " " << row.tab << ": unnamed " << unnamed.front();
    }
}

// A screen reader reaches a video's one action, through the row's press action: its menu.
TEST(Windows, AVideoRowOffersItsMenuToScreenReaders) {
    FakeWorld world;
    expandedFolder(world);
    world.settings();
    QQuickWindow* window = world.windows().window("main");
    ASSERT_NE(window, nullptr);
    window->show();
    // The lambda below assigns this while it polls. If the time runs out it is still null, and the
    // ASSERT stops the test before the pointer is used.
    QQuickItem* row = nullptr;
    // A loaded machine may take well past settle() to lay out and make the rows.
    spinUntil([&] { return (row = findItem(window->contentItem(), "video-video 3.mkv")) != nullptr; }, 20'000);
    auto* rows = findItem(window->contentItem(), "videoRows");
    ASSERT_NE(row, nullptr);
    ASSERT_NE(rows, nullptr);
    auto* node = QAccessible::queryAccessibleInterface(row);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::ListItem);
    EXPECT_EQ(node->text(QAccessible::Name), "video 3.mkv, Plays directly");
    EXPECT_TRUE(node->state().focusable);
    auto* actions = node->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Presses through the accessibility interface, the way a screen reader does, with no mouse or
    // key event involved.
    actions->doAction(QAccessibleActionInterface::pressAction());
    // The menu is a property of the list, not of the row, so its being open doesn't show whose
    // menu it is. The number checked at the end does.
    auto* menu = rows->property("menu").value<QObject*>();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(spinUntil([&] { return menu->property("opened").toBool(); }, 20'000));
    EXPECT_EQ(menu->property("number").toInt(), 3) << "the menu of the row pressed";
}

// A file that can't be opened yields an empty string, not an error. For symbols.tsv that leaves
// the table empty, and the symbols test then fails on the names it looks up.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The animations that run now in the item tree under `item` (Loaders parent their items
// visually only), by class name.
void runningAnimations(QQuickItem* item, std::vector<std::string>& running) {
    // Directly, or held by a non-visual helper among its children.
    for (QObject* child : item->children()) {
        // Items are left to the childItems loop below. Following them here too would count an
        // animation twice when an item is both a child object and a visual child.
        if (child->inherits("QQuickItem")) continue;
        // findChildren goes through all descendants but leaves out the object itself, hence the
        // prepend.
        auto held = child->findChildren<QObject*>();
        held.prepend(child);
        for (QObject* each : held) {
            // Asking by class name avoids Qt's private headers, where this type is declared.
            if (each->inherits("QQuickAbstractAnimation") && each->property("running").toBool())
                running.push_back(each->metaObject()->className());
        }
    }
    for (QQuickItem* child : item->childItems()) runningAnimations(child, running);
}

std::vector<std::string> runningAnimations(QQuickWindow* window) {
    std::vector<std::string> running;
    runningAnimations(window->contentItem(), running);
    return running;
}

// Once its pulses have had their few turns, an idle window runs no animation: endless
// pulses kept it drawing, a core's worth in software rendering, for as long as it was open.
TEST(Windows, AnIdleWindowRunsNoAnimationOnceItsPulsesRest) {
    // The worlds are kept to the end of the test because the raw window pointers beside them were
    // obtained from them. Moving a unique_ptr into the vector leaves its FakeWorld where it was.
    std::vector<std::pair<std::string, std::unique_ptr<FakeWorld>>> worlds;
    std::vector<QQuickWindow*> windows;
    // No Apple TV yet: the searching card; a transcode encoding; both under the server's online dot.
    for (const char* section : {"play", "transcoding"}) {
        auto world = std::make_unique<FakeWorld>();
        world->model.app.serverPort_ = 8790;
        world->model.app.toolsChecked_ = true;
        world->defaults.set("section", section);
        world->model.app.sessions_ = {
            {.id = "a1", .title = "Stalker", .source = "/srv/Stalker.mkv", .state = TranscodeSnapshot::State::encoding}};
        world->settings();
        QQuickWindow* window = world->windows().window("main");
        ASSERT_NE(window, nullptr);
        window->show();
        window->requestActivate();
        worlds.emplace_back(section, std::move(world));
        windows.push_back(window);
    }
    settle();
    // Only the window activated last is checked for a running pulse. The check matters for the end
    // of the test, as windows that never animated would pass that part without proving anything.
    EXPECT_FALSE(runningAnimations(windows.back()).empty()) << "the front window pulses when shown";
    // The longest pulse: three turns of 1.8 s.
    spinUntil([] { return false; }, 6'000);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto running = runningAnimations(windows[i]);
        EXPECT_TRUE(running.empty()) << worlds[i].first << ": " << running.front();
    }
}

TEST(Windows, EverySymbolInTheTableLoadsAndEverySymbolUsedHasARow) {
    // The sources are read while the test runs, so it needs the source tree and not just the built
    // program.
    const std::filesystem::path root = VELMORA_SOURCE_ROOT;
    std::set<std::string> rows;
    std::istringstream table(readFile(root / "ui" / "symbols.tsv"));
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line.front() == '#') continue;
        // The name is the text before the first tab. On a line with no tab, find gives npos and
        // the whole line is taken.
        rows.insert(line.substr(0, line.find('\t')));
    }
    for (const auto& name : rows) EXPECT_TRUE(Symbols::has(QString::fromStdString(name))) << name;

    std::set<std::string> used;
    // Added straight from the array, since the scan below reads only .qml and .cpp files and looks
    // for a few written forms.
    for (const auto& row : sidebarRows) used.insert(std::string(row.symbol));
    // Catches a literal that directly follows one of the three words, such as symbol: "bolt.fill"
    // or Symbols.url("bolt.fill"), and captures bolt.fill. A name picked by an expression doesn't
    // match. The walk takes in ui/tests as well, so a literal in this form there needs a row too.
    const std::regex named(R"((?:symbol|systemImage|Symbols\.url\()\s*:?\s*"([a-z0-9.]+)\")");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "ui")) {
        if (entry.path().extension() != ".qml" && entry.path().extension() != ".cpp") continue;
        const std::string text = readFile(entry.path());
        for (std::sregex_iterator match(text.begin(), text.end(), named), end; match != end; ++match) {
            used.insert((*match)[1]);
        }
    }
    // Guards against a scan or pattern that finds next to nothing, which would leave the last loop
    // with little to check.
    EXPECT_GT(used.size(), 8u);
    for (const auto& name : used) EXPECT_TRUE(rows.count(name)) << name << " is used in ui/ but not in symbols.tsv";
}

}  // namespace
}  // namespace velmora::ui
