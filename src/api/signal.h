#pragma once
// Small concurrency pieces: a one-shot signal and a bounded, never-blocking text queue.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace zarn {

// Closed exactly once; every waiter sees it.
class DoneSignal {
public:
    void close() {
        std::lock_guard l(m_);
        closed_ = true;
        cv_.notify_all();
    }
    bool closed() {
        std::lock_guard l(m_);
        return closed_;
    }
    void wait() {
        std::unique_lock l(m_);
        cv_.wait(l, [&] { return closed_; });
    }
    // True when closed within `d`.
    bool waitFor(std::chrono::milliseconds d) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, d, [&] { return closed_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool closed_ = false;
};

// One event stream's queue: holds at most `cap` texts; a put into a full queue drops the text.
class EventChannel {
public:
    explicit EventChannel(size_t cap = 8) : cap_(cap) {}
    bool put(std::string text) {
        std::lock_guard l(m_);
        if (q_.size() >= cap_) return false;
        q_.push_back(std::move(text));
        cv_.notify_one();
        return true;
    }
    std::optional<std::string> take(std::chrono::milliseconds wait) {
        std::unique_lock l(m_);
        if (!cv_.wait_for(l, wait, [&] { return !q_.empty(); })) return std::nullopt;
        std::string t = std::move(q_.front());
        q_.pop_front();
        return t;
    }
    size_t size() {
        std::lock_guard l(m_);
        return q_.size();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::string> q_;
    size_t cap_;
};

}  // namespace zarn
