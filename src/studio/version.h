#pragma once
// Version — one rendered result of the Studio: the plan that was rendered, its movie in the
// Studio's working directory and one thumbnail per shot (the middle frame of the shot in the
// rendered movie), and the music it was made with, if any.
//
// A value (a Q_GADGET, so QML can read it inside a QVariant): copies share the pictures' pixels
// (QImage is implicitly shared). Thread-safety: a const Version may be read from any thread.

#include <QImage>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include "records/records.h"
#include "render/sound.h"

namespace lumo {

class Version {
    Q_GADGET
    // The movie's path in the working directory.
    Q_PROPERTY(QString movie READ moviePath CONSTANT)
    // The plan's ratio text, "16:9" or "9:16".
    Q_PROPERTY(QString ratio READ ratio CONSTANT)
    // Number of shots (= number of thumbnails).
    Q_PROPERTY(int shots READ shots CONSTANT)
    // The frame count of each shot, in plan order (30 frames a second).
    Q_PROPERTY(QList<int> frames READ frames CONSTANT)
    // The caption of each shot, in plan order ("" for none).
    Q_PROPERTY(QStringList captions READ captions CONSTANT)
    // Whether the movie was let go to keep the working folder within its budget: the version
    // shows "重新生成" and Studio::regenerate() renders it again from its plan.
    Q_PROPERTY(bool pruned READ pruned CONSTANT)
    // Whether the version was exported in this run (an exported version's movie is never let go
    // before the others).
    Q_PROPERTY(bool exported READ exported CONSTANT)
    // The music under the movie (its path as the Studio keeps it, "" for none) and the mix of the
    // clips' sound under it ("原声", "平衡", "音乐"; "" without music).
    Q_PROPERTY(QString music READ music CONSTANT)
    Q_PROPERTY(QString mix READ mixName CONSTANT)
    // The quality guard and the photos' motion it was made with (a make from this version keeps
    // both).
    Q_PROPERTY(bool skipPoor READ skipPoor CONSTANT)
    Q_PROPERTY(bool photoMotion READ photoMotion CONSTANT)
    // What the window tells with the finished version ("" for nothing): music whose beat was too
    // weak to cut on says that the cut kept its own rhythm; the quality guard that had to use
    // poor footage says so. Both at once are one text, the music's first.
    Q_PROPERTY(QString notice READ notice CONSTANT)

  public:
    Version() = default;
    Version(Plan plan, QString movie, QList<QImage> thumbs)
        : plan_(std::move(plan)), movie_(std::move(movie)), thumbs_(std::move(thumbs)) {}

    const Plan& plan() const { return plan_; }
    const QString& movie() const { return movie_; }
    const QList<QImage>& thumbs() const { return thumbs_; }
    bool pruned() const { return pruned_; }
    bool exported() const { return exported_; }
    // The same version with its movie let go, or given a new one.
    Version withoutMovie() const {
        Version version = *this;
        version.pruned_ = true;
        return version;
    }
    Version withMovie(QString movie) const {
        Version version = *this;
        version.movie_ = std::move(movie);
        version.pruned_ = false;
        return version;
    }
    Version asExported() const {
        Version version = *this;
        version.exported_ = true;
        return version;
    }
    // The same version made with the music file `music` under it (a make that starts from this
    // version keeps it, and the plan's music start and mix).
    Version withMusic(QString music) const {
        Version version = *this;
        version.music_ = std::move(music);
        return version;
    }

    // The same version telling `notice` too (after what it tells already).
    Version withNotice(const QString& notice) const {
        Version version = *this;
        version.notice_ = version.notice_.isEmpty() ? notice : version.notice_ + u'。' + notice;
        return version;
    }

    // The same version made with the quality guard `skipPoor` and the photos' `photoMotion`.
    Version withMaking(bool skipPoor, bool photoMotion) const {
        Version version = *this;
        version.skipPoor_ = skipPoor;
        version.photoMotion_ = photoMotion;
        return version;
    }
    bool skipPoor() const { return skipPoor_; }
    bool photoMotion() const { return photoMotion_; }

    bool hasMusic() const { return !music_.isEmpty(); }
    const QString& music() const { return music_; }
    // The mix and the music's start, as the plan carries them (the default mix and 0 without).
    Mix mix() const { return plan_.music ? plan_.music->mix : kDefaultMix; }
    double musicStart() const { return plan_.music ? plan_.music->start : 0; }
    QString mixName() const { return hasMusic() ? QString::fromUtf8(lumo::mixName(mix())) : QString(); }

    const QString& notice() const { return notice_; }
    QString moviePath() const { return movie_; }
    QString ratio() const { return QString::fromStdString(plan_.ratio); }
    int shots() const { return static_cast<int>(plan_.shots.size()); }
    QList<int> frames() const;
    QStringList captions() const;

    // The frame on the 30 fps clock where shot `shot` starts (the frames of the shots before it).
    int64_t startFrame(int64_t shot) const;
    // The movie's length in seconds, from its plan (the frames of all shots / 30).
    double seconds() const;
    // The caption of shot `shot` as text, "" outside the plan.
    QString caption(int64_t shot) const;

    friend bool operator==(const Version& a, const Version& b) {
        return a.plan_ == b.plan_ && a.movie_ == b.movie_ && a.thumbs_ == b.thumbs_ &&
               a.pruned_ == b.pruned_ && a.exported_ == b.exported_ && a.music_ == b.music_ &&
               a.skipPoor_ == b.skipPoor_ && a.photoMotion_ == b.photoMotion_ &&
               a.notice_ == b.notice_;
    }

  private:
    Plan plan_;
    QString movie_;
    QList<QImage> thumbs_;
    bool pruned_ = false;
    bool exported_ = false;
    QString music_;  // none: ""
    bool skipPoor_ = false;
    bool photoMotion_ = false;
    QString notice_;  // none: ""
};

}  // namespace lumo

Q_DECLARE_METATYPE(lumo::Version)
