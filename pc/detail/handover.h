// A bounded queue from one thread to another that hands over in batches: the taker is woken
// when a batch is ready (or the last item) and takes all that is ready at once, so neither
// side sleeps per item, whichever of the two is the faster. Either side can be stopped (both
// then return false), and a failure of the giver reaches the taker. Items the taker is done
// with go back to the giver to be filled again, so that their buffers are not allocated (and
// their pages not touched anew) for every item.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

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
        }
        if (wake) ready_.notify_one();
        return true;
    }
    // The giver failed: the taker gets the failure after what was given before it.
    void fail(std::exception_ptr failure) {
        {
            const std::lock_guard lock(mutex_);
            failure_ = std::move(failure);
        }
        ready_.notify_one();
    }
    // Waits for the next item; false when stopped. Rethrows the giver's failure.
    bool take(T& out) {
        if (batch_.empty()) {
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] {
                    return stopped_ || failure_ || shared_.size() >= batch_size_ ||
                           (ended_ && !shared_.empty());
                });
                if (stopped_) return false;
                if (shared_.empty()) std::rethrow_exception(failure_);
                batch_.swap(shared_);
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
    }

private:
    const std::size_t capacity_, batch_size_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<T> shared_;  // given, not yet taken
    bool stopped_ = false;
    bool ended_ = false;  // the last item has been given
    std::exception_ptr failure_;
    std::deque<T> batch_;  // the taker's, taken at once
    std::vector<T> spent_;  // given back
};

}  // namespace pc::detail
