#include "util/tasks.h"

#include <pthread.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>

namespace zarn {

namespace {

constexpr size_t kTaskStack = size_t(8) << 20;

// A thread made with pthread_create: its failure is an error code, not an exception, since a
// process out of address space may not even be able to allocate the exception.
struct task {
    pthread_t thread{};
    std::function<void()> fn;
    std::atomic<bool> ended{false};
};

void* runTask(void* arg) {
    auto* t = static_cast<task*>(arg);
    t->fn();
    t->fn = nullptr;  // what it captured goes with the task, on its own thread
    t->ended.store(true);
    return nullptr;
}

struct taskList {
    std::mutex m;
    std::list<std::unique_ptr<task>> tasks;
};

// Never destroyed: tasks that still run at exit must not meet a destructor of joinable threads.
taskList& tasks() {
    static auto* list = new taskList;
    return *list;
}

// Starts `fn` on a thread of its own; the error number when the system gives none.
int start(std::function<void()>& fn) {
    auto& all = tasks();
    std::list<std::unique_ptr<task>> finished;
    int err;
    {
        std::lock_guard l(all.m);
        for (auto it = all.tasks.begin(); it != all.tasks.end();) {
            auto next = std::next(it);
            if ((*it)->ended.load()) finished.splice(finished.end(), all.tasks, it);
            it = next;
        }
        auto t = std::make_unique<task>();
        t->fn = std::move(fn);
        pthread_attr_t attr;
        err = pthread_attr_init(&attr);
        if (err == 0) {
            // The same stack on both builds: Windows threads otherwise get far less than Linux
            // ones, and the HTTP library's header parsing recurses as deep as a header is long.
            (void)pthread_attr_setstacksize(&attr, kTaskStack);
            err = pthread_create(&t->thread, &attr, runTask, t.get());
            pthread_attr_destroy(&attr);
        }
        if (err == 0) all.tasks.push_back(std::move(t));
    }
    for (auto& t : finished) pthread_join(t->thread, nullptr);  // ended already: returns at once
    return err;
}

}  // namespace

void startTask(std::function<void()> fn) {
    if (int err = start(fn)) throw std::system_error(err, std::generic_category(), "could not start a thread");
}

bool tryStartTask(std::function<void()> fn) noexcept {
    try {
        return start(fn) == 0;
    } catch (...) {  // no memory for the task itself
        return false;
    }
}

}  // namespace zarn
