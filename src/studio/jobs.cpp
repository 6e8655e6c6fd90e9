#include "studio/jobs.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>

#include "studio/published.h"
#include "studio/version.h"

namespace lumo {

Jobs::Jobs(Runner& worker, QString cache, std::optional<qint64> budget, QObject* parent)
    : QObject(parent), worker_(worker), cache_(std::move(cache)), budget_(budget) {}

void Jobs::setBusy(const QString& busy) {
    publish(this, busy_, busy, &Jobs::busyChanged);
}

std::function<void(const std::string&)> Jobs::reporter(QPointer<Jobs> jobs, const Job& job) {
    const Job* const running = &job;
    return [jobs, running](const std::string& text) {
        toMainThread([jobs, running, text = QString::fromStdString(text)] {
            if (jobs && jobs->job_.get() == running) jobs->report(*running, text);
        });
    };
}

void Jobs::report(const Job& job, const QString& text) {
    if (job.finished() || busy_.isEmpty()) return;
    setBusy(text);
}

void Jobs::end(const std::shared_ptr<Job>& job) {
    job->end();  // progress texts still queued are dropped
    setBusy({});
    emit ended();
}

void Jobs::cancel() {
    if (job_) job_->cancel();
}

// ---- what waits ----

void Jobs::queue(const QStringList& paths) {
    bool changed = false;
    for (const QString& path : paths) {
        if (!queued_.contains(path)) {
            queued_.append(path);
            changed = true;
        }
    }
    if (changed) emit queuedChanged();
}

QStringList Jobs::takeQueued() {
    if (queued_.isEmpty()) return {};
    QStringList paths = std::exchange(queued_, {});
    emit queuedChanged();
    return paths;
}

// ---- the working folder's budget ----

qint64 Jobs::budget(const QList<Version>& versions) const {
    if (budget_) return *budget_;
    constexpr qint64 kMostBytes = 2LL * 1024 * 1024 * 1024;
    const QStorageInfo storage(cache_);
    const qint64 free = storage.isValid() ? storage.bytesAvailable() : -1;
    // 20 % of what is free besides the movies already kept (they count against the budget).
    qint64 kept = 0;
    for (const Version& version : versions) {
        if (!version.pruned()) kept += QFileInfo(version.movie()).size();
    }
    return free < 0 ? kMostBytes : std::min(kMostBytes, (free + kept) / 5);
}

bool Jobs::prune(QList<Version>& versions, qint64 onShow) const {
    const qint64 budget = this->budget(versions);
    qint64 total = 0;
    for (const Version& version : versions) {
        if (!version.pruned()) total += QFileInfo(version.movie()).size();
    }
    bool changed = false;
    // The oldest unexported versions first; then exported ones; never the version on show.
    for (const bool exported : {false, true}) {
        for (qsizetype i = 0; i < versions.size() && total > budget; ++i) {
            const Version& version = versions[i];
            if (i == onShow || version.pruned() || version.exported() != exported) continue;
            const qint64 size = QFileInfo(version.movie()).size();
            QFile::remove(version.movie());
            versions[i] = version.withoutMovie();
            total -= size;
            changed = true;
        }
    }
    return changed;
}

}  // namespace lumo
