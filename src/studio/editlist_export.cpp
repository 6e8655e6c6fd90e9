// The exporter's edit list (editlist/editlist.h): written on the worker from a version's plan and
// its sources.

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <string>
#include <vector>

#include "editlist/editlist.h"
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
                             const QString& destination, const QString& music,
                             const Sources& sources) {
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
    worker_.post([self, version, plan, files, path, format = *format, title, musicPath, sources] {
        QString message;
        try {
            // A version's keys are positions in the files as they were when it was made; files
            // are only ever added after that, so the positions still hold.
            Sources opened = sources;
            if (opened.empty()) {
                std::vector<std::string> names;
                names.reserve(static_cast<size_t>(files.size()));
                for (const QString& file : files) {
                    names.push_back(QFile::encodeName(file).toStdString());
                }
                opened = Sources::openUsed(names, plan);
            }
            lumo::writeEditList(plan, opened, format, QFile::encodeName(path).toStdString(), title,
                                {}, musicPath);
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
