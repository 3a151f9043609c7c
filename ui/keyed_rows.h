#pragma once

// Replacing a list model's rows by rows keyed by an id: the same ids in the same order
// change in place, row by row, so the views keep their delegates (and what the user
// opened in them); any other change makes the list anew.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace velmora::ui {

// `reset(apply)` wraps `apply` in the model's reset; `changed(i)` tells of one row.
template <typename Row, typename Key, typename Reset, typename Changed>
void replaceKeyedRows(std::vector<Row>& rows, std::vector<Row> next, Key key, Reset reset, Changed changed) {
    const bool sameKeys =
        next.size() == rows.size() && std::equal(next.begin(), next.end(), rows.begin(),
                                                 [&key](const Row& a, const Row& b) { return key(a) == key(b); });
    if (!sameKeys) {
        reset([&] { rows = std::move(next); });
        return;
    }
    for (std::size_t i = 0; i < next.size(); ++i) {
        if (next[i] == rows[i]) continue;
        rows[i] = std::move(next[i]);
        changed(i);
    }
}

}  // namespace velmora::ui
