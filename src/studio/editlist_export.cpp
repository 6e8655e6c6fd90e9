// The exporter's edit list (editlist/editlist.h): written on the worker from a version's plan and
// its sources.

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <map>

#include "editlist/editlist.h"
#include "source/source.h"
#include "studio/exporting.h"
#include "studio/main_thread.h"
#include "studio/picture.h"
#include "studio/runner.h"

namespace lumo {

QString editListPath(const QString& destination) {
    // The extension names the format; a name without one of ours gets OpenTimelineIO's.
    if (editListFormat(QFileInfo(destination).suffix().toLower().toStdString())) return destination;
    return destination + QStringLiteral(".otio");
}

bool Exporter::writeEditList(qint64 version, const Plan& plan, const QStringList& files,
                             const QString& destination, const QString& music) {
    if (exporting_) return false;
    const QString path = editListPath(destination);
    const std::optional<EditListFormat> format =
        editListFormat(QFileInfo(path).suffix().toLower().toStdString());
    if (!format) return false;
    const std::string title = QFileInfo(path).completeBaseName().toStdString();
    setExporting(true);
    QPointer<Exporter> self(this);
    const std::string musicPath =
        music.isEmpty() ? std::string() : QFile::encodeName(music).toStdString();
    worker_.post([self, version, plan, files, path, format = *format, title, musicPath] {
        QString message;
        try {
            // A version's keys are positions in the files as they were when it was made; files
            // are only ever added after that, so the positions still hold.
            std::map<std::string, Source> sources;
            for (const Shot& shot : plan.shots) {
                if (sources.count(shot.asset)) continue;
                bool ok = false;
                const qsizetype at = QString::fromStdString(shot.asset).toLongLong(&ok);
                if (!ok || at < 0 || at >= files.size()) continue;  // refused as render would
                const std::string file = QFile::encodeName(files[at]).toStdString();
                sources.emplace(shot.asset, about(file, [&] { return Source(file); }));
            }
            lumo::writeEditList(plan, sources, format, QFile::encodeName(path).toStdString(),
                                title, {}, musicPath);
        } catch (const std::exception& failure) {
            message = errorText(failure);
        }
        toMainThread([self, version, path, message] {
            if (self) self->finish(version, path, message, false);
        });
    });
    return true;
}

}  // namespace lumo
