#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// A stored record that does not read back: a required key missing or null, or a
// value of the wrong type.
class JSONReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace json_fields {

// Strict conversions: the JSON type must match the field's type exactly.
inline void readValue(const nlohmann::json& value, std::string& out) {
    if (!value.is_string()) throw JSONReadError("expected a string");
    out = value.get_ref<const std::string&>();
}

inline void readValue(const nlohmann::json& value, std::int64_t& out) {
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw JSONReadError("integer out of range");
        out = static_cast<std::int64_t>(number);
        return;
    }
    if (!value.is_number_integer()) throw JSONReadError("expected an integer");
    out = value.get<std::int64_t>();
}

inline void readValue(const nlohmann::json& value, double& out) {
    if (!value.is_number()) throw JSONReadError("expected a number");
    out = value.get<double>();
}

inline void readValue(const nlohmann::json& value, bool& out) {
    if (!value.is_boolean()) throw JSONReadError("expected a Boolean");
    out = value.get<bool>();
}

template <typename T>
void readValue(const nlohmann::json& value, T& out);

template <typename T>
void readValue(const nlohmann::json& value, std::vector<T>& out) {
    if (!value.is_array()) throw JSONReadError("expected an array");
    out.clear();
    out.reserve(value.size());
    for (const auto& element : value) readValue(element, out.emplace_back());
}

// Records and enumerations read through their own from_json, which is strict.
template <typename T>
void readValue(const nlohmann::json& value, T& out) {
    try {
        value.get_to(out);
    } catch (const nlohmann::json::exception& error) {
        throw JSONReadError(error.what());
    }
}

inline const nlohmann::json* presentMember(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) throw JSONReadError("expected an object");
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

template <typename T>
void required(const nlohmann::json& object, std::string_view key, T& out) {
    const nlohmann::json* value = presentMember(object, key);
    if (!value) throw JSONReadError("missing key \"" + std::string(key) + "\"");
    readValue(*value, out);
}

// A missing key and a null both leave the field absent.
template <typename T>
void optional(const nlohmann::json& object, std::string_view key, std::optional<T>& out) {
    const nlohmann::json* value = presentMember(object, key);
    if (!value) {
        out.reset();
        return;
    }
    T read{};
    readValue(*value, read);
    out = std::move(read);
}

// Absent optionals are left out when written.
template <typename T>
void writeOptional(nlohmann::json& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}

}  // namespace json_fields
}  // namespace velmora
