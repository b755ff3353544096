#pragma once
// Clear timers that fire only when a test says so, so no test waits for the real delay.
#include <memory>
#include <vector>

#include "desktop/clipboard_os.h"

namespace zarn::fakes {

struct fakeClipTimers {
    struct entry {
        std::chrono::seconds delay{};
        std::function<void()> action;
        bool stopped = false;
        bool fired = false;
    };
    std::vector<std::shared_ptr<entry>> started;

    class handle final : public desktop::clipTimer {
    public:
        explicit handle(std::shared_ptr<entry> e) : e_(std::move(e)) {}
        bool stop() override {
            if (e_->fired) return false;
            e_->stopped = true;
            return true;
        }

    private:
        std::shared_ptr<entry> e_;
    };

    void install() {
        desktop::setClipTimerStart([this](std::chrono::seconds d, std::function<void()> action) {
            auto e = std::make_shared<entry>();
            e->delay = d;
            e->action = std::move(action);
            started.push_back(e);
            return std::make_unique<handle>(e);
        });
    }
    static void uninstall() { desktop::setClipTimerStart({}); }

    // Lets the delay of timer `i` pass: its action runs unless it was stopped.
    void elapse(size_t i) {
        auto& e = *started.at(i);
        if (e.stopped || e.fired) return;
        e.fired = true;
        e.action();
    }
    // What a timer does when it fired just before a newer copy stopped it.
    void runLate(size_t i) { started.at(i)->action(); }
};

}  // namespace zarn::fakes
