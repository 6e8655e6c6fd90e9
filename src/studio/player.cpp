#include "studio/player.h"

#include <QAudioOutput>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <cmath>

namespace lumo {

namespace {

// The time observer's interval: 1/15 s.
constexpr int kObserverIntervalMs = 1000 / 15;

}  // namespace

MediaPlayer::MediaPlayer() : player_(std::make_unique<QMediaPlayer>()) {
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
}

MediaPlayer::~MediaPlayer() {
    timer_->stop();
    player_->stop();
    player_->setAudioOutput(nullptr);
    audio_.reset();
}

void MediaPlayer::clear() {
    player_->stop();
    player_->setSource(QUrl());
}

void MediaPlayer::load(const QString& path) {
    player_->stop();
    player_->setSource(QUrl::fromLocalFile(path));
    // Paused rather than stopped: the pipeline prerolls and the surface shows the first frame.
    player_->pause();
}

bool MediaPlayer::hasItem() const {
    return !player_->source().isEmpty();
}

void MediaPlayer::pause() {
    if (hasItem()) player_->pause();
}

void MediaPlayer::play() {
    if (hasItem()) player_->play();
}

double MediaPlayer::rate() const {
    return player_->playbackState() == QMediaPlayer::PlayingState ? player_->playbackRate() : 0.0;
}

void MediaPlayer::seek(double seconds) {
    // QMediaPlayer places the playhead in whole milliseconds. Rounding up keeps a time on a frame
    // boundary (n/30 s) on the frame that starts there instead of the one before it.
    const double ms = std::ceil(seconds * 1000.0 - 1e-6);
    player_->setPosition(static_cast<qint64>(std::max(0.0, ms)));
}

void MediaPlayer::setMuted(bool muted) {
    muted_ = muted;
    if (audio_) audio_->setMuted(muted);
}

double MediaPlayer::currentTime() const {
    return static_cast<double>(player_->position()) / 1000.0;
}

void MediaPlayer::observe(std::function<void(double)> tick) {
    tick_ = std::move(tick);
}

void MediaPlayer::setVideoOutput(QObject* output) {
    player_->setVideoOutput(output);
}

QMediaPlayer* MediaPlayer::mediaPlayer() {
    return player_.get();
}

}  // namespace lumo
