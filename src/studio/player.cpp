#include "studio/player.h"

#include "studio/library.h"

#include <QAudioOutput>
#include <QElapsedTimer>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <cstdlib>

namespace lumo {

namespace {

// The time observer's interval: 1/15 s.
constexpr int kObserverIntervalMs = 1000 / 15;
// A position this close to a requested seek confirms it.
constexpr qint64 kSeekConfirmMs = 100;
// An applied seek the player never confirms stops standing in for its time after this long.
constexpr qint64 kSeekPatienceMs = 1500;

}  // namespace

MediaPlayer::MediaPlayer()
    : player_(std::make_unique<QMediaPlayer>()), seekClock_(std::make_unique<QElapsedTimer>()) {
    // Qt's FFmpeg backend crashes when an audio output is attached and there is no device.
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        audio_ = std::make_unique<QAudioOutput>();
        player_->setAudioOutput(audio_.get());
    }
    timer_ = std::make_unique<QTimer>();
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(kObserverIntervalMs);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
        if (tick_) tick_(currentTime());
    });
    timer_->start();
    // GStreamer drops a position set before the pipeline has prerolled (even in LoadedMedia);
    // it takes one once the player turns seekable.
    QObject::connect(player_.get(), &QMediaPlayer::seekableChanged, [this](bool seekable) {
        if (seekable && seekMs_ && !seekApplied_) applySeek();
    });
    QObject::connect(player_.get(), &QMediaPlayer::mediaStatusChanged,
                     [this](QMediaPlayer::MediaStatus status) {
                         if (status == QMediaPlayer::EndOfMedia) endedMs_ = player_->duration();
                     });
    QObject::connect(player_.get(), &QMediaPlayer::positionChanged, [this](qint64 position) {
        if (seekMs_ && seekApplied_ && std::abs(position - *seekMs_) <= kSeekConfirmMs) {
            seekMs_.reset();
        }
    });
}

MediaPlayer::~MediaPlayer() {
    timer_->stop();
    player_->stop();
    player_->setAudioOutput(nullptr);
    audio_.reset();
}

void MediaPlayer::clear() {
    seekMs_.reset();
    endedMs_.reset();
    player_->stop();
    player_->setSource(QUrl());
}

void MediaPlayer::load(const QString& path) {
    seekMs_.reset();
    endedMs_.reset();
    player_->stop();
    player_->setSource(toUrl(path));  // byte for byte, also a name that is not UTF-8
    // Paused rather than stopped: the pipeline prerolls and the surface shows the first frame.
    player_->pause();
}

bool MediaPlayer::hasItem() const {
    return !player_->source().isEmpty();
}

void MediaPlayer::pause() {
    // QMediaPlayer::pause() on a stopped player (as it is after the end) starts it again from 0.
    if (hasItem() && player_->playbackState() == QMediaPlayer::PlayingState) player_->pause();
}

void MediaPlayer::play() {
    if (!hasItem()) return;
    endedMs_.reset();  // a stopped player plays from the start
    player_->play();
}

double MediaPlayer::rate() const {
    return player_->playbackState() == QMediaPlayer::PlayingState ? player_->playbackRate() : 0.0;
}

void MediaPlayer::seek(double seconds) {
    // QMediaPlayer places the playhead in whole milliseconds. Rounding up keeps a time on a frame
    // boundary (n/30 s) on the frame that starts there instead of the one before it.
    const double ms = std::ceil(seconds * 1000.0 - 1e-6);
    seekMs_ = static_cast<qint64>(std::max(0.0, ms));
    seekApplied_ = false;
    endedMs_.reset();
    if (player_->isSeekable()) applySeek();
}

void MediaPlayer::applySeek() {
    seekApplied_ = true;
    seekClock_->start();
    player_->setPosition(*seekMs_);
}

void MediaPlayer::setMuted(bool muted) {
    muted_ = muted;
    if (audio_) audio_->setMuted(muted);
}

double MediaPlayer::currentTime() const {
    if (endedMs_) return static_cast<double>(*endedMs_) / 1000.0;
    if (seekMs_ && (!seekApplied_ || seekClock_->elapsed() < kSeekPatienceMs)) {
        return static_cast<double>(*seekMs_) / 1000.0;
    }
    return static_cast<double>(player_->position()) / 1000.0;
}

void MediaPlayer::observe(std::function<void(double)> tick) {
    tick_ = std::move(tick);
}

QMediaPlayer* MediaPlayer::mediaPlayer() {
    return player_.get();
}

}  // namespace lumo
