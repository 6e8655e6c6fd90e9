#include "studio/transport.h"

#include <QPointer>
#include <QMediaPlayer>  // what mediaPlayer() hands QML is a QObject
#include <cmath>

#include "records/clock.h"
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
}

Transport::~Transport() {
    dropLoad();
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

    if (known) setDuration(known->seconds);
    if (known && !known->still) {
        setLoading(false);
        player_->load(path);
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
        player_->load(loaded.path);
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
    setLoading(false);
    player_->pause();
    setPlaying(false);
    setPhoto({});
    player_->clear();
    setPosition(0);
    setDuration(0);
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
