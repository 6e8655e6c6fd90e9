#include "studio/job.h"

namespace lumo {

void Job::cancel() {
    if (finished_) return;
    stop_.request_stop();
}

bool Job::cancelled() const {
    return stop_.stop_requested();
}

bool Job::finished() const {
    return finished_;
}

}  // namespace lumo
