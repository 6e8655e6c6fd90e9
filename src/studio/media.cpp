// The Studio's media library operations besides the add job (make.cpp): the open panel, drops,
// the files handed in during a job (waiting in the jobs part), remove and clear.

#include <QFile>
#include <QPointer>

#include "studio/sentences.h"
#include "studio/studio.h"

namespace lumo {

// ---- media library ----

void Studio::pick() {
    if (working() || asking_ || exporter_.choosing()) return;
    if (active_ >= 0) show(-1, 0);
    if (!panels_) return;
    asking_ = true;
    QPointer<Studio> self(this);
    panels_->open([self](QStringList chosen) {
        if (!self) return;
        self->asking_ = false;
        if (!chosen.isEmpty()) self->add(chosen);
    });
}

void Studio::addUrls(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls) {
        const QString path = fromUrl(url);
        if (!path.isEmpty()) paths.append(path);
    }
    add(paths);
}

void Studio::open(const QStringList& paths) {
    if (!working() && active_ >= 0) show(-1, 0);
    add(paths);
}

void Studio::takeQueued() {
    if (working()) return;
    if (const QStringList paths = jobs_.takeQueued(); !paths.isEmpty()) {
        // Files were handed in for the library: a version shown by the job meanwhile (the make
        // that just ended) gives way to the sources, as for pick().
        if (active_ >= 0) show(-1, 0);
        add(paths);
    }
    takeQueuedMusic();  // after the files' job, when they started one
}

void Studio::remove() {
    if (working()) return;
    if (selected_ < 0 || selected_ >= files_.size()) return;
    if (active_ >= 0) return;
    if (!versions_.isEmpty()) return;
    Library library = library_;
    library.items.removeAt(selected_);
    setLibrary(std::move(library));
    reel_.reset();
    if (files_.isEmpty()) {
        clear();
        return;
    }
    select(std::min<qint64>(selected_, files_.size() - 1));
}

void Studio::clear() {
    if (working()) return;
    transport_.unload();
    for (const Version& version : versions_) QFile::remove(version.movie());
    const bool hadVersions = !versions_.isEmpty();
    versions_.clear();
    if (hadVersions) emit versionsChanged();
    setActive(-1);
    exporter_.show(-1);
    setLibrary({});
    reel_.reset();
    setSelected(0);
    setName(QString::fromUtf8(sentences::kUntitled));
    removeMusic();
    emit currentChanged();
    emit thumbsChanged();
}

}  // namespace lumo
