/*
 * Keeps the one state list, made on first call so that static registrations in other files can
 * append whatever their initialization order.
 */
#include "ui/gallery/gallery_states.h"

namespace velmora::ui {

std::vector<GalleryState>& galleryStates() {
    static std::vector<GalleryState> states;
    return states;
}

}  // namespace velmora::ui
