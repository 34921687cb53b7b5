#pragma once

#include <exception>

namespace jh {

// One step of a routine that passes over a failing statement and goes on with
// the next (the page renderer, the canvas's loading and drawing): runs the
// step and gives whether it ran through.
template <typename Step> bool Attempt_Step(Step&& step) {
    try {
        step();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace jh
