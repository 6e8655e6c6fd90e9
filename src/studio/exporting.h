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
//  - A chosen movie destination that exists already waits as `replacing` for the user's answer
//    to our own question (replace()); agreed, it comes back as replaceAgreed().
//
// Ownership: the Studio owns its exporter, the panels and the worker, and keeps them alive
// beyond it (the worker is destroyed first and waits for a running copy).
//
// Thread-safety: main thread only.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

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

    // Published to QML as the Studio's `exporting`.
    // Whether an export's copy or edit list is being written.
    Q_PROPERTY(bool exporting READ exporting NOTIFY exportingChanged)
    // Where the version on show was last exported; "" for none. The window writes "" when the
    // user dismisses the export notice.
    Q_PROPERTY(QString saved READ saved WRITE setSaved NOTIFY savedChanged)
    // An export's chosen file that exists already, waiting for the user's answer to our own
    // question (replace() with true or false); "" when none waits. Asked only after our own
    // checks have passed, so a source is refused before anyone is asked about replacing it.
    Q_PROPERTY(QString replacing READ replacing NOTIFY replacingChanged)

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

    const QString& replacing() const { return replacing_; }
    // Asks whether version `version`'s export (`movie`: its movie, else its edit list) may
    // replace `destination`, which exists.
    void askReplace(qint64 version, const QString& destination, bool movie);
    // The answer to the question of `replacing`: true hands the export back (replaceAgreed) to
    // be written over the file, false drops it (nothing is written).
    Q_INVOKABLE void replace(bool confirmed);

  signals:
    void choosingChanged();
    void exportingChanged();
    void replacingChanged();
    void savedChanged();
    // The user chose where to export (the panel has closed).
    void movieChosen(qint64 version, const QString& destination);
    void editListChosen(qint64 version, const QString& destination);
    // Version `version`'s movie has been copied to `destination`.
    void exported(qint64 version, const QString& destination);
    // The export failed; `message` is the failure's sentence.
    void failed(const QString& message);
    // An export has ended, after exported() or failed(): `saved` or the Studio's `error` holds
    // its outcome.
    void ended();
    // The user agreed to replace `destination` with version `version`'s export.
    void replaceAgreed(qint64 version, const QString& destination, bool movie);

  private:
    using SavePanel = void (Panels::*)(const QString&, std::function<void(std::optional<QString>)>);
    using Chosen = void (Exporter::*)(qint64, const QString&);

    // Opens `panel` offering `suggestedName`; its choice comes back as `chosen`.
    bool askPanel(SavePanel panel, Chosen chosen, qint64 version, const QString& suggestedName);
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
    QString replacing_;  // see `replacing`
    qint64 replacingVersion_ = -1;
    bool replacingMovie_ = true;
};

}  // namespace lumo
