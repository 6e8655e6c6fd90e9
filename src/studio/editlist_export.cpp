// The Studio's export of a version's edit as an edit list (editlist/editlist.h): the save panel
// for edit lists, then the file written on the worker from the version's plan and its sources.

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <map>

#include "editlist/editlist.h"
#include "studio/picture.h"
#include "studio/studio.h"

namespace lumo {

namespace {

// Runs `call` on the main thread, from the worker.
template <typename Call>
void backToMain(Call&& call) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<Call>(call),
                              Qt::QueuedConnection);
}

}  // namespace

void Studio::exportEditList() {
    if (working() || asking_) return;
    const auto version = current();
    if (!version || !panels_) return;
    asking_ = true;
    QPointer<Studio> self(this);
    const qint64 shown = active_;
    QString name = suggestedName();
    name.chop(4);  // ".mp4"
    panels_->saveEditList(name + QStringLiteral(".otio"),
                          [self, shown](std::optional<QString> chosen) {
                              if (!self) return;
                              self->asking_ = false;
                              if (!chosen || chosen->isEmpty()) return;
                              self->exportEditListTo(shown, *chosen);
                          });
}

void Studio::exportEditListTo(qint64 version, const QString& destination) {
    if (working() || version < 0 || version >= versions_.size()) return;
    const Plan plan = versions_[version].plan();
    const QStringList files = files_;
    const QFileInfo target(destination);
    // The extension names the format; a name without one of ours gets OpenTimelineIO's.
    QString path = destination;
    std::optional<EditListFormat> format =
        editListFormat(target.suffix().toLower().toStdString());
    if (!format) {
        format = EditListFormat::otio;
        path += QStringLiteral(".otio");
    }
    const std::string title = QFileInfo(path).completeBaseName().toStdString();
    setExporting(true);
    QPointer<Studio> self(this);
    worker_.post([self, plan, files, path, format = *format, title] {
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
            writeEditList(plan, sources, format, QFile::encodeName(path).toStdString(), title);
        } catch (const std::exception& failure) {
            message = errorText(failure);
        }
        backToMain([self, message] {
            if (!self) return;
            self->setExporting(false);
            if (!message.isEmpty()) self->setError(message);
            emit self->exportEnded();
            self->takeQueued();
        });
    });
}

}  // namespace lumo
