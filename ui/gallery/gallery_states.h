#pragma once

// The gallery's named states. Each screen's file registers its own:
//
//   static GalleryRegistration onlineState({"main-online", "main", [](FakeWorld& world) { … }});
//
// The gallery writes NAME.png and NAME-dark.png for each.

#include <functional>
#include <string>
#include <vector>

#include "ui/gallery/fake_world.h"

class QQuickWindow;

namespace velmora::ui {

struct GalleryState {
    std::string name;
    std::string window;  // "main", "settings", "components"
    // Sets the fakes before the window is made.
    std::function<void(FakeWorld&)> setup;
    int settingsTab = 0;
    // After the window's first frame: what only a shown window takes (the keyboard focus).
    std::function<void(QQuickWindow&)> shown = {};
};

std::vector<GalleryState>& galleryStates();

struct GalleryRegistration {
    explicit GalleryRegistration(GalleryState state) { galleryStates().push_back(std::move(state)); }
};

}  // namespace velmora::ui
