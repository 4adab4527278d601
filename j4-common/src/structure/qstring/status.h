#pragma once

namespace common {
namespace status {

// Settings status of a service plug-in.
enum class Plugin : int {
    NoSettings = 0,
    IncompleteSettings = 1,
    Pending = 2,
    Ready = 3,
};

// Status of a background task.
enum class Task : int {
    Inactive = 0,
    Start = 1,
    Error = 2,
    Finished = 3,
};

} // namespace status
} // namespace common
