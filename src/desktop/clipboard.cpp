#include "desktop/clipboard.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "crypto/crypto.h"
#include "desktop/clipboard_os.h"
#include "util/tasks.h"

namespace zarn::desktop {

namespace {

// A timer on a task of its own; the task outlives the handle so stopping never waits for it.
class threadTimer final : public clipTimer {
public:
    threadTimer(std::chrono::seconds delay, std::function<void()> action) : st_(std::make_shared<state>()) {
        startTask([st = st_, delay, action = std::move(action)] {
            std::unique_lock lock(st->m);
            if (st->cv.wait_for(lock, delay, [&] { return st->stopped; })) return;
            st->fired = true;
            lock.unlock();
            action();
        });
    }
    bool stop() override {
        std::lock_guard lock(st_->m);
        if (st_->fired) return false;
        st_->stopped = true;
        st_->cv.notify_all();
        return true;
    }

private:
    struct state {
        std::mutex m;
        std::condition_variable cv;
        bool stopped = false;
        bool fired = false;
    };
    std::shared_ptr<state> st_;
};

std::mutex clipMu;
std::unique_ptr<clipTimer> pending;  // the armed clear, or none
std::string clipSeq;                 // what the clipboard held right after our last secret copy
uint64_t generation = 0;             // bumped by every copy, so a clear that fired late does nothing
clipTimerStart timerStart;

void forgetMark() {
    crypto::wipe(clipSeq);
    clipSeq.clear();
}

void clearIfUnchanged(uint64_t gen) {
    std::lock_guard lock(clipMu);
    // A newer copy replaced this timer while it was waiting for the lock.
    if (gen != generation) return;
    if (clipos::unchangedSince(clipSeq)) clipos::setClipboard("", false);
    pending.reset();
    forgetMark();
}

std::unique_ptr<clipTimer> startTimer(std::chrono::seconds delay, std::function<void()> action) {
    if (timerStart) return timerStart(delay, std::move(action));
    return std::make_unique<threadTimer>(delay, std::move(action));
}

}  // namespace

void setClipTimerStart(clipTimerStart start) {
    std::lock_guard lock(clipMu);
    timerStart = std::move(start);
}

bool setClipboardFor(const std::string& text, bool secret, int seconds) {
    std::lock_guard lock(clipMu);
    if (!clipos::setClipboard(text, secret)) return false;
    if (pending) {
        pending->stop();
        pending.reset();
    }
    uint64_t gen = ++generation;
    if (secret) {
        forgetMark();
        clipSeq = clipos::markAfterPut(text);
        pending = startTimer(std::chrono::seconds(seconds < 0 ? 0 : seconds), [gen] { clearIfUnchanged(gen); });
    }
    return true;
}

void clearClipboardNow() {
    std::lock_guard lock(clipMu);
    // A timer that fired but waits for the lock would do the same clear, so its result does not matter.
    if (pending) {
        pending->stop();
        if (clipos::unchangedSince(clipSeq)) clipos::setClipboard("", false);
    }
    pending.reset();
    ++generation;
    forgetMark();
}

std::optional<std::string> readClipboard() {
    std::lock_guard lock(clipMu);
    return clipos::readText();
}

}  // namespace zarn::desktop
