// The Studio's background jobs: the previews of an add, the making of a version and the opening
// of a music track, each run by the jobs part (jobs.h).
//
// Each job: a snapshot taken on the main thread → a task on the Studio's worker that works only
// on the snapshot and checks the job's stop token at its checkpoints → one queued call back to
// the main thread (the finishing step here), which applies or discards the result; the jobs part
// then empties `busy` last and the Studio adds any files queued meanwhile. Progress texts hop to
// the main thread on their own queued calls and are dropped when the Studio is gone, the job has
// finished or `busy` is already empty.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "make/make.h"
#include "music/beats.h"
#include "records/errors.h"
#include "reel/quality.h"
#include "reel/reel.h"
#include "render/render.h"
#include "render/text.h"
#include "source/source.h"
#include "studio/main_thread.h"
#include "studio/messages.h"
#include "studio/picture.h"
#include "studio/sentences.h"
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
    const QString more = refused.size() > names.size()
                             ? QString::fromUtf8(sentences::kMoreFiles).arg(refused.size())
                             : QStringLiteral(" ");
    return QString::fromUtf8(sentences::kFilesRefused)
        .arg(QString::fromUtf8(kTooManyFiles),
             names.join(QString::fromUtf8(sentences::kNameSeparator)), more);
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

// ---- add ----

void Studio::add(const QStringList& paths) {
    if (working()) {
        // Handed in during a job (a drop, a second launch, the open panel): added when it ends.
        jobs_.queue(paths);
        return;
    }
    if (active_ != -1) {
        setError(QString::fromUtf8(sentences::kAddFromSources));
        return;
    }
    const QStringList merged = library_.merged(paths);
    if (merged.size() > static_cast<qsizetype>(kMostFiles)) {
        setError(tooManyFiles(merged.mid(files_.size())));
        return;
    }
    if (merged.isEmpty()) return;
    const bool first = files_.isEmpty();

    jobs_.run<Previews>(
        QString::fromUtf8(sentences::kReadingMedia),
        [merged, first](const Job& job) {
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
                        item.preview =
                            toQImage(still(native, kPreviewAt, kPreviewSide, job.token()));
                    });
                    result.library.items.append(std::move(item));
                }
            } catch (const Cancelled&) {
                result.failed = true;
            } catch (const std::exception& failure) {
                result.failed = true;
                // Named even when it is the only file: it may have come from outside (a drop, a
                // second launch), and the user should know which one was refused.
                result.message =
                    describe(failure, std::max<size_t>(2, static_cast<size_t>(merged.size())));
            }
            return result;
        },
        [this](const std::shared_ptr<Job>& job, Previews result) {
            finishPreviews(job, std::move(result));
        });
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
    QPointer<Jobs> jobs(&jobs_);
    // Progress texts hop to the main thread on their own; dropped once the job has ended.
    jobs_.run<Outcome>(
        QString::fromUtf8(sentences::kPreparingMedia),
        [jobs, shot, again, request = std::move(request)](const Job& job) {
            const auto progress = Jobs::reporter(jobs, job);
            Outcome outcome;
            outcome.again = again;
            outcome.destination = QString::fromStdString(request.destination);
            try {
                make::Result made = make::makeVersion(request, progress, job.token());
                QList<QImage> thumbs;
                for (const media::Image& picture : made.thumbnails)
                    thumbs.append(toQImage(picture));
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
        [this](const std::shared_ptr<Job>& job, Outcome outcome) {
            finishMake(job, std::move(outcome));
        },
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
        if (jobs_.prune(versions_, active_)) emit versionsChanged();
    } else {
        QFile::remove(outcome.destination);
        if (!job->cancelled() && !outcome.cancelled) setError(outcome.message);
    }
}

// ---- music ----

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
        jobs_.queueMusic(path);  // chosen when the job or the export ends
        return;
    }
    jobs_.takeQueuedMusic();
    jobs_.run<Music::Probed>(
        QString::fromUtf8(sentences::kAnalysingMusic),
        [path, turn = music_.turn()](const Job& job) {
            Music::Probed probed = Music::probe(path, job.token());
            probed.turn = turn;  // only the latest choice's answer counts
            return probed;
        },
        [this](const std::shared_ptr<Job>& job, Music::Probed probed) {
            finishMusic(job, std::move(probed));
        });
}

void Studio::finishMusic(const std::shared_ptr<Job>& job, Music::Probed probed) {
    if (job->cancelled() || probed.cancelled) return;
    if (probed.turn != music_.turn()) return;  // removed or replaced meanwhile
    if (!probed.message.isEmpty()) {
        setError(probed.message);
        return;
    }
    music_.choose(probed);
}

void Studio::removeMusic() {
    music_.nextTurn();
    jobs_.takeQueuedMusic();
    if (!music_.chosen()) return;
    music_.remove();
}

void Studio::takeQueuedMusic() {
    if (working() || !jobs_.queuedMusic()) return;
    useMusic(*jobs_.takeQueuedMusic());
}

}  // namespace lumo
