/*
 * Reads the path, query and header fields of a message, mostly as views into its own strings,
 * which hold only while the message lives and stays unchanged.
 */
#include "http/http_message.h"

#include <boost/url/parse_query.hpp>

#include "base/ascii_case.h"

namespace velmora {

namespace {

std::optional<std::string_view> findHeader(const HeaderFields& fields, std::string_view name) {
    for (const auto& [key, value] : fields) {
        if (asciiEqualsIgnoringCase(key, name)) return std::string_view(value);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> HttpRequest::header(std::string_view name) const { return findHeader(headers, name); }

std::string_view HttpRequest::path() const {
    std::string_view text = target;
    // Without a "?", find gives npos and substr takes the whole target: "/a?b=1" and "/a" both
    // give "/a".
    return text.substr(0, text.find('?'));
}

std::string_view HttpRequest::query() const {
    std::string_view text = target;
    auto mark = text.find('?');
    return mark == std::string_view::npos ? std::string_view() : text.substr(mark + 1);
}

std::vector<std::pair<std::string, std::string>> HttpRequest::queryItems() const {
    std::vector<std::pair<std::string, std::string>> items;
    auto text = query();
    if (text.empty()) return items;
    auto parsed = boost::urls::parse_query(text);
    // A malformed query, say with a broken percent escape, yields no items at all, not the
    // readable part.
    if (!parsed) return items;
    for (auto param : *parsed) {
        items.emplace_back(param.key.decode(), param.has_value ? param.value.decode() : std::string());
    }
    return items;
}

std::optional<std::string_view> HttpResponse::header(std::string_view name) const { return findHeader(headers, name); }

void HttpResponse::setHeader(std::string_view name, std::string value) {
    // The new field goes last, whatever place the old one had. `name` must not view a string in
    // `headers`: it is read again after the erase.
    std::erase_if(headers, [&](const auto& field) { return asciiEqualsIgnoringCase(field.first, name); });
    headers.emplace_back(std::string(name), std::move(value));
}

}  // namespace velmora
