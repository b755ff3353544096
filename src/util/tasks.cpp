#include "util/tasks.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace zarn {

namespace {

struct task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
};

struct taskList {
    std::mutex m;
    std::list<task> tasks;
};

// Never destroyed: tasks that still run at exit must not meet a destructor of joinable threads.
taskList& tasks() {
    static auto* list = new taskList;
    return *list;
}

}  // namespace

void startTask(std::function<void()> fn) {
    auto& all = tasks();
    std::list<task> finished;
    {
        std::lock_guard l(all.m);
        for (auto it = all.tasks.begin(); it != all.tasks.end();) {
            auto next = std::next(it);
            if (it->ended->load()) finished.splice(finished.end(), all.tasks, it);
            it = next;
        }
        auto ended = std::make_shared<std::atomic<bool>>(false);
        std::thread t([fn = std::move(fn), ended] {
            fn();
            ended->store(true);
        });
        all.tasks.push_back({std::move(t), std::move(ended)});
    }
    for (auto& t : finished) t.thread.join();  // ended already: returns at once
}

}  // namespace zarn
