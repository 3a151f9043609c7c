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

namespace velmora::ui {

struct GalleryState {
    std::string name;
    std::string window;  // "main", "settings", "components"
    // Sets the fakes before the window is made.
    std::function<void(FakeWorld&)> setup;
    int settingsTab = 0;
};

std::vector<GalleryState>& galleryStates();

struct GalleryRegistration {
    explicit GalleryRegistration(GalleryState state) { galleryStates().push_back(std::move(state)); }
};

}  // namespace velmora::ui
