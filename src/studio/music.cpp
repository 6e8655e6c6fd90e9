#include "studio/messages.h"
#include "studio/music.h"

#include <QFileInfo>

#include "music/track.h"
#include "records/errors.h"
#include "studio/library.h"
#include "studio/version.h"

namespace lumo {

Music::Probed Music::probe(const QString& path, std::stop_token stop) {
    Probed probed;
    probed.path = path;
    if (stop.stop_requested()) {
        probed.cancelled = true;
        return probed;
    }
    const std::string native = nativePath(path);
    try {
        probed.seconds = about(native, [&] { return music::Track(native).seconds(); });
    } catch (const Cancelled&) {
        probed.cancelled = true;
    } catch (const std::exception& failure) {
        probed.message = errorText(failure, 1);
    }
    return probed;
}

QStringList Music::mixNames() {
    QStringList names;
    for (const Mix mix : {Mix::original, Mix::balanced, Mix::music}) {
        names.append(QString::fromUtf8(lumo::mixName(mix)));
    }
    return names;
}

QStringList Music::extensions() {
    QStringList out;
    for (const std::string_view extension : music::kMusicExtensions) {
        out.append(QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size())));
    }
    return out;
}

QString Music::name() const {
    return path_.isEmpty() ? QString() : QFileInfo(shownName(path_)).fileName();
}

QString Music::mixName() const {
    return QString::fromUtf8(lumo::mixName(mix_));
}

void Music::choose(const Probed& probed) {
    path_ = probed.path;
    seconds_ = probed.seconds;
    emit changed();
}

void Music::remove() {
    path_.clear();
    seconds_ = 0;
    emit changed();
}

bool Music::setMix(Mix mix) {
    if (mix_ == mix) return false;
    mix_ = mix;
    emit mixChanged();
    return true;
}

void Music::setMixName(const QString& name) {
    if (const std::optional<Mix> mix = mixNamed(name.toStdString())) setMix(*mix);
}

void Music::cutInto(make::Request& request) const {
    request.music.reset();
    request.musicStart.reset();
    request.mix = mix_;
    if (chosen()) request.music = nativePath(path_);
}

void Music::keepInto(const Version& version, make::Request& request) {
    request.music.reset();
    request.musicStart.reset();
    request.mix = version.mix();
    if (version.hasMusic()) {
        request.music = nativePath(version.music());
        request.musicStart = version.musicStart();
    }
}

}  // namespace lumo
