#include "studio/exporting.h"

#include <QFileInfo>
#include <QPointer>
#include <optional>

#include "studio/export.h"
#include "studio/main_thread.h"
#include "studio/panels.h"
#include "studio/picture.h"
#include "studio/published.h"
#include "studio/runner.h"

namespace lumo {

Exporter::Exporter(Panels* panels, Runner& worker, QObject* parent)
    : QObject(parent), panels_(panels), worker_(worker) {}

void Exporter::setSaved(const QString& saved) {
    publish(this, saved_, saved, &Exporter::savedChanged);
}

void Exporter::show(qint64 version) {
    shown_ = version;
    setSaved({});
}

void Exporter::setChoosing(bool choosing) {
    publish(this, choosing_, choosing, &Exporter::choosingChanged);
}

void Exporter::setExporting(bool exporting) {
    publish(this, exporting_, exporting, &Exporter::exportingChanged);
}

void Exporter::askReplace(qint64 version, const QString& destination, bool movie) {
    replacingVersion_ = version;
    replacingMovie_ = movie;
    replacing_ = destination;
    emit replacingChanged();
}

void Exporter::replace(bool confirmed) {
    if (replacing_.isEmpty()) return;
    const QString destination = std::exchange(replacing_, {});
    emit replacingChanged();
    if (confirmed) emit replaceAgreed(replacingVersion_, destination, replacingMovie_);
}

// ---- the panel ----

bool Exporter::ask(qint64 version, const QString& suggestedName) {
    return askPanel(&Panels::save, &Exporter::movieChosen, version, suggestedName);
}

bool Exporter::askEditList(qint64 version, const QString& suggestedName) {
    return askPanel(&Panels::saveEditList, &Exporter::editListChosen, version, suggestedName);
}

bool Exporter::askPanel(SavePanel panel, Chosen chosen, qint64 version,
                        const QString& suggestedName) {
    if (!panels_ || choosing_) return false;
    setChoosing(true);
    QPointer<Exporter> self(this);
    (panels_->*panel)(suggestedName, [self, chosen, version](std::optional<QString> destination) {
        if (!self) return;
        self->setChoosing(false);
        if (destination && !destination->isEmpty()) emit(self->*chosen)(version, *destination);
    });
    return true;
}

// ---- the copy ----

bool Exporter::copyMovie(qint64 version, const QString& movie, const QStringList& files,
                         const QString& destination) {
    if (exporting_) return false;
    setExporting(true);
    QPointer<Exporter> self(this);
    worker_.post([self, version, destination, movie, files] {
        QString message;
        try {
            checkExportDestination(destination, files, movie);
            lumo::copyMovie(movie, destination);
        } catch (const std::exception& failure) {
            message = errorText(failure);
        }
        toMainThread([self, version, destination, message] {
            if (self) self->finish(version, destination, message, true);
        });
    });
    return true;
}

void Exporter::finish(qint64 version, const QString& destination, const QString& message,
                      bool movie) {
    setExporting(false);
    if (!message.isEmpty()) {
        emit failed(message);
    } else if (version >= 0) {
        if (movie) emit exported(version, destination);
        // `saved` belongs to the version on show; another one shown meanwhile keeps none.
        if (shown_ == version) setSaved(destination);
    }
    emit ended();
}

}  // namespace lumo
