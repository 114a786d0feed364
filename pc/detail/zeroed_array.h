// A large table that starts as all zero bytes (the machine's memory, the port tables), taken
// from calloc: the system supplies zeroed pages only as they are first touched, so a start
// pays for the few pages a session uses instead of clearing the whole table.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>

namespace pc::detail {

template <typename T>
class ZeroedArray {
    // Zero bytes are the value 0 or a null pointer on every platform this runs on.
    static_assert(std::is_trivially_copyable_v<T> &&
                  (std::is_integral_v<T> || std::is_pointer_v<T>));

public:
    explicit ZeroedArray(std::size_t count)
        : data_(static_cast<T*>(std::calloc(count, sizeof(T)))), count_(count) {
        if (!data_) throw std::bad_alloc();
    }
    ~ZeroedArray() { std::free(data_); }
    ZeroedArray(const ZeroedArray&) = delete;
    ZeroedArray& operator=(const ZeroedArray&) = delete;

    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return count_; }

private:
    T* data_;
    std::size_t count_;
};

}  // namespace pc::detail
