// The theme's components on one picture.

#include "ui/gallery/gallery_states.h"

namespace velmora::ui {
namespace {

const GalleryRegistration components({.name = "theme-components", .window = "components", .setup = {}, .settingsTab = 0});

}  // namespace
}  // namespace velmora::ui
