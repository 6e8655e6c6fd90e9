#pragma once
// Studio — the application model behind the main window: the imported files with their preview
// pictures, the rendered versions, what is on show and selected, the settings of the next cut,
// the progress and error texts, the preview player's state, and the operations a user performs
// in a run (import, cut, caption, replace, browse, play, export, ask the assistant).
//
// The Studio is a facade over its parts, each with its own state and signals, whose fields it
// publishes to QML under its own names: the library (library.h: the files with their previews and
// probed facts), the job runner (runner.h, job.h: one add or make at a time, make.cpp), the
// transport (transport.h: the player, what it shows and the plan clock) and the exporter
// (exporting.h: the save panel's choice, the copy on the worker). The Studio keeps what ties them
// together: which version is on show, which shot or file is selected, and the busy guards.
//
// What runs where:
//  - Every field is read and written on the main thread, and every operation runs there. The
//    views observe the Q_PROPERTYs (each has a change signal) and call the Q_INVOKABLEs.
//  - Long work is one job at a time, shown by a non-empty `busy`: add() makes previews and
//    probes the files, make() indexes, plans (locally or with the cloud assistant), renders and
//    takes thumbnails (the engine's make pipeline, make/make.h). Jobs and the export's copy run in
//    turn on one long-lived worker thread (runner.h); a second one opens what load() shows. The
//    workers see only snapshots taken on the main thread; progress texts come back by queued
//    calls (dropped when the Studio is gone or `busy` is already empty) and each result by one
//    queued call to its finishing step.
//  - Files that arrive while a job or an export runs (add() from a drop, a second launch or the
//    open panel) wait in a queue and are added, by the same rules, when it ends.
//  - Every operation that changes the library or the versions does nothing while a job or an
//    export runs (files are queued instead).
//  - The player (player.h) is owned by the transport and fixed for the Studio's life; its time
//    observer calls the transport's tick on the main thread every 1/15 s, and the shot the
//    playhead reaches becomes the selection. The open and save panels (panels.h) answer
//    asynchronously: pick() and exportMovie() return at once and act on the answer when it comes.
//  - `cache` is "Lumo-" + an upper-case UUID under QDir::tempPath(), created at construction;
//    it holds the versions' movies (UUID + ".mp4"). The Studio deletes movies in clear() and after
//    a failed or cancelled make, never the directory: the shell removes it at exit.
//
// Ownership: the shell owns the Studio. Destroying it asks a running job to stop and waits for
// its workers (which work on copies only and stop at their next check); nothing else is undone.
//
// Thread-safety: main thread only, except pictures() (see pictures.h) and Job::cancel().

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>
#include <memory>
#include <optional>
#include <stop_token>

#include "analysis/classifier_settings.h"
#include "make/make.h"
#include "records/ratio.h"
#include "reel/reel.h"
#include "render/render.h"
#include "studio/exporting.h"
#include "studio/job.h"
#include "studio/library.h"
#include "studio/music.h"
#include "studio/panels.h"
#include "studio/pictures.h"
#include "studio/player.h"
#include "studio/runner.h"
#include "studio/strip.h"
#include "studio/transport.h"
#include "studio/version.h"

namespace lumo {

// How a Studio renders and analyses; the defaults are the application's.
struct StudioSettings {
    RenderSettings render;                    // tests may choose a faster preset
    analysis::ClassifierSettings classifier;  // the built-in detectors unless told otherwise
    // The most bytes the versions' movies may take in the working folder; none: 2 GB or a fifth
    // of the free space of its file system, whichever is smaller.
    std::optional<qint64> cacheBudget;
};

class Studio : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Studio)
    QML_UNCREATABLE("The application makes the one Studio.")

    // The published fields. (Counts and indices are published as int, a type QML's tools know;
    // the C++ accessors keep qint64.)
    Q_PROPERTY(QStringList files READ files NOTIFY filesChanged)
    // A list of Version values (see version.h: movie, ratio, shots, frames, captions).
    Q_PROPERTY(QVariantList versions READ versionValues NOTIFY versionsChanged)
    Q_PROPERTY(int active READ active NOTIFY activeChanged)
    Q_PROPERTY(int selected READ selected NOTIFY selectedChanged)
    Q_PROPERTY(int length READ length WRITE setLength NOTIFY lengthChanged)
    Q_PROPERTY(int rhythm READ rhythm WRITE setRhythm NOTIFY rhythmChanged)
    Q_PROPERTY(QString ratio READ ratio WRITE setRatio NOTIFY ratioChanged)
    // The next cut's quality guard ("避开废片": dark, blown-out, blurred and shaken footage left
    // out while good suffices) and photo motion ("照片动效"); off at the start of every run. A
    // make from a version keeps the version's own.
    Q_PROPERTY(bool skipPoor READ skipPoor WRITE setSkipPoor NOTIFY skipPoorChanged)
    Q_PROPERTY(bool photoMotion READ photoMotion WRITE setPhotoMotion NOTIFY photoMotionChanged)
    Q_PROPERTY(QString busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(double position READ position NOTIFY positionChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(QImage photo READ photo NOTIFY photoChanged)
    Q_PROPERTY(QString caption READ caption WRITE setCaption NOTIFY captionChanged)
    Q_PROPERTY(bool muted READ muted WRITE setMuted NOTIFY mutedChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    // Where the version on show was last exported; "" for none. The window writes "" when the
    // user dismisses the export notice.
    Q_PROPERTY(QString saved READ saved WRITE setSaved NOTIFY savedChanged)

    // Derived, computed on every read.
    // The active Version, or null (an invalid QVariant) in the sources view.
    Q_PROPERTY(QVariant current READ currentValue NOTIFY currentChanged)
    // What the window shows: "empty" (no files), "sources" (no version on show) or "version".
    Q_PROPERTY(QString mode READ mode NOTIFY modeChanged)
    // The strip as a list model, one row per file or shot (roles in strip.h).
    Q_PROPERTY(lumo::Strip* strip READ strip CONSTANT)
    // Number of items of the strip.
    Q_PROPERTY(int thumbCount READ thumbCount NOTIFY thumbsChanged)
    // Whether `photo` holds a picture (a photo source is on show instead of the player).
    Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY photoChanged)
    // The photo on show for an Image ("image://lumo/picture/<id>"), "" for none.
    Q_PROPERTY(QString photoPicture READ photoPicture NOTIFY photoChanged)
    // Whether load() is still opening what it was last asked to show.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // How far the preview copy of the HDR source on show is made (0 … 1), −1 when none is.
    Q_PROPERTY(double converting READ converting NOTIFY convertingChanged)
    // Whether an export's copy is being written.
    Q_PROPERTY(bool exporting READ exporting NOTIFY exportingChanged)
    // Files handed in while a job or an export runs, added when it ends.
    Q_PROPERTY(QStringList queued READ queued NOTIFY queuedChanged)
    // An export's chosen file that exists already, waiting for the user's answer to our own
    // question (replace() with true or false); "" when none waits. Asked only after our own
    // checks have passed, so a source is refused before anyone is asked about replacing it.
    Q_PROPERTY(QString replacing READ replacing NOTIFY replacingChanged)

    // Music (music.h): the track under the next cut — its path ("" for none), its file name as a
    // user sees it and its length in seconds — and the mix of the clips' sound under it ("原声",
    // "平衡", "音乐"; other names are ignored). A version's own are in its `music` and `mix`.
    Q_PROPERTY(QString music READ musicPath NOTIFY musicChanged)
    Q_PROPERTY(QString musicName READ musicName NOTIFY musicChanged)
    Q_PROPERTY(double musicSeconds READ musicSeconds NOTIFY musicChanged)
    Q_PROPERTY(QString mix READ mixName WRITE setMix NOTIFY mixChanged)

    // Fixed for the Studio's life.
    // Every limit a user meets (records/limits.h): maxFiles (int), maxVideoSeconds (int, 180),
    // lengths (list of int, 15 … 45 in steps of 5), captionCharacters (24), briefScalars (600),
    // rhythms (names by number), ratios ("16:9", "9:16"), extensions (lower case with the dot:
    // videos then pictures), videoExtensions, photoExtensions, defaultLength, defaultRhythm,
    // mixes (names by number: "原声", "平衡", "音乐"), musicExtensions (lower case with the dot),
    // collectionLimits (the sentence the landing states them in).
    Q_PROPERTY(QVariantMap limits READ limits CONSTANT)
    Q_PROPERTY(QString cache READ cache CONSTANT)
    // The QMediaPlayer behind the preview (for a QML VideoOutput), or null with a scripted player.
    Q_PROPERTY(QObject* mediaPlayer READ mediaPlayerObject CONSTANT)

  public:
    // The application's Studio: a MediaPlayer over Qt Multimedia and the given panels (none:
    // pick() and exportMovie() then show nothing and do nothing).
    explicit Studio(std::unique_ptr<Panels> panels = nullptr, StudioSettings settings = {},
                    QObject* parent = nullptr);
    // A Studio with the given player (tests: a scripted one).
    Studio(std::unique_ptr<Player> player, std::unique_ptr<Panels> panels,
           StudioSettings settings = {}, QObject* parent = nullptr);
    ~Studio() override;

    // Fields.
    const QStringList& files() const { return files_; }
    const QList<QImage>& previews() const { return previews_; }
    // The imported files with their previews and probed facts.
    const Library& library() const { return library_; }
    const QList<Version>& versions() const { return versions_; }
    qint64 active() const { return active_; }
    qint64 selected() const { return selected_; }
    qint64 length() const { return length_; }
    qint64 rhythm() const { return rhythm_; }
    bool skipPoor() const { return skipPoor_; }
    bool photoMotion() const { return photoMotion_; }
    QString ratio() const;
    const QString& busy() const { return busy_; }
    const QString& error() const { return error_; }
    bool playing() const { return transport_.playing(); }
    double position() const { return transport_.position(); }
    double duration() const { return transport_.duration(); }
    const QImage& photo() const { return transport_.photo(); }
    const QString& caption() const { return caption_; }
    bool muted() const { return transport_.muted(); }
    const QString& name() const { return name_; }
    const QString& saved() const { return exporter_.saved(); }
    // The indexed collection of the current files; null until a make succeeds after a change.
    // Shared, never changed once made: a make's snapshot copies the pointer, not the reel.
    std::shared_ptr<const Reel> reel() const { return reel_; }
    // The latest job, or null before the first one.
    std::shared_ptr<Job> job() const { return job_; }
    Player& player() { return transport_.player(); }
    const QString& cache() const { return cache_; }
    // The picture table the app's image provider reads (kept alive by whoever holds it).
    std::shared_ptr<const Pictures> pictures() const { return pictures_; }

    // Derived.
    std::optional<Version> current() const;
    QList<QImage> thumbs() const;
    int thumbCount() const;
    bool hasPhoto() const { return !photo().isNull(); }
    QString photoPicture() const;
    QString mode() const;
    Strip* strip() { return &strip_; }
    bool loading() const { return transport_.loading(); }
    double converting() const { return transport_.converting(); }
    bool exporting() const { return exporter_.exporting(); }
    const QStringList& queued() const { return queued_; }
    // A job or an export runs: operations that change the library or the versions wait.
    bool working() const { return !busy_.isEmpty() || exporter_.exporting(); }
    static QVariantMap limits();

    // Written by the window.
    void setLength(qint64 seconds);
    void setRhythm(qint64 rhythm);
    void setSkipPoor(bool on);
    void setPhotoMotion(bool on);
    // One of limits' ratios by name; any other text is refused (the ratio stays as it was).
    void setRatio(const QString& ratio);
    void setError(const QString& error);
    void setCaption(const QString& caption);
    // Also sets the player's mute.
    void setMuted(bool muted);
    void setName(const QString& name);
    void setSaved(const QString& saved);

    // Media library.
    // Returns to the sources view and asks the open panel; the chosen files are added when the
    // panel answers. Nothing while a job or an export runs or a panel is open.
    Q_INVOKABLE void pick();
    // Merges files (paths) into the library and remakes every preview, as a job. While a job or
    // an export runs the paths are queued and added when it ends.
    Q_INVOKABLE void add(const QStringList& paths);
    // The same for locations (a file drop): each local file URL's path, byte for byte (a name
    // that is not UTF-8 survives, see library.h); other URLs are left out.
    Q_INVOKABLE void addUrls(const QList<QUrl>& urls);
    // Files handed in from outside (a second launch, "open with"): like add(), but a version on
    // show gives way to the sources first, as pick() does, so nothing handed over is refused for
    // the mode. While a job or an export runs they are queued as for add().
    Q_INVOKABLE void open(const QStringList& paths);
    // Removes the selected file (sources view, no versions yet, no job).
    Q_INVOKABLE void remove();
    // Drops the files, the versions and their movies and the chosen music: the state of a new
    // movie (no job).
    Q_INVOKABLE void clear();
    // Puts one media file (a source or a version's movie) into the preview. What the library or
    // the version already knows is shown at once; anything else is opened (and a photo decoded)
    // on the transport's worker, its result applied only if nothing else was loaded meanwhile
    // (`loading`).
    void load(const QString& path);

    // Making versions. `action` is "cut", "caption", "replace" or "edit" (the one list is
    // make.cpp's; any other name is refused: nothing starts); `brief` absent (an invalid or null
    // QVariant) plans locally, present (a string, even empty) asks the cloud assistant; `audio`
    // lets the assistant receive sound clips.
    Q_INVOKABLE void make(const QString& action = QStringLiteral("cut"),
                          const QVariant& brief = QVariant(), bool audio = false);
    // Renders the version on show again from its plan when its movie was let go (its `pruned`,
    // shown as "重新生成"), as a job; it then shows with its new movie at the selected shot.
    // After every make the movies of the oldest unexported versions (never the one on show) are
    // let go while the movies take more than the working folder's budget (StudioSettings).
    Q_INVOKABLE void regenerate();

    // Playback and version browsing.
    Q_INVOKABLE void show(qint64 version, qint64 shot);
    Q_INVOKABLE void select(qint64 index);
    Q_INVOKABLE void seek(double seconds);
    Q_INVOKABLE void toggle();
    // Pauses the preview (the assistant button does before its sheet opens); `playing` follows
    // at the next tick.
    Q_INVOKABLE void pause();

    // Export of the version on show through the save panel; the copy is written on the worker
    // (`exporting`), then `saved` or `error` tells.
    Q_INVOKABLE void exportMovie();
    // The suggested export file name: name with "/" as "-", " - V", the version number, ".mp4".
    QString suggestedName() const;
    // Export of the version on show's edit as an edit list for a full editor (OpenTimelineIO,
    // MLT or CMX 3600 EDL, by the chosen name's extension; editlist/editlist.h), through the
    // save panel for edit lists, named like the movie ("名称 - V2.otio"). Written on the worker
    // (`exporting`); `error` tells of a failure, exportEnded() of the end. (editlist_export.cpp)
    Q_INVOKABLE void exportEditList();

    const QString& replacing() const { return replacing_; }
    // The answer to the question of `replacing`: true writes the export over the file, false
    // drops it (nothing is written).
    Q_INVOKABLE void replace(bool confirmed);

    // Cancels the running job (the busy overlay's "取消"); nothing when none runs.
    Q_INVOKABLE void cancel();

    // The time observer's tick, with the player's current time in seconds.
    void tick(double seconds);

    // Music (music.h; the operations are in make.cpp).
    QString musicPath() const { return music_.path(); }
    QString musicName() const { return music_.name(); }
    double musicSeconds() const { return music_.seconds(); }
    QString mixName() const { return music_.mixName(); }
    void setMix(const QString& name);
    // Asks the open panel for one music file; the chosen one is used (useMusic) when the panel
    // answers. Nothing while a job or an export runs or a panel is open.
    Q_INVOKABLE void pickMusic();
    // Opens `path` as music, as a job ("分析音乐"): accepted, it lies under the next cut (the
    // track chosen before is replaced); refused, `error` holds the sentence and the track chosen
    // before stays. While a job or an export runs the path waits and is used when it ends.
    Q_INVOKABLE void useMusic(const QString& path);
    // No music under the next cut (also drops a track still waiting or being opened). Versions
    // keep theirs.
    Q_INVOKABLE void removeMusic();

  signals:
    void filesChanged();
    void previewsChanged();
    void versionsChanged();
    void activeChanged();
    void selectedChanged();
    void lengthChanged();
    void rhythmChanged();
    void skipPoorChanged();
    void photoMotionChanged();
    void ratioChanged();
    void busyChanged();
    void errorChanged();
    void playingChanged();
    void positionChanged();
    void durationChanged();
    void photoChanged();
    void captionChanged();
    void mutedChanged();
    void nameChanged();
    void savedChanged();
    void currentChanged();
    void thumbsChanged();
    void modeChanged();
    void loadingChanged();
    void convertingChanged();
    void exportingChanged();
    void queuedChanged();
    void replacingChanged();
    void musicChanged();
    void mixChanged();
    // An export has ended: `saved` or `error` holds its outcome.
    void exportEnded();

  private:
    struct Outcome;
    struct Previews;

    QVariantList versionValues() const;
    QVariant currentValue() const;
    QObject* mediaPlayerObject();

    void setLibrary(Library library);
    void setActive(qint64 active);
    void setSelected(qint64 selected);
    void setBusy(const QString& busy);
    void appendVersion(Version version);
    void publishPictures();
    void publishStrip();
    void publishMode();
    // The parts' signals published as the Studio's own.
    void connectParts();
    // Export steps once the save panel has answered.
    void exportTo(qint64 version, const QString& destination);
    void exportEditListTo(qint64 version, const QString& destination);
    // Our own checks of a chosen destination, then our own question when it exists: `write`
    // runs at once or once the user agreed.
    void checkDestination(qint64 version, const QString& destination, bool movie);
    void writeExport(qint64 version, const QString& destination, bool movie);
    void exported(qint64 version);
    // Adds what was queued while a job or an export ran.
    void takeQueued();
    // selected and caption follow shot `shot` of the current version.
    void follow(qint64 shot);

    // Jobs.
    template <class Result>
    void runJob(const QString& busy, std::function<Result(const Job&)> work,
                void (Studio::*finish)(const std::shared_ptr<Job>&, Result),
                std::function<void(Result&)> abandoned = {});
    void endJob(const std::shared_ptr<Job>& job);
    void startMake(make::Request request, qint64 shot, qint64 again);
    qint64 cacheBudget() const;
    void prune();
    void report(const std::shared_ptr<Job>& job, const QString& text);
    void finishPreviews(const std::shared_ptr<Job>& job, Previews result);
    void finishMake(const std::shared_ptr<Job>& job, Outcome outcome);
    // Music (make.cpp).
    void finishMusic(const std::shared_ptr<Job>& job, Music::Probed probed);
    void takeQueuedMusic();

    std::unique_ptr<Panels> panels_;
    StudioSettings settings_;
    std::shared_ptr<Pictures> pictures_;
    Strip strip_;

    Library library_;
    QStringList files_;       // library_'s files, as published
    QList<QImage> previews_;  // library_'s previews
    QList<Version> versions_;
    Music music_;  // the track under the next cut and its mix
    qint64 active_ = -1;
    qint64 selected_ = 0;
    qint64 length_ = 15;
    qint64 rhythm_ = 1;
    bool skipPoor_ = false;
    bool photoMotion_ = false;
    Ratio ratio_ = kDefaultRatio;
    QString busy_;
    QString error_;
    QString caption_;
    QString name_;
    std::shared_ptr<const Reel> reel_;
    std::shared_ptr<Job> job_;
    QString cache_;
    QString mode_ = QStringLiteral("empty");
    bool asking_ = false;  // the open panel is open
    QStringList queued_;
    QString replacing_;  // see `replacing`
    qint64 replacingVersion_ = -1;
    bool replacingMovie_ = true;
    // The parts; the transport opens what load() shows on its own worker.
    Transport transport_;
    Exporter exporter_;
    // Declared last: destroyed first, so no task outlives the fields it answers to.
    Runner worker_;  // the jobs and the export's copy, in turn
};

}  // namespace lumo
