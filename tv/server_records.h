#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// The JSON bodies with which the TV app lists its network locations and adds one.
// Writing leaves absent optionals out (never null). Reading ignores unknown keys,
// takes null as absent, and throws JSONReadError, naming the key, for a missing
// required field, a wrong JSON type or a status outside its raw values.

struct ServerListing {
    struct Entry {
        std::string id;
        std::string name;
        std::string kind;  // normally a SourceKind raw value, but any text is kept
        std::string address;
        std::optional<std::string> username;
        bool fromCompanion = false;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> servers;
    bool operator==(const ServerListing&) const = default;
};

struct ServerRequest {
    std::string kind;
    std::optional<std::string> name;
    std::string address;
    std::optional<std::string> path;
    std::optional<std::int64_t> port;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<bool> guest;
    std::optional<std::int64_t> nfsUID;
    std::optional<std::int64_t> nfsGID;
    std::optional<bool> deviceKey;
    std::optional<std::string> region;
    std::optional<std::string> addressing;
    std::optional<std::string> trust;
    std::optional<bool> testOnly;
    bool operator==(const ServerRequest&) const = default;
};

struct ServerReply {
    enum class Status { ok, untrustedCertificate, newHostKey, failed };
    Status status = Status::failed;
    std::string message;
    std::optional<std::string> fingerprint;
    std::optional<std::string> id;
    std::optional<std::string> name;
    bool operator==(const ServerReply&) const = default;
};

void to_json(nlohmann::json& json, const ServerListing::Entry& entry);
void from_json(const nlohmann::json& json, ServerListing::Entry& entry);
void to_json(nlohmann::json& json, const ServerListing& listing);
void from_json(const nlohmann::json& json, ServerListing& listing);
void to_json(nlohmann::json& json, const ServerRequest& request);
void from_json(const nlohmann::json& json, ServerRequest& request);
void to_json(nlohmann::json& json, ServerReply::Status status);
void from_json(const nlohmann::json& json, ServerReply::Status& status);
void to_json(nlohmann::json& json, const ServerReply& reply);
void from_json(const nlohmann::json& json, ServerReply& reply);

}  // namespace velmora
