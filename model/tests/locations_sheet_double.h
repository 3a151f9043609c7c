#pragma once

// Stands in for the Locations screen and its sheets: it follows the model and keeps,
// in order, every change it heard and every phase the forms showed.

#include <algorithm>
#include <vector>

#include "model/locations_model.h"

namespace velmora::test_support {

class LocationsSheetDouble {
public:
    using Change = LocationsModel::Change;
    using Phase = LocationsModel::Phase;

    explicit LocationsSheetDouble(LocationsModel& model)
        : model_(model), token_(model.observe([this](Change change) { follow(change); })) {}

    std::vector<Change> heard;
    std::vector<Phase> phases;
    std::vector<Phase> streamPhases;
    std::vector<Phase> subtitlesPhases;
    std::vector<bool> loading;

    long count(Change change) const { return std::ranges::count(heard, change); }
    void forget() {
        heard.clear();
        phases.clear();
        streamPhases.clear();
        subtitlesPhases.clear();
        loading.clear();
    }

private:
    void follow(Change change) {
        heard.push_back(change);
        if (change == Change::phase) phases.push_back(model_.phase());
        if (change == Change::streamPhase) streamPhases.push_back(model_.streamPhase());
        if (change == Change::subtitlesPhase) subtitlesPhases.push_back(model_.subtitlesPhase());
        if (change == Change::isLoading) loading.push_back(model_.isLoading());
    }

    LocationsModel& model_;
    ObservationToken token_;
};

}  // namespace velmora::test_support
