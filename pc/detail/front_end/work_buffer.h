// Room that a part works in within a call and that holds nothing from one call to the next.
// A copy of the part (a front end is copied for every stretch decoded ahead) takes none of
// it: it starts empty, and one copied into keeps the room it had.
#pragma once

namespace pc::detail::front_end {

template <class T>
class WorkBuffer : public T {
public:
    WorkBuffer() = default;
    WorkBuffer(const WorkBuffer&) : T() {}
    WorkBuffer(WorkBuffer&&) noexcept = default;
    WorkBuffer& operator=(const WorkBuffer&) { return *this; }
    WorkBuffer& operator=(WorkBuffer&&) noexcept = default;
    ~WorkBuffer() = default;
};

}  // namespace pc::detail::front_end
