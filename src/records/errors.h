#pragma once
// The three kinds of error that travel through the engine.
//
//  - Failure: the system's own refusal, carrying one complete Simplified Chinese sentence that is
//    shown to the user unchanged.
//  - LibraryError: a failure reported by an outside library (FFmpeg, libheif, libcurl …); what()
//    is that library's own description, passed on unchanged.
//  - Cancelled: the user (or the caller) asked the work to stop. Never shown to the user.
//
// Cancellation: every long engine operation takes one std::stop_token (last parameter, default
// a token that never stops) and checks it inside its long stretches (decoding, analysis,
// rendering, the cloud request), throwing Cancelled soon after a stop is requested.
//
// Thread-safety: plain values, safe to copy and throw across threads.

#include <stdexcept>
#include <stop_token>
#include <string>

namespace lumo {

class Failure : public std::exception {
public:
    explicit Failure(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    // The sentence shown to the user.
    const std::string& errorDescription() const noexcept { return message_; }

private:
    std::string message_;
};

// The system's one-line guard: returns when `condition` holds, otherwise throws Failure(message).
inline void check(bool condition, const std::string& message) {
    if (!condition) throw Failure(message);
}

class LibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Throws Cancelled when a stop was requested on `stop`.
inline void checkStop(const std::stop_token& stop) {
    if (stop.stop_requested()) throw Cancelled();
}

}  // namespace lumo
