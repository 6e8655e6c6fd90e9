#pragma once
// Music — the Studio's music part: the track chosen to lie under the next cut (its path, kept
// byte for byte like the library's, and the length probed when it was chosen) and the mix the
// clips' sound stands at under it (render/sound.h). The beats are found by the make itself
// (make/make.h), beside the indexing.
//
// Which music a make hears: an automatic or assistant's cut hears the chosen track; a caption
// change, a replaced shot, an assistant's revision and a regenerated movie hear the music, mix
// and music start of the version they start from (so its shots stay on the beat and nothing is
// re-cut). A version records what it was made with (version.h).
//
// A part of the Studio, published to QML as its `music`; main thread only, except probe(), which
// blocks and runs on a worker. The Studio's operations choose and remove the track (pickMusic,
// useMusic, removeMusic: make.cpp); the window writes `mix`.

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <stop_token>

#include "make/make.h"
#include "render/sound.h"

namespace lumo {

class Version;

class Music : public QObject {
    Q_OBJECT

    // The track under the next cut: its path ("" for none), its file name as a user sees it and
    // its length in seconds.
    Q_PROPERTY(QString path READ path NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(double seconds READ seconds NOTIFY changed)
    // The mix of the clips' sound under it ("原声", "平衡", "音乐"; other names are ignored).
    Q_PROPERTY(QString mix READ mixName WRITE setMixName NOTIFY mixChanged)

  public:
    // What opening a track as music told: its length, or the sentence it was refused with.
    struct Probed {
        QString path;
        double seconds = 0;
        QString message;  // "" when the track can be used
        bool cancelled = false;
        quint64 turn = 0;  // the choice it answers (turn())
    };

    // Opens `path` as a music track (music/track.h: the safe open, the length and size limits).
    // Blocks; runs on a worker. Refusals come back as their sentences (failureText).
    static Probed probe(const QString& path, std::stop_token stop = {});

    // The mixes by number, as the window offers them ("原声", "平衡", "音乐").
    static QStringList mixNames();
    // The extensions a music file may have (lower case with the dot), music/track.h.
    static QStringList extensions();

    explicit Music(QObject* parent = nullptr) : QObject(parent) {}

    bool chosen() const { return !path_.isEmpty(); }
    const QString& path() const { return path_; }
    // The file name a user sees (bytes that are not UTF-8 as U+FFFD), "" for none.
    QString name() const;
    double seconds() const { return seconds_; }
    Mix mix() const { return mix_; }
    QString mixName() const;

    // The track a probe accepted becomes the chosen one; remove() leaves none. The mix stays.
    void choose(const Probed& probed);
    void remove();
    // False when the mix was already `mix`.
    bool setMix(Mix mix);
    // The mix by its name; any other name is ignored.
    void setMixName(const QString& name);

    // Counts the choices and removals; a probe answering after a later one is dropped.
    quint64 turn() const { return turn_; }
    void nextTurn() { ++turn_; }

    // The music of a make: the chosen track under a cut (none chosen: nothing), or `version`'s
    // own music, mix and start for a make that starts from it.
    void cutInto(make::Request& request) const;
    static void keepInto(const Version& version, make::Request& request);

  signals:
    void changed();
    void mixChanged();

  private:
    QString path_;
    double seconds_ = 0;
    Mix mix_ = kDefaultMix;
    quint64 turn_ = 0;
};

}  // namespace lumo
