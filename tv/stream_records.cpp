/*
 * Prepares what the user typed into the stream and OpenSubtitles forms for sending, and converts
 * those drafts, the requests and the replies to and from JSON. A draft keeps the text as typed;
 * trimming and the dropping of empty fields happen when a request is made from it. The
 * completeness checks trim in the same way, so they judge the text that would be sent. Credentials
 * inside a pasted URL can be moved into the draft's own fields first. In the JSON, optional fields
 * that are unset are left out, while drafts write each of their fields.
 */
#include "tv/stream_records.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "base/ascii_case.h"
#include "base/json_fields.h"
#include "base/raw_value_table.h"
#include "tv/form_text.h"

namespace velmora {

using namespace json_fields;

namespace {

// The two replies have separate tables because their outcomes differ: "needsSignIn" belongs to
// streams, "rejectedKey" to OpenSubtitles.
constexpr RawValueTable<StreamReply::Status, 4> streamStatusValues{{"ok", "needsSignIn", "signInRefused", "failed"}};
constexpr RawValueTable<OpenSubtitlesReply::Status, 4> subtitlesStatusValues{
    {"ok", "signInRefused", "rejectedKey", "failed"}};

// Turns a blank form field into an absent one, so that its key is left out of the JSON instead of
// being sent as an empty string.
std::optional<std::string> unlessEmpty(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

// URL schemes ignore letter case, so "HTTPS" counts as well.
bool isWebScheme(std::string_view scheme) {
    const std::string lowered = asciiLowercased(scheme);
    return lowered == "http" || lowered == "https";
}

}  // namespace

// Builds the request from the trimmed draft. Text left in the sign-in fields is sent only when
// sign-in is on or the draft is for tvheadend.
StreamRequest makeStreamRequest(const StreamDraft& draft, bool test) {
    StreamRequest request;
    request.address = std::string(trimmedWhiteSpace(draft.address));
    request.name = unlessEmpty(trimmedWhiteSpace(draft.name));
    if (draft.signIn || draft.tvheadend) {
        request.username = unlessEmpty(trimmedWhiteSpace(draft.username));
        // The password is not trimmed, as spaces at its ends may be part of it.
        request.password = unlessEmpty(draft.password);
    }
    // An ordinary request leaves testOnly unset, so the key doesn't appear at all, not even as
    // false.
    if (test) request.testOnly = true;
    return request;
}

// Moves a user name and password from the address into their own fields and switches sign-in on.
// With "ann:p%40ss@" before the host, the user name becomes "ann", the password "p@ss", and the
// address loses that part. The draft stays as it was when the address doesn't parse, isn't a web
// URL or carries no user name.
void takeCredentialsFromURL(StreamDraft& draft) {
    const std::string_view address = trimmedWhiteSpaceAndLineBreaks(draft.address);
    // The parsed result is a view into text it doesn't own. The draft's address may therefore be
    // replaced only after the last use of `parsed`.
    const auto parsed = boost::urls::parse_uri(address);
    if (!parsed || !isWebScheme(parsed->scheme())) return;
    if (!parsed->has_userinfo()) return;
    // user() and password() decode the escapes once: "%2541" stays "%41".
    std::string user = parsed->user();
    if (user.empty()) return;
    draft.username = std::move(user);
    // "ann@" has no password and leaves the draft's password alone; "ann:@" has an empty one,
    // which replaces it.
    if (parsed->has_password()) draft.password = parsed->password();
    draft.signIn = true;
    // This copy owns its text, so it can be edited and then assigned over the address it came
    // from.
    boost::urls::url withoutCredentials(*parsed);
    withoutCredentials.remove_userinfo();
    draft.address = std::string(withoutCredentials.buffer());
}

// A tvheadend address needs only to be non-empty and free of inner spaces, so "nas:8080" will do.
// Any other draft needs a full http or https URL with a host: there "nas:8080" fails, because
// "nas" is read as the scheme.
bool isStreamDraftComplete(const StreamDraft& draft) {
    const std::string_view address = trimmedWhiteSpace(draft.address);
    if (draft.tvheadend) return !address.empty() && address.find(' ') == std::string_view::npos;
    const auto parsed = boost::urls::parse_uri(address);
    return parsed && isWebScheme(parsed->scheme()) && parsed->has_authority() && !parsed->encoded_host().empty();
}

// The user name is sent even when empty, and then the password is left out, so one still standing
// in the form doesn't go along. The API key is independent of both.
OpenSubtitlesRequest openSubtitlesRequest(const OpenSubtitlesDraft& draft) {
    OpenSubtitlesRequest request;
    request.username = std::string(trimmedWhiteSpace(draft.username));
    if (!request.username.empty()) request.password = draft.password;
    request.apiKey = unlessEmpty(trimmedWhiteSpace(draft.apiKey));
    return request;
}

// A user name calls for a password, whatever the key field holds. Without a user name, a key is
// enough, but only if the form asks for one; a password alone is never enough.
bool canSubmitOpenSubtitles(const OpenSubtitlesDraft& draft, bool asksForAPIKey) {
    if (!trimmedWhiteSpace(draft.username).empty()) return !draft.password.empty();
    return asksForAPIKey && !trimmedWhiteSpace(draft.apiKey).empty();
}

// The required fields come first because the assignment replaces the whole value; username and
// detail are then added to that object.
void to_json(nlohmann::json& json, const StreamListing::Entry& entry) {
    json = {{"id", entry.id}, {"name", entry.name}, {"kind", entry.kind}, {"address", entry.address}};
    writeOptional(json, "username", entry.username);
    writeOptional(json, "detail", entry.detail);
}

void from_json(const nlohmann::json& json, StreamListing::Entry& entry) {
    required(json, "id", entry.id);
    required(json, "name", entry.name);
    required(json, "kind", entry.kind);
    required(json, "address", entry.address);
    optional(json, "username", entry.username);
    optional(json, "detail", entry.detail);
}

// The doubled braces make an object with the single key "streams", and the entries go through the
// overloads above.
void to_json(nlohmann::json& json, const StreamListing& listing) { json = {{"streams", listing.streams}}; }
void from_json(const nlohmann::json& json, StreamListing& listing) { required(json, "streams", listing.streams); }

void to_json(nlohmann::json& json, const StreamRequest& request) {
    json = {{"address", request.address}};
    writeOptional(json, "name", request.name);
    writeOptional(json, "username", request.username);
    writeOptional(json, "password", request.password);
    writeOptional(json, "testOnly", request.testOnly);
}

// Just the address is required, so a request without credentials or a name reads without error.
void from_json(const nlohmann::json& json, StreamRequest& request) {
    required(json, "address", request.address);
    optional(json, "name", request.name);
    optional(json, "username", request.username);
    optional(json, "password", request.password);
    optional(json, "testOnly", request.testOnly);
}

// These overloads let the reply converters below treat the status like any other field; without
// them nlohmann would use the enumeration's number.
void to_json(nlohmann::json& json, StreamReply::Status status) { streamStatusValues.write(json, status); }
void from_json(const nlohmann::json& json, StreamReply::Status& status) { streamStatusValues.read(json, status); }

void to_json(nlohmann::json& json, const StreamReply& reply) {
    json = {{"status", reply.status}, {"message", reply.message}};
    writeOptional(json, "id", reply.id);
    writeOptional(json, "name", reply.name);
}

void from_json(const nlohmann::json& json, StreamReply& reply) {
    required(json, "status", reply.status);
    required(json, "message", reply.message);
    optional(json, "id", reply.id);
    optional(json, "name", reply.name);
}

void to_json(nlohmann::json& json, const OpenSubtitlesState& state) {
    json = {{"needsAPIKey", state.needsAPIKey}, {"asksForAPIKey", state.asksForAPIKey}};
    writeOptional(json, "username", state.username);
}

// Both flags must be present, while a missing username is accepted.
void from_json(const nlohmann::json& json, OpenSubtitlesState& state) {
    optional(json, "username", state.username);
    required(json, "needsAPIKey", state.needsAPIKey);
    required(json, "asksForAPIKey", state.asksForAPIKey);
}

// Here an empty user name is still written, since the reader requires the key.
void to_json(nlohmann::json& json, const OpenSubtitlesRequest& request) {
    json = {{"username", request.username}};
    writeOptional(json, "password", request.password);
    writeOptional(json, "apiKey", request.apiKey);
}

void from_json(const nlohmann::json& json, OpenSubtitlesRequest& request) {
    required(json, "username", request.username);
    optional(json, "password", request.password);
    optional(json, "apiKey", request.apiKey);
}

void to_json(nlohmann::json& json, OpenSubtitlesReply::Status status) { subtitlesStatusValues.write(json, status); }
void from_json(const nlohmann::json& json, OpenSubtitlesReply::Status& status) {
    subtitlesStatusValues.read(json, status);
}

// The state is a nested object, written by its own overload above, and is left out when the reply
// has none.
void to_json(nlohmann::json& json, const OpenSubtitlesReply& reply) {
    json = {{"status", reply.status}, {"message", reply.message}};
    writeOptional(json, "state", reply.state);
}

void from_json(const nlohmann::json& json, OpenSubtitlesReply& reply) {
    required(json, "status", reply.status);
    required(json, "message", reply.message);
    optional(json, "state", reply.state);
}

// A draft is written whole, with empty texts and the password as typed, so that reading it back
// restores the form exactly.
void to_json(nlohmann::json& json, const StreamDraft& draft) {
    json = {{"tvheadend", draft.tvheadend}, {"address", draft.address},   {"name", draft.name},
            {"signIn", draft.signIn},       {"username", draft.username}, {"password", draft.password}};
}

// Each field is required, so a stored draft that lacks one fails to read instead of filling in a
// default. Fields read before the failure have already been overwritten.
void from_json(const nlohmann::json& json, StreamDraft& draft) {
    required(json, "tvheadend", draft.tvheadend);
    required(json, "address", draft.address);
    required(json, "name", draft.name);
    required(json, "signIn", draft.signIn);
    required(json, "username", draft.username);
    required(json, "password", draft.password);
}

void to_json(nlohmann::json& json, const OpenSubtitlesDraft& draft) {
    json = {{"username", draft.username}, {"password", draft.password}, {"apiKey", draft.apiKey}};
}

// As with the stream draft, a field left blank must be there as an empty string; leaving out its
// key is an error.
void from_json(const nlohmann::json& json, OpenSubtitlesDraft& draft) {
    required(json, "username", draft.username);
    required(json, "password", draft.password);
    required(json, "apiKey", draft.apiKey);
}

}  // namespace velmora
