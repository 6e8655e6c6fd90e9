// The Studio's export: the save panel's answer, the copy on the worker (export.h), and `saved` or
// `error` once it has ended.

#include <QCoreApplication>
#include <QPointer>

#include "studio/export.h"
#include "studio/picture.h"
#include "studio/main_thread.h"
#include "studio/studio.h"

namespace lumo {


// ---- export ----

QString Studio::suggestedName() const {
    QString name = name_;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return name + QStringLiteral(" - V") + QString::number(active_ + 1) + QStringLiteral(".mp4");
}

void Studio::exportMovie() {
    if (working() || asking_) return;
    const auto version = current();
    if (!version || version->pruned() || !panels_) return;
    asking_ = true;
    QPointer<Studio> self(this);
    const qint64 shown = active_;
    panels_->save(suggestedName(), [self, shown](std::optional<QString> chosen) {
        if (!self) return;
        self->asking_ = false;
        if (!chosen || chosen->isEmpty()) return;
        self->exportTo(shown, *chosen);
    });
}

void Studio::exportTo(qint64 version, const QString& destination) {
    // A job started while the panel was open does not drop the user's choice: the copy then
    // follows the job on the worker.
    if (exporting_ || version < 0 || version >= versions_.size() || versions_[version].pruned()) {
        return;
    }
    const QString movie = versions_[version].movie();
    const QStringList files = files_;
    setExporting(true);
    QPointer<Studio> self(this);
    worker_.post([self, version, destination, movie, files] {
        QString message;
        try {
            checkExportDestination(destination, files, movie);
            copyMovie(movie, destination);
        } catch (const std::exception& failure) {
            message = errorText(failure);
        }
        toMainThread([self, version, destination, message] {
            if (!self) return;
            self->setExporting(false);
            if (!message.isEmpty()) {
                self->setError(message);
            } else {
                if (version < self->versions_.size()) {
                    self->versions_[version] = self->versions_[version].asExported();
                    emit self->versionsChanged();
                }
                // `saved` belongs to the version on show; another one shown meanwhile keeps none.
                if (self->active_ == version) self->setSaved(destination);
            }
            emit self->exportEnded();
            self->takeQueued();
        });
    });
}

}  // namespace lumo
