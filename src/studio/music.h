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
// A value owned by the Studio; main thread only, except probe(), which blocks and runs on a
// worker.

#include <QString>
#include <QStringList>
#include <optional>
#include <stop_token>

#include "make/make.h"
#include "render/sound.h"

namespace lumo {

class Version;

class Music {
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

    // A track handed in while a job or an export runs, chosen when it ends (the last one wins).
    const std::optional<QString>& queued() const { return queued_; }
    void queue(const QString& path) { queued_ = path; }
    std::optional<QString> takeQueued() { return std::exchange(queued_, std::nullopt); }
    // Counts the choices and removals; a probe answering after a later one is dropped.
    quint64 turn() const { return turn_; }
    void nextTurn() { ++turn_; }

    // The music of a make: the chosen track under a cut (none chosen: nothing), or `version`'s
    // own music, mix and start for a make that starts from it.
    void cutInto(make::Request& request) const;
    static void keepInto(const Version& version, make::Request& request);

  private:
    QString path_;
    double seconds_ = 0;
    Mix mix_ = kDefaultMix;
    std::optional<QString> queued_;
    quint64 turn_ = 0;
};

}  // namespace lumo
