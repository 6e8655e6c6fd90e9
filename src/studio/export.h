#pragma once
// The two steps of an export that touch files: the refusal of destinations that would destroy
// what the export needs, and the copy itself.
//
// Thread-safety: no shared state; both block on the file system.

#include <QString>
#include <QStringList>

#include "studio/sentences.h"

namespace lumo {

// The sentences for a destination that is one of the imported sources, the version's own movie,
// or anything else inside the working directory (sentences.h).
using sentences::kKeepMovie;
using sentences::kKeepSources;
using sentences::kKeepWorkdir;

// Throws Failure(kKeepSources) when `destination` is one of `files` — the same standardized path
// ("." and ".." resolved), or the same file by another path (a symbolic or hard link: the same
// device and inode) — Failure(kKeepMovie) when it is `movie` in the same senses, and
// Failure(kKeepWorkdir) when it lies anywhere inside the folder holding `movie` (the working
// directory), however that folder is spelled (links resolved).
void checkExportDestination(const QString& destination, const QStringList& files,
                            const QString& movie);

// Copies `from` to `destination` byte for byte: streamed into a hidden working file of ours in
// the destination's folder ("." + upper-case UUID + ".mp4", made new, 0600 and locked while it
// is written), flushed to disk, given its final mode, then renamed over the destination. The
// result keeps the permission bits of the file of ours it replaces (never set-uid, set-gid,
// sticky or writable by others); a new file, or one replacing a link or another user's file,
// gets the umask's (0666 less the umask, or what the folder's default access list grants).
// Hidden working files of ours in that folder that no process holds and that have not changed
// for a minute (left by a run that was killed) are removed first. Any failure removes the working
// file, leaves the destination as it was and throws LibraryError with the system's own
// description (and what could not be done: reading the movie or writing the destination).
void copyMovie(const QString& from, const QString& destination);

}  // namespace lumo
