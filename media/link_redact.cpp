/*
 * Makes links fit to show, in three strengths. linkForLog drops only the user info, redactedLink
 * also hides query values, and withoutLinkSecrets cleans free text, putting the redacted form
 * where the whole link stood.
 */
#include "media/link_redact.h"

#include <boost/url/url.hpp>

#include <string_view>

namespace velmora {

namespace {

void replaceAll(std::string& text, std::string_view secret, std::string_view replacement) {
    // An empty string is found at every position, so the loop would never end.
    if (secret.empty()) return;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + replacement.size()))
        text.replace(at, secret.size(), replacement);
}

}  // namespace

std::string linkForLog(boost::urls::url_view link) {
    boost::urls::url copy(link);
    copy.remove_userinfo();
    return std::string(copy.buffer());
}

std::string redactedLink(boost::urls::url_view link) {
    boost::urls::url shown(link);
    shown.remove_userinfo();
    if (shown.has_query()) {
        auto params = shown.params();
        for (auto it = params.begin(); it != params.end(); ++it) {
            // A key without "=" has nothing to hide: "a=1&b" becomes "a=***&b".
            if ((*it).has_value) it = params.replace(it, {(*it).key, "***"});
        }
    }
    return std::string(shown.buffer());
}

std::string withoutLinkSecrets(std::string text, boost::urls::url_view link) {
    // Short values are common words and numbers; hiding them alone would garble the sentence.
    constexpr std::size_t shortestLoneSecret = 4;
    // The whole link must go first: once a part of it is replaced, it no longer matches.
    replaceAll(text, link.buffer(), redactedLink(link));
    if (link.has_userinfo()) {
        // The text may quote the user info percent-encoded or decoded, so both forms are removed.
        replaceAll(text, std::string(link.encoded_userinfo()) + "@", "");
        replaceAll(text, link.userinfo() + "@", "");
    }
    if (link.password().size() >= shortestLoneSecret) replaceAll(text, link.password(), "***");
    for (auto param : link.encoded_params()) {
        if (!param.has_value || param.value.size() < shortestLoneSecret) continue;
        replaceAll(text, param.value, "***");
        replaceAll(text, param.value.decode(), "***");
    }
    return text;
}

}  // namespace velmora
