#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace velmora {

// The JSON bodies with which the TV app lists and adds streams (web playlists and
// Tvheadend servers) and keeps its OpenSubtitles account, and the two forms the
// companion fills in for them. Coding follows the server records: absent optionals
// are left out, unknown keys ignored, null read as absent, and anything else wrong
// throws JSONReadError naming the key.

struct StreamListing {
    struct Entry {
        std::string id;
        std::string name;
        std::string kind;  // "master", "playlist", "tvheadend" or any other text
        std::string address;
        std::optional<std::string> username;
        std::optional<std::string> detail;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> streams;
    bool operator==(const StreamListing&) const = default;
};

struct StreamRequest {
    std::string address;
    std::optional<std::string> name;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<bool> testOnly;
    bool operator==(const StreamRequest&) const = default;
};

struct StreamReply {
    enum class Status { ok, needsSignIn, signInRefused, failed };
    Status status = Status::failed;
    std::string message;
    std::optional<std::string> id;
    std::optional<std::string> name;
    bool operator==(const StreamReply&) const = default;
};

struct OpenSubtitlesState {
    std::optional<std::string> username;
    bool needsAPIKey = false;
    bool asksForAPIKey = false;
    bool operator==(const OpenSubtitlesState&) const = default;
};

struct OpenSubtitlesRequest {
    std::string username;  // empty when only a key is sent
    std::optional<std::string> password;
    std::optional<std::string> apiKey;
    bool operator==(const OpenSubtitlesRequest&) const = default;
};

struct OpenSubtitlesReply {
    enum class Status { ok, signInRefused, rejectedKey, failed };
    Status status = Status::failed;
    std::string message;
    std::optional<OpenSubtitlesState> state;
    bool operator==(const OpenSubtitlesReply&) const = default;
};

// The add-stream form; never sent as such.
struct StreamDraft {
    bool tvheadend = false;
    std::string address;
    std::string name;
    bool signIn = false;
    std::string username;
    std::string password;
    bool operator==(const StreamDraft&) const = default;
};

// The OpenSubtitles account form; never sent as such.
struct OpenSubtitlesDraft {
    std::string username;
    std::string password;
    std::string apiKey;
    bool operator==(const OpenSubtitlesDraft&) const = default;
};

// The request for the form: trimmed address and name, credentials only when
// signing in or for Tvheadend (the password exactly as typed), testOnly only when true.
StreamRequest makeStreamRequest(const StreamDraft& draft, bool test);

// Moves a user name and password written into an http(s) address into the form's
// fields and turns sign-in on; any other address leaves the form unchanged.
void takeCredentialsFromURL(StreamDraft& draft);

// Tvheadend: a trimmed address without spaces; a stream: an http(s) URL with a host.
bool isStreamDraftComplete(const StreamDraft& draft);

OpenSubtitlesRequest openSubtitlesRequest(const OpenSubtitlesDraft& draft);

// A user name needs a password; without one, only a key the app asks for.
bool canSubmitOpenSubtitles(const OpenSubtitlesDraft& draft, bool asksForAPIKey);

void to_json(nlohmann::json& json, const StreamListing::Entry& entry);
void from_json(const nlohmann::json& json, StreamListing::Entry& entry);
void to_json(nlohmann::json& json, const StreamListing& listing);
void from_json(const nlohmann::json& json, StreamListing& listing);
void to_json(nlohmann::json& json, const StreamRequest& request);
void from_json(const nlohmann::json& json, StreamRequest& request);
void to_json(nlohmann::json& json, StreamReply::Status status);
void from_json(const nlohmann::json& json, StreamReply::Status& status);
void to_json(nlohmann::json& json, const StreamReply& reply);
void from_json(const nlohmann::json& json, StreamReply& reply);
void to_json(nlohmann::json& json, const OpenSubtitlesState& state);
void from_json(const nlohmann::json& json, OpenSubtitlesState& state);
void to_json(nlohmann::json& json, const OpenSubtitlesRequest& request);
void from_json(const nlohmann::json& json, OpenSubtitlesRequest& request);
void to_json(nlohmann::json& json, OpenSubtitlesReply::Status status);
void from_json(const nlohmann::json& json, OpenSubtitlesReply::Status& status);
void to_json(nlohmann::json& json, const OpenSubtitlesReply& reply);
void from_json(const nlohmann::json& json, OpenSubtitlesReply& reply);
// The forms, for the developer command: every field, all required.
void to_json(nlohmann::json& json, const StreamDraft& draft);
void from_json(const nlohmann::json& json, StreamDraft& draft);
void to_json(nlohmann::json& json, const OpenSubtitlesDraft& draft);
void from_json(const nlohmann::json& json, OpenSubtitlesDraft& draft);

}  // namespace velmora
