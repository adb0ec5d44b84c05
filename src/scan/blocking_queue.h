// An unbounded first-in-first-out queue shared by threads.
// Thread-safe: every operation holds the queue's own mutex for its whole duration and no other
// lock.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace korvex {

template <typename T>
class blocking_queue {
  public:
    void push(T value) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            items_.push_back(std::move(value));
        }
        ready_.notify_one();
    }

    // Waits while the queue is empty, then removes and returns the front element.
    T wait_and_pop() {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !items_.empty(); });
        T value = std::move(items_.front());
        items_.pop_front();
        return value;
    }

    void clear() {
        const std::lock_guard<std::mutex> lock(mutex_);
        items_.clear();
    }

    bool empty() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return items_.empty();
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> items_;
};

}  // namespace korvex
