// A bounded queue from one thread to another that hands over in batches: the taker is woken
// when a batch is ready (or the last item) and takes all that is ready at once, so neither
// side sleeps per item, whichever of the two is the faster. Either side can be stopped (both
// then return false), and a failure of the giver reaches the taker. Items the taker is done
// with go back to the giver to be filled again, so that their buffers are not allocated (and
// their pages not touched anew) for every item.
//
// Where cores are to spare, a taker that finds nothing ready may look again for a short while
// before it sleeps (set_spin, see spin.h).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "pc/detail/spin.h"

namespace pc::detail {

// Stopping and clearing, whatever is handed over.
class HandoverControl {
public:
    virtual void stop() = 0;
    virtual void clear() = 0;

protected:
    ~HandoverControl() = default;
};

template <class T>
class Handover final : public HandoverControl {
public:
    Handover(std::size_t capacity, std::size_t batch) : capacity_(capacity), batch_size_(batch) {}

    // How long a taker looks again before it sleeps (0: it sleeps at once).
    void set_spin(std::chrono::nanoseconds spin) { spin_ = spin; }

    // Waits for room; false when stopped (the item is dropped). `last`: nothing follows, the
    // taker gets what is there now.
    bool give(T&& item, bool last) {
        bool wake;
        {
            std::unique_lock lock(mutex_);
            room_.wait(lock, [this] { return stopped_ || shared_.size() < capacity_; });
            if (stopped_) return false;
            shared_.push_back(std::move(item));
            ended_ = last;
            wake = last || shared_.size() >= batch_size_;
            if (wake) takeable_.store(true, std::memory_order_release);
        }
        if (wake) ready_.notify_one();
        return true;
    }
    // The giver failed: the taker gets the failure after what was given before it.
    void fail(std::exception_ptr failure) {
        {
            const std::lock_guard lock(mutex_);
            failure_ = std::move(failure);
            takeable_.store(true, std::memory_order_release);
        }
        ready_.notify_one();
    }
    // Waits for the next item; false when stopped. Rethrows the giver's failure.
    bool take(T& out) {
        if (batch_.empty()) {
            look_again();
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] {
                    return stopped_ || failure_ || shared_.size() >= batch_size_ ||
                           (ended_ && !shared_.empty());
                });
                if (stopped_) return false;
                if (shared_.empty()) std::rethrow_exception(failure_);
                batch_.swap(shared_);
                takeable_.store(failure_ != nullptr, std::memory_order_relaxed);
            }
            room_.notify_one();
        }
        out = std::move(batch_.front());
        batch_.pop_front();
        return true;
    }
    // The taker is done with `item`.
    void give_back(T&& item) {
        const std::lock_guard lock(mutex_);
        if (spent_.size() < capacity_) spent_.push_back(std::move(item));
    }
    // An item to fill: one given back, or a new one.
    T fresh() {
        const std::lock_guard lock(mutex_);
        if (spent_.empty()) return T{};
        T item = std::move(spent_.back());
        spent_.pop_back();
        return item;
    }
    // Wakes and refuses both sides until clear().
    void stop() override {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
            takeable_.store(true, std::memory_order_release);
        }
        room_.notify_all();
        ready_.notify_all();
    }
    // Empty and open again (neither side may be waiting).
    void clear() override {
        shared_.clear();
        batch_.clear();
        failure_ = nullptr;
        stopped_ = false;
        ended_ = false;
        takeable_.store(false, std::memory_order_relaxed);
    }

private:
    // Until a batch (or the end, a failure, a stop) is there or the spin is over.
    void look_again() const {
        spin_until([this] { return takeable_.load(std::memory_order_acquire); }, spin_);
    }

    const std::size_t capacity_, batch_size_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<T> shared_;  // given, not yet taken
    bool stopped_ = false;
    bool ended_ = false;  // the last item has been given
    std::exception_ptr failure_;
    // Whether take() would find something (or a reason to return) without waiting; set with
    // the state under the mutex, read without it while the taker looks again.
    std::atomic<bool> takeable_{false};
    std::chrono::nanoseconds spin_{0};
    std::deque<T> batch_;   // the taker's, taken at once
    std::vector<T> spent_;  // given back
};

}  // namespace pc::detail
