#include "studio/version.h"

namespace lumo {

QList<int> Version::frames() const {
    QList<int> frames;
    frames.reserve(static_cast<qsizetype>(plan_.shots.size()));
    for (const Shot& shot : plan_.shots) frames.append(static_cast<int>(shot.frames));
    return frames;
}

QStringList Version::captions() const {
    QStringList captions;
    captions.reserve(static_cast<qsizetype>(plan_.shots.size()));
    for (const Shot& shot : plan_.shots) captions.append(QString::fromStdString(shot.caption));
    return captions;
}

int64_t Version::startFrame(int64_t shot) const {
    int64_t frames = 0;
    for (int64_t i = 0; i < shot && i < static_cast<int64_t>(plan_.shots.size()); ++i) {
        frames += plan_.shots[static_cast<size_t>(i)].frames;
    }
    return frames;
}

QString Version::caption(int64_t shot) const {
    if (shot < 0 || shot >= static_cast<int64_t>(plan_.shots.size())) return {};
    return QString::fromStdString(plan_.shots[static_cast<size_t>(shot)].caption);
}

}  // namespace lumo
