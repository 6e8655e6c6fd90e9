#pragma once
// Ending on a signal: SIGTERM, SIGINT and SIGHUP (the session logging out) end the app the same
// clean way as quitting — the job cancelled and the working directory removed — instead of
// killing it with its temporary versions left behind.
//
// The handler only writes one byte to a pipe; a QSocketNotifier reads it on the main thread and
// calls `quit`. Thread-safety: install once, from the main thread, before the event loop runs.

#include <functional>

namespace lumo::shell {

// Returns false when the pipe cannot be made (the signals then keep their default action).
bool endOnSignals(std::function<void(int signal)> quit);

}  // namespace lumo::shell
