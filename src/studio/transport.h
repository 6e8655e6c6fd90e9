#pragma once
// Transport — the Studio's preview: the player, what it shows (a movie, a source video or a
// decoded photo), the playhead, and the one plan clock (records/clock.h) that maps the playhead to
// the shots of the version on show.
//
// What runs where:
//  - Every call and signal is on the main thread. The player's time observer calls tick() every
//    1/15 s; tick() publishes `position` and `playing` and, while playing a version, reports the
//    shot the playhead is in (shotReached), as seek() does for the shot it lands in.
//  - load() shows at once what its caller already knows (a version's movie: its plan's length; an
//    imported video: its probed facts). Anything else is opened, and a photo decoded, on the
//    transport's own worker (`loading`); only the latest load's result is applied, and a photo
//    still decoding for an earlier one is stopped at its next check.
//  - An HLG or PQ source video is played from its preview copy (render/preview.h: the render's
//    own colour conversion, SDR), so that it looks in the preview as in the movie. The copy is
//    made on the transport's second worker, at low priority (nice 10, which the decoder's and
//    encoder's threads inherit, so a render and the playback come first), while the player
//    shows the stored picture; `converting` tells how far it is. When it is ready and that source
//    is still on show, the player takes the copy at the same playhead, playing on if it played.
//    Copies are kept for the run in the working folder (setFolder) and used at once when the
//    source is shown again; loading something else stops a copy still being made. SDR videos,
//    photos and the movies in the working folder are played as they are.
//
// Ownership: the Studio owns its transport, and the transport its player, for their whole life.
// Destroying the transport stops the decoding of a photo and waits for its worker.
//
// Thread-safety: main thread only.

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <stop_token>

#include "records/records.h"
#include "studio/player.h"
#include "studio/runner.h"

namespace lumo {

class Transport : public QObject {
    Q_OBJECT

    // Published to QML as the Studio's `transport`.
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(double position READ position NOTIFY positionChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(QImage photo READ photo NOTIFY photoChanged)
    // Whether `photo` holds a picture (a photo source is on show instead of the player).
    Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY photoChanged)
    // The photo on show for an Image ("image://lumo/picture/<id>"), "" for none.
    Q_PROPERTY(QString photoPicture READ photoPicture NOTIFY photoChanged)
    Q_PROPERTY(bool muted READ muted WRITE setMuted NOTIFY mutedChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // How far the preview copy of the HDR source on show is made (0 … 1), −1 when none is.
    Q_PROPERTY(double converting READ converting NOTIFY convertingChanged)
    // The QMediaPlayer behind the preview (for a QML VideoOutput), or null with a scripted player.
    Q_PROPERTY(QObject* mediaPlayer READ mediaPlayer CONSTANT)

  public:
    explicit Transport(std::unique_ptr<Player> player, QObject* parent = nullptr);
    ~Transport() override;

    Player& player() { return *player_; }
    QObject* mediaPlayer();
    bool playing() const { return playing_; }
    // The playhead in seconds, within [0, duration].
    double position() const { return position_; }
    double duration() const { return duration_; }
    // The photo on show, or a null image when the player shows (or nothing does).
    const QImage& photo() const { return photo_; }
    bool hasPhoto() const { return !photo_.isNull(); }
    QString photoPicture() const;
    bool muted() const { return muted_; }
    // Whether load() is still opening what it was last asked to show.
    bool loading() const { return loading_; }
    // How far the preview copy of the HDR source on show is made (0 … 1), or −1 when none is
    // being made for it.
    double converting() const { return converting_; }
    // The file the player plays (the preview copy of an HDR source once it is ready), or empty.
    const QString& playingFile() const { return playingFile_; }

    // Where preview copies are written (the run's working folder); none: HDR sources are played
    // as they are stored. Movies inside it are never copied.
    void setFolder(const QString& folder);

    // The plan whose clock maps the playhead to shots: the version on show's, or none.
    void setPlan(std::optional<Plan> plan);

    // Shows the media file at `path` from its start, paused. `known`: what its caller knows of
    // it (nothing: the file is opened on the worker); a video known so is handed to the player at
    // once. A failure to open it or decode its photo is reported by failed().
    void load(const QString& path, std::optional<Info> known);
    // Shows nothing: no item, no photo, the playhead at 0 of 0, and any load still running dropped.
    void unload();

    // Places the playhead (and reports the plan's shot there).
    Q_INVOKABLE void seek(double seconds);
    // Pauses and places the playhead at the start of shot `shot` of the plan.
    void cue(size_t shot);
    // Plays from the playhead (from 0 when it is at the end), or pauses when playing.
    Q_INVOKABLE void toggle();
    // Pauses the player; `playing` follows at the next tick (the assistant button pauses before
    // its sheet opens).
    Q_INVOKABLE void pause();
    // Pauses the player and publishes `playing` false at once.
    void halt();
    // Also sets the player's mute.
    void setMuted(bool muted);

    // The time observer's tick, with the player's current time in seconds.
    void tick(double seconds);

  signals:
    void playingChanged();
    void positionChanged();
    void durationChanged();
    void photoChanged();
    void mutedChanged();
    void loadingChanged();
    void convertingChanged();
    // The playhead is in shot `shot` of the plan: at every tick while playing, and after a seek.
    void shotReached(qint64 shot);
    // What load() was asked to show could not be opened; `message` is the failure's sentence.
    void failed(const QString& message);

  private:
    struct Loaded;

    void setPlaying(bool playing);
    void setPosition(double position);
    void setDuration(double duration);
    void setPhoto(QImage photo);
    void setLoading(bool loading);
    // Drops any load still running: its result will not be applied, its photo stops decoding.
    void dropLoad();
    void finishLoad(Loaded loaded);
    // Hands the video `path` to the player: its preview copy when there is one; otherwise the
    // file itself, and a preview copy is begun when it turns out to be HDR.
    void play(const QString& path);
    void beginCopy(const QString& path);
    void finishCopy(quint64 copy, const QString& path, const QString& made);
    void stopCopy();
    void setConverting(double converting);

    std::unique_ptr<Player> player_;
    std::optional<Plan> plan_;
    bool playing_ = false;
    double position_ = 0;
    double duration_ = 0;
    QImage photo_;
    bool muted_ = false;
    bool loading_ = false;
    quint64 loads_ = 0;          // numbers the loads; a worker's result for an older one is dropped
    std::stop_source loadStop_;  // stops the decoding of the latest load's photo
    QString folder_;             // where preview copies go
    QString shown_;              // the video on show (its own path), or empty
    QString playingFile_;        // what the player was given for it
    QHash<QString, QString> copies_;  // HDR source → its finished preview copy
    QSet<QString> plain_;             // videos found not to need one
    QString copying_;                 // the source whose copy is being made, or empty
    quint64 copyNumber_ = 0;          // numbers the copies; a stopped one's answers are dropped
    std::stop_source copyStop_;
    double converting_ = -1;
    // Declared last: destroyed first, so no task outlives the fields it answers to.
    Runner loader_;
    Runner converter_;  // makes preview copies, one at a time
};

}  // namespace lumo
