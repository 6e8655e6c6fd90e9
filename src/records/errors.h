#pragma once
// The three kinds of error that travel through the engine.
//
//  - Failure: the system's own refusal, carrying one complete Simplified Chinese sentence that is
//    shown to the user unchanged.
//  - LibraryError: a failure reported by an outside library (FFmpeg, libheif, libcurl …); what()
//    is that library's own description, passed on unchanged. The engine operation that knows what
//    was being done adds it as `action` ("无法写入目标文件" …), so that a user is shown one
//    Chinese sentence followed by the library's description (failureText below).
//  - Cancelled: the user (or the caller) asked the work to stop. Never shown to the user.
//
// Failure and LibraryError also carry, where the engine knows it, the input file the failure is
// about (`file`), so that a face working on several files can say which one failed.
// Cancellation: every long engine operation takes one std::stop_token (last parameter, default
// a token that never stops) and checks it inside its long stretches (decoding, analysis,
// rendering, the cloud request), throwing Cancelled soon after a stop is requested.
//
// Thread-safety: plain values, safe to copy and throw across threads.

#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace lumo {

// The input file a failure concerns; empty when it concerns none or nobody said.
class Located {
public:
    const std::string& file() const noexcept { return file_; }
    // Sets the file unless an inner step already named one.
    void locate(const std::string& file) {
        if (file_.empty()) file_ = file;
    }

private:
    std::string file_;
};

class Failure : public std::exception, public Located {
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

class LibraryError : public std::runtime_error, public Located {
public:
    using std::runtime_error::runtime_error;
    LibraryError(const std::string& description, std::string action)
        : std::runtime_error(description), action_(std::move(action)) {}

    // What could not be done, as the start of a Chinese sentence ("无法读取视频画面"); empty
    // until an operation that knows says it.
    const std::string& action() const noexcept { return action_; }
    // Sets the action unless an inner step already said a more precise one.
    void explain(const std::string& action) {
        if (action_.empty()) action_ = action;
    }

private:
    std::string action_;
};

class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Runs `work()`; a LibraryError escaping it is told `action` (unless it already has one).
template <class Work>
decltype(auto) doing(const std::string& action, Work&& work) {
    try {
        return work();
    } catch (LibraryError& error) {
        error.explain(action);
        throw;
    }
}

// Runs `work()`; a Failure or LibraryError escaping it is told the input `file` it concerns.
template <class Work>
decltype(auto) about(const std::string& file, Work&& work) {
    try {
        return work();
    } catch (Located& error) {
        error.locate(file);
        throw;
    }
}

// The text a user is shown for an error, on one line: a Failure's sentence as it stands; a
// library error as "ACTION：DESCRIPTION" (a general sentence when no operation said what it was
// doing); running out of memory and any other error as a Chinese sentence too. Nothing for
// Cancelled, which is never shown. Used by the command line and the Studio alike.
std::optional<std::string> failureText(const std::exception& error);

// The same for a face working on `inputs` input files: with more than one, and where the error
// names its file, the file's name (its last path component) goes in front: "山路.mov：无法读取视频
// 轨". One input, or an error about no file: failureText(error) as it stands.
std::optional<std::string> failureText(const std::exception& error, size_t inputs);

// The input file an error concerns, or "" (see Located).
std::string failedFile(const std::exception& error);

// Throws Cancelled when a stop was requested on `stop`.
inline void checkStop(const std::stop_token& stop) {
    if (stop.stop_requested()) throw Cancelled();
}

}  // namespace lumo
