#pragma once

#include <stdexcept>
#include <string>

namespace velmora {

// Base of every error meant for the user: what() is the English sentence
// that screens show and the router answers with.
class UserError : public std::runtime_error {
public:
    explicit UserError(const std::string& sentence) : std::runtime_error(sentence) {}
    const char* sentence() const noexcept { return what(); }
};

}  // namespace velmora
