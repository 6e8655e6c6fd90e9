#pragma once
// Studio — the application model behind the main window: the imported files with their preview
// pictures, the rendered versions, what is on show and selected, the settings of the next cut,
// the progress and error texts, the preview player's state, and the operations a user performs
// in a run (import, cut, caption, replace, browse, play, export, ask the assistant).
//
// The Studio is a facade over its parts, each with its own state and signals: the library
// (library.h: the files with their previews and probed facts), the jobs (jobs.h: one add or make
// at a time with its `busy`, what waits for its end, the working folder's budget; the jobs
// themselves are make.cpp's), the transport (transport.h: the player, what it shows and the plan
// clock) and the exporter (exporting.h: the save panel's choice, the question of replacing, the
// copy on the worker) and the music (music.h: the track under the next cut and its mix). These
// four are published as constant properties (`jobs`, `transport`, `exporting`, `music`) that QML
// binds through (`studio.transport.playing`); the Studio publishes only its own fields. It keeps
// what ties the parts together: which version is on show, which shot or file is selected, and the
// guards of a running job or export.
//
// What runs where:
//  - Every field is read and written on the main thread, and every operation runs there. The
//    views observe the Q_PROPERTYs (each has a change signal) and call the Q_INVOKABLEs.
//  - Long work is one job at a time, shown by a non-empty `jobs.busy`: add() makes previews and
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
#include "studio/jobs.h"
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
    Q_PROPERTY(QString error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(QString caption READ caption WRITE setCaption NOTIFY captionChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)

    // Derived, computed on every read.
    // The active Version, or null (an invalid QVariant) in the sources view.
    Q_PROPERTY(QVariant current READ currentValue NOTIFY currentChanged)
    // What the window shows: "empty" (no files), "sources" (no version on show) or "version".
    Q_PROPERTY(QString mode READ mode NOTIFY modeChanged)
    // The strip as a list model, one row per file or shot (roles in strip.h).
    Q_PROPERTY(lumo::Strip* strip READ strip CONSTANT)
    // Number of items of the strip.
    Q_PROPERTY(int thumbCount READ thumbCount NOTIFY thumbsChanged)

    // Fixed for the Studio's life.
    // Every limit a user meets (records/limits.h): maxFiles (int), maxVideoSeconds (int, 180),
    // lengths (list of int, 15 … 45 in steps of 5), captionCharacters (24), briefScalars (600),
    // rhythms (names by number), ratios ("16:9", "9:16"), extensions (lower case with the dot:
    // videos then pictures), videoExtensions, photoExtensions, defaultLength, defaultRhythm,
    // mixes (names by number: "原声", "平衡", "音乐"), musicExtensions (lower case with the dot),
    // collectionLimits (the sentence the landing states them in).
    Q_PROPERTY(QVariantMap limits READ limits CONSTANT)
    Q_PROPERTY(QString cache READ cache CONSTANT)
    // The parts, each publishing its own fields (see their headers).
    // The job runner: `busy` (the running job's progress text, "" exactly when none runs),
    // `queued` (files handed in meanwhile), cancel().
    Q_PROPERTY(lumo::Jobs* jobs READ jobs CONSTANT)
    // The preview: `playing`, `position`, `duration`, `photo`, `hasPhoto`, `photoPicture`,
    // `muted` (written by the window; also the player's mute), `loading`, `mediaPlayer`; seek(),
    // toggle(), pause().
    Q_PROPERTY(lumo::Transport* transport READ transport CONSTANT)
    // The exports: `exporting` (a copy or an edit list being written), `saved` (where the version
    // on show was last exported; the window writes "" when the user dismisses the notice),
    // `replacing` with replace(), ended().
    Q_PROPERTY(lumo::Exporter* exporting READ exporting CONSTANT)
    // The music under the next cut: `path` ("" for none), `name`, `seconds` and `mix` (written
    // by the window). A version's own are in its `music` and `mix`.
    Q_PROPERTY(lumo::Music* music READ music CONSTANT)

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
    const QString& error() const { return error_; }
    const QString& caption() const { return caption_; }
    const QString& name() const { return name_; }
    // The indexed collection of the current files; null until a make succeeds after a change.
    // Shared, never changed once made: a make's snapshot copies the pointer, not the reel.
    std::shared_ptr<const Reel> reel() const { return reel_; }
    const QString& cache() const { return cache_; }
    // The parts.
    Jobs* jobs() { return &jobs_; }
    const Jobs* jobs() const { return &jobs_; }
    Transport* transport() { return &transport_; }
    const Transport* transport() const { return &transport_; }
    Exporter* exporting() { return &exporter_; }
    const Exporter* exporting() const { return &exporter_; }
    Music* music() { return &music_; }
    const Music* music() const { return &music_; }
    // The picture table the app's image provider reads (kept alive by whoever holds it).
    std::shared_ptr<const Pictures> pictures() const { return pictures_; }

    // Derived.
    std::optional<Version> current() const;
    QList<QImage> thumbs() const;
    int thumbCount() const;
    QString mode() const;
    Strip* strip() { return &strip_; }
    // A job or an export runs: operations that change the library or the versions wait.
    bool working() const { return jobs_.running() || exporter_.exporting(); }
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
    void setName(const QString& name);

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

    // Version browsing (playing, seeking and pausing are the transport's).
    Q_INVOKABLE void show(qint64 version, qint64 shot);
    Q_INVOKABLE void select(qint64 index);

    // Export of the version on show through the save panel; the copy is written on the worker
    // (`exporting`), then `saved` or `error` tells.
    Q_INVOKABLE void exportMovie();
    // The suggested export file name: name with "/" as "-", " - V", the version number, ".mp4".
    QString suggestedName() const;
    // Export of the version on show's edit as an edit list for a full editor (OpenTimelineIO,
    // MLT or CMX 3600 EDL, by the chosen name's extension; editlist/editlist.h), through the
    // save panel for edit lists, named like the movie ("名称 - V2.otio"). Written on the worker
    // (`exporting`); `error` tells of a failure, the exporter's ended() of the end.
    // (editlist_export.cpp)
    Q_INVOKABLE void exportEditList();

    // Music (music.h; the operations are in make.cpp).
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
    void errorChanged();
    void captionChanged();
    void nameChanged();
    void currentChanged();
    void thumbsChanged();
    void modeChanged();

  private:
    struct Outcome;
    struct Previews;

    QVariantList versionValues() const;
    QVariant currentValue() const;

    void setLibrary(Library library);
    void setActive(qint64 active);
    void setSelected(qint64 selected);
    void appendVersion(Version version);
    void publishPictures();
    void publishStrip();
    void publishMode();
    // What the Studio does on the parts' signals.
    void connectParts();
    // Export steps once the save panel has answered.
    void exportTo(qint64 version, const QString& destination);
    void exportEditListTo(qint64 version, const QString& destination);
    // Our own checks of a chosen destination, then our own question when it exists: `write`
    // runs at once or once the user agreed.
    void checkDestination(qint64 version, const QString& destination, bool movie);
    // Writes version `version`'s export once its destination is settled (also once the user
    // agreed to replace it, when the version still has what it needs).
    void writeExport(qint64 version, const QString& destination, bool movie);
    void exported(qint64 version);
    // Adds what was queued while a job or an export ran.
    void takeQueued();
    // selected and caption follow shot `shot` of the current version.
    void follow(qint64 shot);

    // The jobs (make.cpp).
    void startMake(make::Request request, qint64 shot, qint64 again);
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
    QString error_;
    QString caption_;
    QString name_;
    std::shared_ptr<const Reel> reel_;
    QString cache_;
    QString mode_ = QStringLiteral("empty");
    bool asking_ = false;  // the open panel is open
    // The parts; the transport opens what load() shows on its own worker.
    Jobs jobs_;
    Transport transport_;
    Exporter exporter_;
    // Declared last: destroyed first, so no task outlives the fields it answers to.
    Runner worker_;  // the jobs and the export's copy, in turn
};

}  // namespace lumo
