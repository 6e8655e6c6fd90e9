// The Studio's background jobs: the previews of an add and the making of a version.
//
// Each job: a snapshot taken on the main thread → a task on the Studio's worker that works only
// on the snapshot and checks the job's stop token at its checkpoints → one queued call back to
// the main thread (the finishing step), which applies or discards the result and empties `busy`
// last, then adds any files queued meanwhile. Progress texts hop to the main thread on their own queued calls and are dropped
// when the Studio is gone, the job has finished or `busy` is already empty.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>
#include <functional>
#include <string>
#include <vector>

#include "assistant/plan_step.h"
#include "reel/reel.h"
#include "render/render.h"
#include "render/text.h"
#include "source/source.h"
#include "studio/picture.h"
#include "studio/studio.h"

namespace lumo {

namespace {

constexpr int64_t kPreviewSide = 360;
constexpr double kPreviewAt = 0.1;
constexpr int64_t kThumbSide = 360;

// Runs `call` on the main thread (the application object's), after what is already queued.
template <class Call>
void toMainThread(Call&& call) {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(application, std::forward<Call>(call), Qt::QueuedConnection);
    }
}

QString describe(const std::exception& failure) {
    return errorText(failure);
}

}  // namespace

struct Studio::Snapshot {
    std::vector<std::string> files;
    std::optional<Plan> current;  // the plan of the version on show
    std::shared_ptr<const Reel> reel;
    int64_t length = 15;
    std::string ratio;
    int64_t rhythm = 1;
    int64_t selected = 0;
    std::string caption;
    std::string action;
    std::optional<std::string> brief;
    bool audio = false;
    std::string destination;
    RenderSettings render;
    analysis::ClassifierSettings classifier;
};

struct Studio::Outcome {
    std::shared_ptr<const Reel> reel;
    std::optional<Version> version;
    qint64 shot = 0;  // the shot to select in the new version
    bool cancelled = false;
    QString message;
    QString destination;
};

struct Studio::Previews {
    Library library;
    bool first = false;
    bool failed = false;
    QString message;
};

std::shared_ptr<Job> Studio::startJob(const QString& busy) {
    job_ = std::make_shared<Job>();
    setBusy(busy);
    return job_;
}

void Studio::endJob(const std::shared_ptr<Job>& job) {
    job->end();
    setBusy({});
    emit jobEnded();
    takeQueued();
}

void Studio::report(const std::shared_ptr<Job>& job, const QString& text) {
    if (job->finished() || busy_.isEmpty()) return;
    setBusy(text);
}

// ---- add ----

void Studio::add(const QStringList& paths) {
    if (working()) {
        // Handed in during a job (a drop, a second launch, the open panel): added when it ends.
        bool changed = false;
        for (const QString& path : paths) {
            if (!queued_.contains(path)) {
                queued_.append(path);
                changed = true;
            }
        }
        if (changed) emit queuedChanged();
        return;
    }
    if (active_ != -1) {
        setError(QStringLiteral("请先切换到素材，再添加文件。"));
        return;
    }
    const QStringList merged = library_.merged(paths);
    if (merged.size() > static_cast<qsizetype>(kMostFiles)) {
        setError(QString::fromUtf8(kTooManyFiles));
        return;
    }
    if (merged.isEmpty()) return;
    const bool first = files_.isEmpty();

    const std::shared_ptr<Job> job = startJob(QStringLiteral("读取素材"));
    QPointer<Studio> self(this);
    worker_.post([self, job, merged, first] {
        Previews result;
        result.first = first;
        try {
            for (const QString& file : merged) {
                checkStop(job->token());
                const std::string native = nativePath(file);
                Library::Item item;
                item.path = file;
                item.info = Source(native).info();
                item.preview = toQImage(still(native, kPreviewAt, kPreviewSide, job->token()));
                result.library.items.append(std::move(item));
            }
        } catch (const Cancelled&) {
            result.failed = true;
        } catch (const std::exception& failure) {
            result.failed = true;
            result.message = describe(failure);
        }
        toMainThread([self, job, result = std::move(result)]() mutable {
            if (self) self->finishPreviews(job, std::move(result));
        });
    });
}

void Studio::finishPreviews(const std::shared_ptr<Job>& job, Previews result) {
    job->end();
    if (!result.failed && !job->cancelled()) {
        const QString firstFile = result.library.items.front().path;
        setLibrary(std::move(result.library));
        reel_.reset();
        if (result.first) setName(QFileInfo(shownName(firstFile)).completeBaseName());
        select(0);
    } else if (!job->cancelled()) {
        setError(result.message);
    }
    endJob(job);
}

// ---- make ----

namespace {

// The local plan step: the automatic cut, a caption change or a replaced shot.
Plan offline(const Reel& reel, const std::optional<Plan>& current, const std::string& action,
             int64_t seconds, const std::string& ratio, int64_t rhythm, int64_t selected,
             const std::string& caption) {
    if (!current || action == "cut") return reel.cut(seconds, ratio, rhythm);
    Plan plan = *current;
    if (selected < 0 || selected >= static_cast<int64_t>(plan.shots.size())) {
        throw Failure(shotOutsidePlan(std::to_string(selected), plan.shots.size()));
    }
    if (action == "caption") {
        checkCaption(caption);
        plan.shots[static_cast<size_t>(selected)].caption = caption;
        return plan;
    }
    return replaceShot(reel, plan, static_cast<size_t>(selected));
}

}  // namespace

void Studio::make(const QString& action, const QVariant& brief, bool audio) {
    if (working()) return;
    if (files_.isEmpty()) return;
    const bool present = brief.isValid() && !brief.isNull();
    // A caption that can never be drawn is refused before any job starts (the job checks again).
    if (!present && action == QLatin1String("caption") && current()) {
        try {
            checkCaption(caption_.toStdString());
        } catch (const Failure& failure) {
            setError(errorText(failure));
            return;
        }
    }
    player_->pause();

    Snapshot snapshot;
    snapshot.files.reserve(static_cast<size_t>(files_.size()));
    for (const QString& file : files_) snapshot.files.push_back(nativePath(file));
    if (const auto version = current()) snapshot.current = version->plan();
    snapshot.reel = reel_;
    snapshot.length = length_;
    snapshot.ratio = ratio_.toStdString();
    snapshot.rhythm = rhythm_;
    snapshot.selected = selected_;
    snapshot.caption = caption_.toStdString();
    snapshot.action = action.toStdString();
    if (present) snapshot.brief = brief.toString().toStdString();
    snapshot.audio = audio;
    snapshot.destination =
        QDir(cache_)
            .filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                      QStringLiteral(".mp4"))
            .toStdString();
    snapshot.render = settings_.render;
    snapshot.classifier = settings_.classifier;

    const std::shared_ptr<Job> job = startJob(QStringLiteral("准备素材"));
    QPointer<Studio> self(this);
    {
        worker_.post([self, job, snapshot = std::move(snapshot)] {
            const std::stop_token token = job->token();
            const auto progress = [self, job](const std::string& text) {
                toMainThread([self, job, text = QString::fromStdString(text)] {
                    if (self) self->report(job, text);
                });
            };
            Outcome outcome;
            outcome.destination = QString::fromStdString(snapshot.destination);
            try {
                std::shared_ptr<const Reel> reel = snapshot.reel;
                if (!reel) {
                    auto fresh = std::make_shared<Reel>();
                    fresh->index(
                        snapshot.files,
                        [&](const std::string& text) {
                            checkStop(token);
                            progress(text);
                        },
                        snapshot.classifier, token);
                    reel = std::move(fresh);
                }
                checkStop(token);

                Plan plan;
                if (snapshot.brief) {
                    CloudStep step;
                    step.brief = *snapshot.brief;
                    step.audio = snapshot.audio;
                    step.current = snapshot.current;
                    step.selected = snapshot.selected;
                    step.seconds = snapshot.length;
                    step.ratio = snapshot.ratio;
                    step.rhythm = snapshot.rhythm;
                    plan = cloudPlan(step, snapshot.files, reel->sources, progress, token);
                } else {
                    plan = offline(*reel, snapshot.current, snapshot.action, snapshot.length,
                                   snapshot.ratio, snapshot.rhythm, snapshot.selected,
                                   snapshot.caption);
                }
                checkStop(token);

                progress("合成影片");
                render(
                    plan, reel->sources, snapshot.destination,
                    [&](int64_t done, int64_t total) {
                        checkStop(token);
                        progress("合成影片  " + std::to_string(done * 100 / total) + "%");
                    },
                    snapshot.render, token);

                progress("检查成片");
                // The middle frame of each shot in the new movie, in one walk through it.
                std::vector<double> times;
                int64_t elapsed = 0;
                for (const Shot& shot : plan.shots) {
                    times.push_back(static_cast<double>(elapsed + shot.frames / 2) / 30.0);
                    elapsed += shot.frames;
                }
                checkStop(token);
                QList<QImage> thumbs;
                for (const media::Image& picture :
                     stills(snapshot.destination, times, kThumbSide, token)) {
                    thumbs.append(toQImage(picture));
                }

                qint64 shot = snapshot.action == "cut" ? 0 : snapshot.selected;
                if (shot < 0 || shot >= static_cast<qint64>(plan.shots.size())) shot = 0;
                outcome.shot = shot;
                outcome.reel = std::move(reel);
                outcome.version.emplace(std::move(plan), outcome.destination, std::move(thumbs));
            } catch (const Cancelled&) {
                outcome.cancelled = true;
            } catch (const std::exception& failure) {
                outcome.message = describe(failure);
            }
            // Nothing of a failed make stays behind, also when the Studio is gone by now.
            if (!outcome.version) QFile::remove(outcome.destination);
            toMainThread([self, job, outcome = std::move(outcome)]() mutable {
                if (self) {
                    self->finishMake(job, std::move(outcome));
                } else if (outcome.version) {
                    QFile::remove(outcome.destination);
                }
            });
        });
    }
}

void Studio::finishMake(const std::shared_ptr<Job>& job, Outcome outcome) {
    job->end();
    if (outcome.version && !job->cancelled()) {
        reel_ = std::move(outcome.reel);
        appendVersion(std::move(*outcome.version));
        show(versions_.size() - 1, outcome.shot);
    } else {
        QFile::remove(outcome.destination);
        if (!job->cancelled() && !outcome.cancelled) setError(outcome.message);
    }
    endJob(job);
}

}  // namespace lumo
