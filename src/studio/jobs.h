#pragma once
// Jobs — the Studio's job runner: one add or make at a time on the Studio's worker, shown by a
// non-empty `busy`; the latest job's handle (job.h); the files and the music handed in while a
// job or an export runs, waiting for its end; and the letting go of old versions' movies when
// they take more than the working folder's budget.
//
// What runs where:
//  - run() is called on the main thread: it makes a new Job, shows its first `busy` text and
//    posts the work to the worker, which works only on what the caller captured (a snapshot)
//    and checks the job's stop token. The result comes back by one queued call to `finish` on
//    the main thread; then the job ends: `busy` is emptied last and ended() is emitted, on
//    which the Studio takes what waited. A result that comes back after the Jobs are gone goes
//    to `abandoned` instead (on that hop, on the main thread).
//  - reporter() gives the work a progress callback for any thread: its texts hop to the main
//    thread and become `busy`, dropped once the job has ended or another one runs.
//
// Ownership: the Studio owns its Jobs and the worker, which it destroys first (the worker waits
// for the running task, which the Studio's destructor has asked to stop through cancel()).
//
// Thread-safety: main thread only, except reporter()'s callback and the Job handle (job.h).

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "studio/job.h"
#include "studio/main_thread.h"
#include "studio/runner.h"

namespace lumo {

class Version;

class Jobs : public QObject {
    Q_OBJECT

    // The running job's progress text; "" exactly when no job runs.
    Q_PROPERTY(QString busy READ busy NOTIFY busyChanged)
    // Files handed in while a job or an export runs, added when it ends.
    Q_PROPERTY(QStringList queued READ queued NOTIFY queuedChanged)

  public:
    // `cache`: the working folder; `budget`: the most bytes the versions' movies may take in it
    // (none: 2 GB or a fifth of its file system's free space, whichever is smaller).
    Jobs(Runner& worker, QString cache, std::optional<qint64> budget, QObject* parent = nullptr);

    const QString& busy() const { return busy_; }
    bool running() const { return !busy_.isEmpty(); }
    // The latest job, or null before the first one.
    const std::shared_ptr<Job>& job() const { return job_; }

    // Runs `work` as the one job (see above). Call it only when no job runs.
    template <class Result>
    void run(const QString& busy, std::function<Result(const Job&)> work,
             std::function<void(const std::shared_ptr<Job>&, Result)> finish,
             std::function<void(Result&)> abandoned = {});
    // The progress callback of job `job`'s work, made and called on any thread (`jobs` is only
    // looked at on the main thread).
    static std::function<void(const std::string&)> reporter(QPointer<Jobs> jobs, const Job& job);

    // Cancels the running job (the busy overlay's "取消"); nothing when none runs.
    Q_INVOKABLE void cancel();

    // What waits for the end of a job or an export: files in order, each once, and the last
    // music track handed in.
    const QStringList& queued() const { return queued_; }
    void queue(const QStringList& paths);
    QStringList takeQueued();
    const std::optional<QString>& queuedMusic() const { return queuedMusic_; }
    void queueMusic(const QString& path) { queuedMusic_ = path; }
    std::optional<QString> takeQueuedMusic() { return std::exchange(queuedMusic_, std::nullopt); }

    // Lets go of the movies of the oldest unexported versions, then of exported ones, never of
    // version `onShow`, while the movies take more than the budget. True when one was let go.
    bool prune(QList<Version>& versions, qint64 onShow) const;

  signals:
    void busyChanged();
    void queuedChanged();
    // A job has ended (after its finishing step, with `busy` empty).
    void ended();

  private:
    void setBusy(const QString& busy);
    void report(const Job& job, const QString& text);
    void end(const std::shared_ptr<Job>& job);
    qint64 budget(const QList<Version>& versions) const;

    Runner& worker_;
    QString cache_;
    std::optional<qint64> budget_;
    QString busy_;
    std::shared_ptr<Job> job_;
    QStringList queued_;
    std::optional<QString> queuedMusic_;
};

template <class Result>
void Jobs::run(const QString& busy, std::function<Result(const Job&)> work,
               std::function<void(const std::shared_ptr<Job>&, Result)> finish,
               std::function<void(Result&)> abandoned) {
    job_ = std::make_shared<Job>();
    setBusy(busy);
    QPointer<Jobs> self(this);
    worker_.post([self, job = job_, work = std::move(work), finish = std::move(finish),
                  abandoned = std::move(abandoned)]() mutable {
        Result result = work(*job);
        toMainThread([self, job, finish = std::move(finish), abandoned = std::move(abandoned),
                      result = std::move(result)]() mutable {
            if (!self) {
                if (abandoned) abandoned(result);
                return;
            }
            job->end();
            finish(job, std::move(result));
            self->end(job);
        });
    });
}

}  // namespace lumo
