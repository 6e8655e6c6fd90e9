#pragma once
// failureOf(call): the sentence of the Failure that `call` throws — what a user would read — or
// a text that can never equal one: "(no failure)" when nothing is thrown, "not a Failure: …"
// for any other exception.

#include <exception>
#include <string>
#include <utility>

#include "records/errors.h"

namespace lumo::testing {

template <typename Call>
std::string failureOf(Call&& call) {
    try {
        std::forward<Call>(call)();
    } catch (const Failure& failure) {
        return failure.errorDescription();
    } catch (const std::exception& other) {
        return std::string("not a Failure: ") + other.what();
    }
    return "(no failure)";
}

}  // namespace lumo::testing
