#include "studio/version.h"

#include "records/clock.h"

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
    return shot <= 0 ? 0 : clock::startFrame(plan_, static_cast<size_t>(shot));
}

double Version::seconds() const {
    return clock::seconds(plan_);
}

QString Version::caption(int64_t shot) const {
    if (shot < 0 || shot >= static_cast<int64_t>(plan_.shots.size())) return {};
    return QString::fromStdString(plan_.shots[static_cast<size_t>(shot)].caption);
}

}  // namespace lumo
