// Every feature with whether this processor has it, in bit order.
//
//     for (auto [feature, present] : detect::features()) ...
//     // feature: detect::arch::x86::Feature; to_str(feature) names it
#pragma once

#include "core/base.hpp"
#include "core/option/option.hpp"
#include "detect/arch/x86.hpp"
#include "detect/cache.hpp"

namespace detect {

struct FeatureState {
    arch::x86::Feature feature;
    bool present;
};

// Walks the features in number order, either by repeated next() calls or by a range-for loop.
// Presence is looked up at each step through the cache, so the first lookup may run the detection.
class Features {
public:
    core::Option<FeatureState> next() {
        if (next_ >= arch::x86::FEATURE_COUNT) return core::None;
        const auto f = static_cast<arch::x86::Feature>(next_++);
        return core::Some(FeatureState{f, is_x86_feature_detected(f)});
    }

    struct End {};
    class Cursor {
    public:
        FeatureState operator*() const { return {static_cast<arch::x86::Feature>(i_), cache::test(i_)}; }
        Cursor& operator++() {
            ++i_;
            return *this;
        }
        // The end is a bound on the number, so the End argument carries no data.
        bool operator!=(End) const { return i_ < arch::x86::FEATURE_COUNT; }

    private:
        friend class Features;
        explicit Cursor(core::u32 i) : i_(i) {}
        core::u32 i_;
    };
    // Starts where next() stopped and leaves next_ unchanged: after two next() calls a loop begins
    // at feature 2.
    Cursor begin() const { return Cursor(next_); }
    End end() const { return End{}; }

private:
    core::u32 next_ = 0;
};

inline Features features() { return Features(); }

}  // namespace detect
