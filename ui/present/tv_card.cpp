/*
 * Turns a TV's flags and the strip's state into a card's look, with playing taking first place in
 * both symbol and status.
 */
#include "ui/present/tv_card.h"

namespace velmora::ui {

TVCardLook tvCardLook(const AppleTV& tv, bool selected, bool playing) {
    TVCardLook look;
    look.symbolOpacity = tv.velmoraSeen || tv.addedByHand ? 1 : 0.55;
    if (playing) {
        look.stateSymbol = "waveform";
    } else if (selected) {
        look.stateSymbol = "checkmark.circle.fill";
    }
    // Playing hides the address; a TV added by hand shows host and port even once it was seen.
    if (playing) {
        look.status = "Playing";
    } else if (tv.addedByHand) {
        look.status = tv.host + ":" + std::to_string(tv.port);
    } else if (tv.velmoraSeen) {
        look.status = "Velmora ready";
    } else {
        look.status = "Open Velmora on the TV";
    }
    look.accessibleName = tv.name + ", " + look.status;
    return look;
}

double tvCardScale(bool hovering, bool selected) {
    return hovering && !selected ? 1.02 : 1;
}

}  // namespace velmora::ui
