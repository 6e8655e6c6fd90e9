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
#include <QStorageInfo>
#include <QUuid>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "make/make.h"
#include "music/beats.h"
#include "reel/quality.h"
#include "reel/reel.h"
#include "render/render.h"
#include "render/text.h"
#include "records/errors.h"
#include "source/source.h"
#include "studio/picture.h"
#include "studio/main_thread.h"
#include "studio/messages.h"
#include "studio/studio.h"

namespace lumo {

namespace {

constexpr int64_t kPreviewSide = 360;
constexpr double kPreviewAt = 0.1;
constexpr int64_t kThumbSide = 360;

// What `make` is asked for, by the names the views call it with: the one list of them.
enum class MakeAction {
    cut,      // the automatic cut (or, with a brief, the assistant's fresh plan)
    caption,  // the selected shot's caption
    replace,  // the selected shot replaced by other footage of its length
    edit,     // the assistant's revision of the selected shot (with a brief; without, a replace)
};

struct MakeActionName {
    MakeAction action;
    const char* name;
};
constexpr MakeActionName kMakeActions[] = {{MakeAction::cut, "cut"},
                                           {MakeAction::caption, "caption"},
                                           {MakeAction::replace, "replace"},
                                           {MakeAction::edit, "edit"}};

std::optional<MakeAction> makeActionNamed(const QString& name) {
    for (const MakeActionName& known : kMakeActions) {
        if (name == QLatin1String(known.name)) return known.action;
    }
    return std::nullopt;
}

// How the engine makes the plan when no assistant is asked.
make::Action engineAction(MakeAction action) {
    switch (action) {
        case MakeAction::cut:
            return make::Action::Cut;
        case MakeAction::caption:
            return make::Action::Caption;
        case MakeAction::replace:
        case MakeAction::edit:
            break;
    }
    return make::Action::Replace;
}

// A new version's movie in the working folder: a fresh upper-case UUID + ".mp4".
std::string freshMoviePath(const QString& cache) {
    return QDir(cache)
        .filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                  QStringLiteral(".mp4"))
        .toStdString();
}

// The sentence for a failure of an add; with several files it names the one that failed, and
// where the file itself could not be reached it says why (missing, unreadable, a folder).
QString describe(const std::exception& failure, size_t files) {
    return errorText(failure, files);
}

// The 20-file refusal, naming the files this add would have brought in.
QString tooManyFiles(const QStringList& refused) {
    QStringList names;
    for (const QString& path : refused.mid(0, 3)) names.append(QFileInfo(shownName(path)).fileName());
    QString list = names.join(QStringLiteral("、"));
    list += refused.size() > names.size() ? QStringLiteral(" 等 %1 个文件").arg(refused.size())
                                          : QStringLiteral(" ");
    return QString::fromUtf8(kTooManyFiles) + QStringLiteral("（") + list +
           QStringLiteral("没有导入）");
}

}  // namespace

struct Studio::Outcome {
    std::shared_ptr<const Reel> reel;
    std::optional<Version> version;
    qint64 shot = 0;    // the shot to select in the new version
    qint64 again = -1;  // the version rendered again, or -1 for a new one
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

// One job, an add or a make: `busy` shown, `work` run on the worker with the job (whose token it
// checks), its result handed to `finish` on the main thread, then the job's end. A result that
// comes back after the Studio is gone goes to `abandoned` instead (on the worker's hop).
template <class Result>
void Studio::runJob(const QString& busy, std::function<Result(const Job&)> work,
                    void (Studio::*finish)(const std::shared_ptr<Job>&, Result),
                    std::function<void(Result&)> abandoned) {
    job_ = std::make_shared<Job>();
    setBusy(busy);
    QPointer<Studio> self(this);
    worker_.post([self, job = job_, work = std::move(work), finish,
                  abandoned = std::move(abandoned)]() mutable {
        Result result = work(*job);
        toMainThread([self, job, finish, abandoned = std::move(abandoned),
                      result = std::move(result)]() mutable {
            if (!self) {
                if (abandoned) abandoned(result);
                return;
            }
            job->end();
            (self->*finish)(job, std::move(result));
            self->endJob(job);
        });
    });
}

void Studio::endJob(const std::shared_ptr<Job>& job) {
    job->end();  // progress texts still queued are dropped
    setBusy({});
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
        setError(tooManyFiles(merged.mid(files_.size())));
        return;
    }
    if (merged.isEmpty()) return;
    const bool first = files_.isEmpty();

    runJob<Previews>(QStringLiteral("读取素材"), [merged, first](const Job& job) {
        Previews result;
        result.first = first;
        try {
            for (const QString& file : merged) {
                checkStop(job.token());
                const std::string native = nativePath(file);
                Library::Item item;
                item.path = file;
                about(native, [&] {
                    item.info = Source(native).info();
                    item.preview = toQImage(still(native, kPreviewAt, kPreviewSide, job.token()));
                });
                result.library.items.append(std::move(item));
            }
        } catch (const Cancelled&) {
            result.failed = true;
        } catch (const std::exception& failure) {
            result.failed = true;
            // Named even when it is the only file: it may have come from outside (a drop, a
            // second launch), and the user should know which one was refused.
            result.message = describe(failure, std::max<size_t>(2, static_cast<size_t>(merged.size())));
        }
        return result;
    }, &Studio::finishPreviews);
}

void Studio::finishPreviews(const std::shared_ptr<Job>& job, Previews result) {
    if (!result.failed && !job->cancelled()) {
        const QString firstFile = result.library.items.front().path;
        setLibrary(std::move(result.library));
        reel_.reset();
        if (result.first) setName(QFileInfo(shownName(firstFile)).completeBaseName());
        select(0);
    } else if (!job->cancelled()) {
        setError(result.message);
    }
}

// ---- make ----

void Studio::make(const QString& name, const QVariant& brief, bool audio) {
    if (working()) return;
    if (files_.isEmpty()) return;
    const std::optional<MakeAction> action = makeActionNamed(name);
    if (!action) return;  // no such action: a view's mistake, never taken for another one
    const bool present = brief.isValid() && !brief.isNull();
    // A caption that can never be drawn is refused before any job starts (the job checks again).
    if (!present && *action == MakeAction::caption && current()) {
        try {
            checkCaption(caption_.toStdString());
        } catch (const Failure& failure) {
            setError(errorText(failure));
            return;
        }
    }
    transport_.pause();

    make::Request request;
    request.files.reserve(static_cast<size_t>(files_.size()));
    for (const QString& file : files_) request.files.push_back(nativePath(file));
    request.reel = reel_;
    request.action = engineAction(*action);
    if (const auto version = current()) request.current = version->plan();
    request.selected = selected_;
    request.caption = caption_.toStdString();
    request.seconds = length_;
    request.ratio = std::string(nameOf(ratio_));
    request.rhythm = rhythm_;
    if (present) request.brief = brief.toString().toStdString();
    request.audio = audio;
    request.destination = freshMoviePath(cache_);
    request.render = settings_.render;
    request.classifier = settings_.classifier;
    request.thumbnailSide = kThumbSide;
    // Music: a cut hears the chosen track; a make from the version on show keeps its music.
    if (const auto version = current(); version && *action != MakeAction::cut) {
        Music::keepInto(*version, request);
        request.skipPoor = version->skipPoor();
        request.photoMotion = version->photoMotion();
    } else {
        music_.cutInto(request);
        request.skipPoor = skipPoor_;
        request.photoMotion = photoMotion_;
    }
    startMake(std::move(request), *action == MakeAction::cut ? 0 : selected_, -1);
}

void Studio::regenerate() {
    if (working()) return;
    const auto version = current();
    if (!version || !version->pruned() || files_.isEmpty()) return;
    transport_.pause();
    make::Request request;
    for (const QString& file : files_) request.files.push_back(nativePath(file));
    request.reel = reel_;
    request.action = make::Action::Again;
    request.current = version->plan();
    request.destination = freshMoviePath(cache_);
    request.render = settings_.render;
    request.classifier = settings_.classifier;
    Music::keepInto(*version, request);
    startMake(std::move(request), selected_, active_);
}

void Studio::startMake(make::Request request, qint64 shot, qint64 again) {
    QPointer<Studio> self(this);
    // Progress texts hop to the main thread on their own; dropped once the job has ended.
    runJob<Outcome>(
        QStringLiteral("准备素材"),
        [self, shot, again, request = std::move(request)](const Job& job) {
            const Job* const running = &job;
            const auto progress = [self, running](const std::string& text) {
                toMainThread([self, running, text = QString::fromStdString(text)] {
                    if (self && self->job_.get() == running) self->report(self->job_, text);
                });
            };
            Outcome outcome;
            outcome.again = again;
            outcome.destination = QString::fromStdString(request.destination);
            try {
                make::Result made = make::makeVersion(request, progress, job.token());
                QList<QImage> thumbs;
                for (const media::Image& picture : made.thumbnails) thumbs.append(toQImage(picture));
                outcome.shot =
                    shot >= 0 && shot < static_cast<qint64>(made.plan.shots.size()) ? shot : 0;
                outcome.reel = std::move(made.reel);
                const bool withMusic = request.music && made.plan.music;
                outcome.version.emplace(std::move(made.plan), outcome.destination,
                                        std::move(thumbs));
                if (withMusic) {
                    outcome.version = outcome.version->withMusic(fromNative(*request.music));
                }
                if (made.unsteadyBeat) {
                    outcome.version =
                        outcome.version->withNotice(QString::fromUtf8(music::kUnsteadyBeat));
                }
                if (request.skipPoor || request.photoMotion) {
                    outcome.version =
                        outcome.version->withMaking(request.skipPoor, request.photoMotion);
                }
                if (made.poorUsed) {
                    outcome.version =
                        outcome.version->withNotice(QString::fromUtf8(kPoorFootageUsed));
                }
            } catch (const Cancelled&) {
                outcome.cancelled = true;
            } catch (const std::exception& failure) {
                // With music a failure names its file also when there is one clip.
                outcome.message =
                    describe(failure, request.files.size() + (request.music ? 1 : 0));
            }
            // Nothing of a failed make stays behind, also when the Studio is gone by now.
            if (!outcome.version) QFile::remove(outcome.destination);
            return outcome;
        },
        &Studio::finishMake,
        [](Outcome& outcome) { QFile::remove(outcome.destination); });
}

void Studio::finishMake(const std::shared_ptr<Job>& job, Outcome outcome) {
    if (outcome.version && !job->cancelled()) {
        reel_ = std::move(outcome.reel);
        if (outcome.again >= 0 && outcome.again < versions_.size()) {
            versions_[outcome.again] = versions_[outcome.again].withMovie(outcome.destination);
            emit versionsChanged();
            emit currentChanged();
            show(outcome.again, outcome.shot);
        } else {
            appendVersion(std::move(*outcome.version));
            show(versions_.size() - 1, outcome.shot);
        }
        prune();
    } else {
        QFile::remove(outcome.destination);
        if (!job->cancelled() && !outcome.cancelled) setError(outcome.message);
    }
}

qint64 Studio::cacheBudget() const {
    if (settings_.cacheBudget) return *settings_.cacheBudget;
    constexpr qint64 kMostBytes = 2LL * 1024 * 1024 * 1024;
    const QStorageInfo storage(cache_);
    const qint64 free = storage.isValid() ? storage.bytesAvailable() : -1;
    // 20 % of what is free besides the movies already kept (they count against the budget).
    qint64 kept = 0;
    for (const Version& version : versions_) {
        if (!version.pruned()) kept += QFileInfo(version.movie()).size();
    }
    return free < 0 ? kMostBytes : std::min(kMostBytes, (free + kept) / 5);
}

void Studio::prune() {
    const qint64 budget = cacheBudget();
    qint64 total = 0;
    for (const Version& version : versions_) {
        if (!version.pruned()) total += QFileInfo(version.movie()).size();
    }
    bool changed = false;
    // The oldest unexported versions first; then exported ones; never the version on show.
    for (const bool exported : {false, true}) {
        for (qsizetype i = 0; i < versions_.size() && total > budget; ++i) {
            const Version& version = versions_[i];
            if (i == active_ || version.pruned() || version.exported() != exported) continue;
            const qint64 size = QFileInfo(version.movie()).size();
            QFile::remove(version.movie());
            versions_[i] = version.withoutMovie();
            total -= size;
            changed = true;
        }
    }
    if (changed) emit versionsChanged();
}
// ---- music ----

void Studio::setMix(const QString& name) {
    const std::optional<Mix> mix = mixNamed(name.toStdString());
    if (mix && music_.setMix(*mix)) emit mixChanged();
}

void Studio::pickMusic() {
    if (working() || asking_ || exporter_.choosing() || !panels_) return;
    asking_ = true;
    QPointer<Studio> self(this);
    panels_->openMusic([self](std::optional<QString> chosen) {
        if (!self) return;
        self->asking_ = false;
        if (chosen && !chosen->isEmpty()) self->useMusic(*chosen);
    });
}

void Studio::useMusic(const QString& path) {
    if (path.isEmpty()) return;
    music_.nextTurn();
    if (working()) {
        music_.queue(path);  // chosen when the job or the export ends
        return;
    }
    music_.takeQueued();
    runJob<Music::Probed>(
        QStringLiteral("分析音乐"),
        [path, turn = music_.turn()](const Job& job) {
            Music::Probed probed = Music::probe(path, job.token());
            probed.turn = turn;  // only the latest choice's answer counts
            return probed;
        },
        &Studio::finishMusic);
}

void Studio::finishMusic(const std::shared_ptr<Job>& job, Music::Probed probed) {
    if (job->cancelled() || probed.cancelled) return;
    if (probed.turn != music_.turn()) return;  // removed or replaced meanwhile
    if (!probed.message.isEmpty()) {
        setError(probed.message);
        return;
    }
    music_.choose(probed);
    emit musicChanged();
}

void Studio::removeMusic() {
    music_.nextTurn();
    music_.takeQueued();
    if (!music_.chosen()) return;
    music_.remove();
    emit musicChanged();
}

void Studio::takeQueuedMusic() {
    if (working() || !music_.queued()) return;
    useMusic(*music_.takeQueued());
}

}  // namespace lumo
