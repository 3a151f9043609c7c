/*
 * Converts the server listing, request and reply to and from JSON. nlohmann finds these overloads
 * by argument type, so a listing converts its entries, and a reply its status, without naming the
 * functions. Each writer first assigns an object with the required fields and then adds the
 * optionals that are set; each reader goes field by field through the shared helpers.
 */
#include "tv/server_records.h"

#include "base/json_fields.h"
#include "base/raw_value_table.h"

namespace velmora {

using namespace json_fields;

namespace {

// The texts stand in the order of the enumerators: newHostKey is third in both. Keep the two in
// step when adding a status.
constexpr RawValueTable<ServerReply::Status, 4> statusValues{{"ok", "untrustedCertificate", "newHostKey", "failed"}};

}  // namespace

// The assignment replaces whatever `json` held, so the optional username has to be added after it.
void to_json(nlohmann::json& json, const ServerListing::Entry& entry) {
    json = {{"id", entry.id},
            {"name", entry.name},
            {"kind", entry.kind},
            {"address", entry.address},
            {"fromCompanion", entry.fromCompanion}};
    writeOptional(json, "username", entry.username);
}

// Fields are filled one at a time. When a later one throws, the earlier ones have already been
// changed, so an entry whose reading failed should not be used.
void from_json(const nlohmann::json& json, ServerListing::Entry& entry) {
    required(json, "id", entry.id);
    required(json, "name", entry.name);
    required(json, "kind", entry.kind);
    required(json, "address", entry.address);
    optional(json, "username", entry.username);
    required(json, "fromCompanion", entry.fromCompanion);
}

// The outer braces hold one key and value pair, which makes an object. With a single pair of
// braces nlohmann would build a two-element array instead.
void to_json(nlohmann::json& json, const ServerListing& listing) { json = {{"servers", listing.servers}}; }

void from_json(const nlohmann::json& json, ServerListing& listing) { required(json, "servers", listing.servers); }

// Unset and false stay distinct: a `guest` of false is written as false, an unset one leaves no
// key. A request with just kind "smb" and address "nas" becomes an object with those two keys
// alone.
void to_json(nlohmann::json& json, const ServerRequest& request) {
    json = {{"kind", request.kind}, {"address", request.address}};
    writeOptional(json, "name", request.name);
    writeOptional(json, "path", request.path);
    writeOptional(json, "port", request.port);
    writeOptional(json, "username", request.username);
    writeOptional(json, "password", request.password);
    writeOptional(json, "guest", request.guest);
    writeOptional(json, "nfsUID", request.nfsUID);
    writeOptional(json, "nfsGID", request.nfsGID);
    writeOptional(json, "deviceKey", request.deviceKey);
    writeOptional(json, "region", request.region);
    writeOptional(json, "addressing", request.addressing);
    writeOptional(json, "trust", request.trust);
    writeOptional(json, "testOnly", request.testOnly);
}

void from_json(const nlohmann::json& json, ServerRequest& request) {
    required(json, "kind", request.kind);
    optional(json, "name", request.name);
    required(json, "address", request.address);
    optional(json, "path", request.path);
    optional(json, "port", request.port);
    optional(json, "username", request.username);
    optional(json, "password", request.password);
    optional(json, "guest", request.guest);
    optional(json, "nfsUID", request.nfsUID);
    optional(json, "nfsGID", request.nfsGID);
    optional(json, "deviceKey", request.deviceKey);
    optional(json, "region", request.region);
    optional(json, "addressing", request.addressing);
    optional(json, "trust", request.trust);
    optional(json, "testOnly", request.testOnly);
}

// Without this pair nlohmann would write the enumeration as its number. The table makes it text,
// so Status::failed travels as "failed".
void to_json(nlohmann::json& json, ServerReply::Status status) { statusValues.write(json, status); }
void from_json(const nlohmann::json& json, ServerReply::Status& status) { statusValues.read(json, status); }

void to_json(nlohmann::json& json, const ServerReply& reply) {
    json = {{"status", reply.status}, {"message", reply.message}};
    writeOptional(json, "fingerprint", reply.fingerprint);
    writeOptional(json, "id", reply.id);
    writeOptional(json, "name", reply.name);
}

// Status and message must be present whatever the outcome; fingerprint, id and name may be missing
// from a reply of any status.
void from_json(const nlohmann::json& json, ServerReply& reply) {
    required(json, "status", reply.status);
    required(json, "message", reply.message);
    optional(json, "fingerprint", reply.fingerprint);
    optional(json, "id", reply.id);
    optional(json, "name", reply.name);
}

}  // namespace velmora
