#include "studio/transport.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QMediaPlayer>  // what mediaPlayer() hands QML is a QObject
#include <cmath>

#include "records/clock.h"
#include "records/errors.h"
#include "render/preview.h"
#include "source/source.h"
#include "studio/library.h"
#include "studio/main_thread.h"
#include "studio/picture.h"
#include "studio/pictures.h"

namespace lumo {

namespace {

// The longest side of a photo decoded for the preview.
constexpr int64_t kPhotoSide = 1500;
// A playhead this close to the end plays again from the start.
constexpr double kEndMargin = 0.06;
// How much the preview copies give way to everything else (a render, the playback).
constexpr int kCopyNice = 10;

}  // namespace

struct Transport::Loaded {
    quint64 load = 0;
    QString path;
    std::optional<Info> info;  // none: the file could not be opened
    QImage photo;
    QString message;
};

Transport::Transport(std::unique_ptr<Player> player, QObject* parent)
    : QObject(parent), player_(std::move(player)) {
    QPointer<Transport> self(this);
    player_->observe([self](double seconds) {
        if (self) self->tick(seconds);
    });
    // The copies' worker, and every thread it starts (the decoder's, the encoder's), yield to
    // the rest of the process and to other programs.
    converter_.post(
        [] { setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), kCopyNice); });
}

Transport::~Transport() {
    dropLoad();
    copyStop_.request_stop();  // the worker is joined with converter_; nothing is published now
}

void Transport::setFolder(const QString& folder) {
    folder_ = folder;
}

QString Transport::photoPicture() const {
    return photo_.isNull() ? QString()
                           : QStringLiteral("image://lumo/picture/") + Pictures::idOf(photo_);
}

QObject* Transport::mediaPlayer() {
    return player_->mediaPlayer();
}

void Transport::setPlan(std::optional<Plan> plan) {
    plan_ = std::move(plan);
}

void Transport::dropLoad() {
    ++loads_;
    loadStop_.request_stop();
}

void Transport::load(const QString& path, std::optional<Info> known) {
    dropLoad();
    loadStop_ = std::stop_source();
    const quint64 load = loads_;
    player_->pause();
    setPlaying(false);
    setPosition(0);
    setPhoto({});
    player_->clear();
    shown_.clear();
    playingFile_.clear();
    if (copying_ != path) stopCopy();  // the copy of what is shown again goes on

    if (known) setDuration(known->seconds);
    if (known && !known->still) {
        setLoading(false);
        play(path);
        return;
    }

    // Anything else is opened, and a photo decoded, on the loader; only the latest load counts.
    setLoading(true);
    QPointer<Transport> self(this);
    loader_.post([self, load, path, known, stop = loadStop_.get_token()] {
        if (stop.stop_requested()) return;  // another load came first: its own task answers
        Loaded loaded;
        loaded.load = load;
        loaded.path = path;
        const std::string native = nativePath(path);
        try {
            loaded.info = known ? *known : Source(native).info();
            if (loaded.info->still) loaded.photo = toQImage(still(native, 0, kPhotoSide, stop));
        } catch (const std::exception& failure) {
            loaded.message = errorText(failure);
        }
        toMainThread([self, loaded = std::move(loaded)]() mutable {
            if (self) self->finishLoad(std::move(loaded));
        });
    });
}

void Transport::finishLoad(Loaded loaded) {
    if (loaded.load != loads_) return;  // something else was loaded meanwhile
    setLoading(false);
    if (!loaded.info) {
        emit failed(loaded.message);
        return;
    }
    setDuration(loaded.info->seconds);
    if (!loaded.info->still) {
        play(loaded.path);
        return;
    }
    if (loaded.message.isEmpty()) {
        setPhoto(std::move(loaded.photo));
    } else {
        emit failed(loaded.message);
    }
}

void Transport::unload() {
    dropLoad();
    stopCopy();
    shown_.clear();
    playingFile_.clear();
    setLoading(false);
    player_->pause();
    setPlaying(false);
    setPhoto({});
    player_->clear();
    setPosition(0);
    setDuration(0);
}

// ---- HDR sources: their preview copies ----

void Transport::play(const QString& path) {
    shown_ = path;
    const auto copy = copies_.constFind(path);
    playingFile_ = copy != copies_.constEnd() ? *copy : path;
    player_->load(playingFile_);
    if (copy == copies_.constEnd()) beginCopy(path);
}

void Transport::beginCopy(const QString& path) {
    if (copying_ == path) {
        setConverting(std::max(converting_, 0.0));
        return;
    }
    // Our own movies are SDR; without a working folder there is nowhere to put a copy.
    if (folder_.isEmpty() || plain_.contains(path)) return;
    const QString inside = QDir(folder_).absolutePath() + QLatin1Char('/');
    if (QDir(path).absolutePath().startsWith(inside)) return;

    stopCopy();
    copyStop_ = std::stop_source();
    const quint64 copy = ++copyNumber_;
    copying_ = path;
    // A folder of their own: the run's movies are the working folder's .mp4 files.
    const QString made = QDir(folder_).filePath(QStringLiteral("previews/%1.mp4").arg(copy));
    QPointer<Transport> self(this);
    converter_.post([self, copy, path, made, stop = copyStop_.get_token()] {
        if (stop.stop_requested()) return;  // stopped before it began: stopCopy() answered
        const std::string native = nativePath(path);
        QString result;  // the copy made; empty: none (an SDR video, a stop or a failure)
        bool stopped = false;
        try {
            if (hdrVideo(native, stop)) {
                toMainThread([self, copy] {
                    if (self && self->copyNumber_ == copy) self->setConverting(0);
                });
                QDir().mkpath(QFileInfo(made).path());
                const Source source(native);
                previewCopy(
                    source, nativePath(made),
                    [self, copy](int64_t done, int64_t total) {
                        const double part = static_cast<double>(done) /
                                            static_cast<double>(std::max<int64_t>(1, total));
                        toMainThread([self, copy, part] {
                            if (self && self->copyNumber_ == copy) self->setConverting(part);
                        });
                    },
                    stop);
                result = made;
            }
        } catch (const Cancelled&) {
            stopped = true;
        } catch (const std::exception&) {
            // The copy could not be made: the stored picture stays on show, and is not tried
            // again in this run.
        }
        toMainThread([self, copy, path, result, stopped] {
            if (!self) return;
            if (result.isEmpty() && !stopped) self->plain_.insert(path);
            self->finishCopy(copy, path, result);
        });
    });
}

void Transport::finishCopy(quint64 copy, const QString& path, const QString& made) {
    if (!made.isEmpty()) copies_.insert(path, made);
    if (copy != copyNumber_) return;  // stopped: another copy (or none) is under way
    copying_.clear();
    setConverting(-1);
    if (made.isEmpty() || shown_ != path || playingFile_ == made) return;
    // The same moment of the copy, playing on if the stored picture played.
    const bool wasPlaying = player_->rate() > 0;
    const double at = position_;
    playingFile_ = made;
    player_->load(made);
    if (at > 0) player_->seek(at);
    if (wasPlaying) player_->play();
}

void Transport::stopCopy() {
    if (copying_.isEmpty()) return;
    copyStop_.request_stop();
    ++copyNumber_;  // whatever the stopped copy still says is dropped
    copying_.clear();
    setConverting(-1);
}

void Transport::setConverting(double converting) {
    if (converting_ == converting) return;
    converting_ = converting;
    emit convertingChanged();
}

// ---- the playhead ----

void Transport::tick(double seconds) {
    if (!player_->hasItem() || !std::isfinite(seconds)) return;
    double position = seconds < 0 ? 0 : seconds;
    if (position > duration_) position = duration_;
    setPosition(position);
    setPlaying(player_->rate() > 0);
    if (!playing_ || !plan_) return;
    if (const auto shot = clock::shotAt(*plan_, seconds))
        emit shotReached(static_cast<qint64>(*shot));
}

void Transport::seek(double seconds) {
    setPosition(seconds);
    if (plan_ && !plan_->shots.empty()) {
        const size_t last = plan_->shots.size() - 1;
        emit shotReached(static_cast<qint64>(clock::shotAt(*plan_, seconds).value_or(last)));
    }
    player_->seek(seconds);
}

void Transport::cue(size_t shot) {
    halt();
    const int64_t frame = plan_ ? clock::startFrame(*plan_, shot) : 0;
    seek(static_cast<double>(frame) / static_cast<double>(kFramesPerSecond));
}

void Transport::toggle() {
    if (player_->rate() > 0) {
        halt();
        return;
    }
    if (position_ >= duration_ - kEndMargin) seek(0);
    player_->play();
    setPlaying(true);
}

void Transport::pause() {
    player_->pause();
}

void Transport::halt() {
    player_->pause();
    setPlaying(false);
}

void Transport::setMuted(bool muted) {
    player_->setMuted(muted);
    if (muted_ == muted) return;
    muted_ = muted;
    emit mutedChanged();
}

// ---- fields ----

void Transport::setPlaying(bool playing) {
    if (playing_ == playing) return;
    playing_ = playing;
    emit playingChanged();
}

void Transport::setPosition(double position) {
    if (position_ == position) return;
    position_ = position;
    emit positionChanged();
}

void Transport::setDuration(double duration) {
    if (duration_ == duration) return;
    duration_ = duration;
    emit durationChanged();
}

void Transport::setPhoto(QImage photo) {
    if (photo_.isNull() && photo.isNull()) return;
    photo_ = std::move(photo);
    emit photoChanged();
}

void Transport::setLoading(bool loading) {
    if (loading_ == loading) return;
    loading_ = loading;
    emit loadingChanged();
}

}  // namespace lumo
