#pragma once
// How the Studio and its parts change a published field: the field takes the value and its change
// signal is emitted, or nothing happens when it holds that value already (QML re-evaluates a
// binding on every change signal, so an unchanged value announces nothing).
//
// Thread-safety: whatever the owner's is (main thread only for the Studio and its parts).

#include <utility>

namespace lumo {

template <class Owner, class Value, class Given>
void publish(Owner* owner, Value& field, Given&& value, void (Owner::*changed)()) {
    if (field == value) return;
    field = std::forward<Given>(value);
    (owner->*changed)();
}

}  // namespace lumo
