/*
 * Translates between enumeration cases and their stored texts through one array indexed by case
 * number, so `names` must follow the declaration order.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "base/json_fields.h"

namespace velmora {

// Raw values of an enumeration whose cases are numbered from 0 in declaration order.
template <typename Enum, std::size_t N>
struct RawValueTable {
    std::array<std::string_view, N> names;

    // `at` throws std::out_of_range for a value outside the table.
    std::string_view name(Enum value) const { return names.at(static_cast<std::size_t>(value)); }

    // Exact, case-sensitive match; were a text listed twice, the first case would win.
    std::optional<Enum> find(std::string_view raw) const {
        for (std::size_t i = 0; i < N; ++i)
            if (names[i] == raw) return static_cast<Enum>(i);
        return std::nullopt;
    }

    void write(nlohmann::json& json, Enum value) const { json = name(value); }

    void read(const nlohmann::json& json, Enum& value) const {
        if (!json.is_string()) throw JSONReadError("expected a raw value text");
        auto found = find(json.get_ref<const std::string&>());
        if (!found) throw JSONReadError("unknown raw value \"" + json.get<std::string>() + "\"");
        // Assigned only after both checks, so a failed read leaves `value` as it was.
        value = *found;
    }
};

}  // namespace velmora
