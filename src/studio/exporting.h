#pragma once
// Exporter — the Studio's exports: the save panel's pending choice, the copy of a version's movie
// (export.h) or the writing of its edit list (editlist/editlist.h) on the Studio's worker, and
// how it ended (`saved`, or a failure's sentence).
//
// What runs where:
//  - Every call and signal is on the main thread. ask() and askEditList() open the save panel and
//    return at once (`choosing` until it answers); the choice comes back as movieChosen() or
//    editListChosen(), on which the Studio takes what the export needs from its versions and
//    calls copyMovie() or writeEditList().
//  - The copy and the edit list are written on the worker the Studio shares with its jobs, in
//    turn with them (`exporting` meanwhile); the outcome comes back by one queued call: exported()
//    or failed(), then ended().
//  - `saved` belongs to the version on show (show()): an export of another one sets none.
//
// Ownership: the Studio owns its exporter, the panels and the worker, and keeps them alive
// beyond it (the worker is destroyed first and waits for a running copy).
//
// Thread-safety: main thread only.

#include <QObject>
#include <QString>
#include <QStringList>

#include "records/records.h"
#include "source/sources.h"

namespace lumo {

class Panels;
class Runner;

// The name an edit list is written at: `destination` as it stands when its extension is one of
// ours ("otio", "mlt", "edl", any case), else with ".otio" appended.
QString editListPath(const QString& destination);

class Exporter : public QObject {
    Q_OBJECT

  public:
    // `panels` may be null (nothing is asked then).
    Exporter(Panels* panels, Runner& worker, QObject* parent = nullptr);

    // The save panel is open.
    bool choosing() const { return choosing_; }
    // A copy or an edit list is being written.
    bool exporting() const { return exporting_; }
    // Where the version on show was last exported; "" for none.
    const QString& saved() const { return saved_; }
    void setSaved(const QString& saved);
    // The version on show is now `version` (-1 for none): it has no `saved` yet.
    void show(qint64 version);

    // Asks the save panel where to export version `version`'s movie, offering `suggestedName`
    // ("名称 - V2.mp4"); false when there are no panels or one is open already.
    bool ask(qint64 version, const QString& suggestedName);
    // The same for its edit list, on the panel for edit lists ("名称 - V2.otio").
    bool askEditList(qint64 version, const QString& suggestedName);

    // Copies `movie` (version `version`'s) to `destination` on the worker, refusing a destination
    // that is one of `files` or lies in the working folder (checkExportDestination); false when
    // an export is being written already.
    bool copyMovie(qint64 version, const QString& movie, const QStringList& files,
                   const QString& destination);
    // Writes version `version`'s edit list (`plan`, over `files`) to `destination` on the
    // worker, in the format its extension names (editListPath gives it one of ours), with
    // `music` (the file the plan's music refers to; "" for none) on its own track; false when
    // an export is being written already. `sources`: `files` opened already (the reel's); when
    // it is empty, the files the plan names are opened on the worker. Its end sets `saved` like
    // a movie's, when the version is still on show.
    bool writeEditList(qint64 version, const Plan& plan, const QStringList& files,
                       const QString& destination, const QString& music = {},
                       const Sources& sources = {});

  signals:
    void choosingChanged();
    void exportingChanged();
    void savedChanged();
    // The user chose where to export (the panel has closed).
    void movieChosen(qint64 version, const QString& destination);
    void editListChosen(qint64 version, const QString& destination);
    // Version `version`'s movie has been copied to `destination`.
    void exported(qint64 version, const QString& destination);
    // The export failed; `message` is the failure's sentence.
    void failed(const QString& message);
    // An export has ended, after exported() or failed().
    void ended();

  private:
    void setChoosing(bool choosing);
    void setExporting(bool exporting);
    // `movie`: a movie was copied (the version is then exported); else an edit list written.
    void finish(qint64 version, const QString& destination, const QString& message, bool movie);

    Panels* panels_;
    Runner& worker_;
    bool choosing_ = false;
    bool exporting_ = false;
    QString saved_;
    qint64 shown_ = -1;
};

}  // namespace lumo
