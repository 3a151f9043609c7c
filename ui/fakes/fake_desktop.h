#pragma once

// Fakes of the desktop ports that record what they were asked; panels answer what a
// test queued (cancelled when nothing is queued), autostart refuses on request.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ui/fakes/call_log.h"
#include "ui/ports/desktop_ports.h"

namespace velmora::ui {

class FakeClipboard : public Clipboard {
public:
    std::string text_;
    CallLog log;
    std::string text() const override { return text_; }
    void setText(const std::string& text) override {
        log.record("setText", {text});
        text_ = text;
    }
};

class FakeURLOpener : public URLOpener {
public:
    CallLog log;
    bool open(const std::string& url) override {
        log.record("open", {url});
        return true;
    }
};

class FakeRevealer : public Revealer {
public:
    CallLog log;
    void reveal(const std::string& path) override { log.record("reveal", {path}); }
};

class FakeFilePanels : public FilePanels {
public:
    std::vector<PanelRequest> requests;
    // The answers of the next panels, in order; a panel without one is cancelled.
    std::deque<std::vector<std::string>> answers;
    // Answered when the test calls `answerPending`, as a real panel answers later.
    std::vector<std::function<void(std::vector<std::string>)>> pending;

    void choose(const PanelRequest& request, std::function<void(std::vector<std::string>)> done) override {
        requests.push_back(request);
        pending.push_back(std::move(done));
    }
    void answerPending() {
        auto waiting = std::exchange(pending, {});
        for (auto& done : waiting) {
            std::vector<std::string> paths;
            if (!answers.empty()) {
                paths = std::move(answers.front());
                answers.pop_front();
            }
            done(std::move(paths));
        }
    }
};

class FakeAutostart : public Autostart {
public:
    bool enabled_ = false;
    bool refuses = false;  // every change fails, and the state stays
    CallLog log;
    bool isEnabled() const override { return enabled_; }
    std::optional<std::string> setEnabled(bool enabled) override {
        log.record("setEnabled", {enabled ? "true" : "false"});
        if (refuses) return std::string("the autostart folder is read-only");
        enabled_ = enabled;
        return std::nullopt;
    }
};

class FakeWindowOpener : public WindowOpener {
public:
    CallLog log;
    void open(const std::string& window, const std::string& argument) override {
        log.record("open", argument.empty() ? std::vector<std::string>{window} : std::vector<std::string>{window, argument});
    }
};

struct FakeDesktop {
    FakeClipboard clipboard;
    FakeURLOpener opener;
    FakeRevealer revealer;
    FakeFilePanels panels;
    FakeAutostart autostart;
    FakeWindowOpener windows;
};

}  // namespace velmora::ui
