#pragma once
// The preview player as the Studio uses it, and its real form over Qt Multimedia.
//
// Player is the small interface the Studio relies on: an item (one media file) or none, pause,
// play, the playback rate, an exact seek, mute, the current time, and one periodic time observer
// that calls the Studio's tick. The Studio owns its player for its whole life and calls it only
// on the main thread. Tests give the Studio a scripted player and call the tick themselves.
//
// MediaPlayer is the application's player: a QMediaPlayer (GStreamer backend by default) with a
// QAudioOutput attached only when the system has an audio output device (Qt's FFmpeg backend
// crashes when one is attached without a device), and a QTimer on the main thread that calls the
// observer with the player's position every 1/15 s.
//
// Thread-safety: main thread only.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QMediaPlayer;
class QAudioOutput;
class QTimer;
class QElapsedTimer;

namespace lumo {

class Player {
  public:
    virtual ~Player() = default;

    // Empties the player (no item) and stops playback.
    virtual void clear() = 0;
    // Makes the media file at `path` the player's item, paused at its start.
    virtual void load(const QString& path) = 0;
    // Whether an item is loaded.
    virtual bool hasItem() const = 0;

    // Pauses playback; nothing when not playing (the playhead stays where it is, also at the
    // end of the item).
    virtual void pause() = 0;
    virtual void play() = 0;
    // The playback rate: above 0 while playing, 0 when paused or stopped.
    virtual double rate() const = 0;
    // Places the playhead exactly at `seconds` (no tolerance either side).
    virtual void seek(double seconds) = 0;
    virtual void setMuted(bool muted) = 0;
    // The playhead in seconds.
    virtual double currentTime() const = 0;

    // Registers the periodic time observer: `tick` is called on the main thread with the current
    // time every 1/15 s. One observer per player; a later call replaces the earlier one.
    virtual void observe(std::function<void(double seconds)> tick) = 0;

    // The QMediaPlayer behind the player, when there is one (for the app's VideoOutput).
    virtual QMediaPlayer* mediaPlayer() { return nullptr; }
};

class MediaPlayer final : public Player {
  public:
    MediaPlayer();
    ~MediaPlayer() override;

    void clear() override;
    void load(const QString& path) override;
    bool hasItem() const override;
    void pause() override;
    void play() override;
    double rate() const override;
    void seek(double seconds) override;
    void setMuted(bool muted) override;
    double currentTime() const override;
    void observe(std::function<void(double seconds)> tick) override;
    QMediaPlayer* mediaPlayer() override;

  private:
    void applySeek();

    std::unique_ptr<QMediaPlayer> player_;
    std::unique_ptr<QAudioOutput> audio_;  // none without an audio device
    std::unique_ptr<QTimer> timer_;
    std::function<void(double)> tick_;
    bool muted_ = false;
    // A seek not yet confirmed by the player: GStreamer drops a position set before the media
    // can seek, so it is set once the player turns seekable, and until the player reports it the
    // current time is the requested one (the observer must not bring back the old time).
    std::optional<qint64> seekMs_;
    bool seekApplied_ = false;
    // Where playback ran out: Qt stops the player there and then reports (and restarts from)
    // position 0, so until the next seek, play or load the playhead is held at the end.
    std::optional<qint64> endedMs_;
    std::unique_ptr<QElapsedTimer> seekClock_;
};

}  // namespace lumo
