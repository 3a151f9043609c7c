#pragma once

// What a fake was asked, in order: each call's name and its arguments as text.

#include <string>
#include <vector>

namespace velmora::ui {

struct Call {
    std::string name;
    std::vector<std::string> arguments;
    bool operator==(const Call&) const = default;
};

class CallLog {
public:
    void record(std::string name, std::vector<std::string> arguments = {}) {
        calls_.push_back({std::move(name), std::move(arguments)});
    }
    const std::vector<Call>& calls() const { return calls_; }
    // How often `name` was called.
    int count(const std::string& name) const {
        int n = 0;
        for (const auto& call : calls_) n += call.name == name;
        return n;
    }
    void clear() { calls_.clear(); }

private:
    std::vector<Call> calls_;
};

}  // namespace velmora::ui
