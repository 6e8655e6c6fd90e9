#pragma once
// The working directory of a run: "Lumo-" + an upper-case UUID in the temporary folder, holding
// the run's movies and the render's hidden working files.
//
// Private: made new (mkdir, never an existing folder or a link), 0700 and checked to be ours; a
// default access list makes every file created inside it 0600 whatever the umask (where the file
// system has no access lists, the folder's own 0700 is what keeps them private).
//
// Held: the folder itself is locked (flock on it) by the running app for as long as it is in use;
// the kernel lets go of the lock when the process ends in any way, kill -9 included. Nothing but
// the run's own files is in the folder.
//
// Tidied: making a folder first removes the ones that runs of this user left behind — a private
// "Lumo-" folder of ours that nobody holds locked and in which nothing changed for a minute
// (younger ones may be starting up), or one open to others (made by an older build, which held
// no lock) untouched for a day. Another user's folders, links and live folders are never touched.
//
// Thread-safety: any thread; the held locks are kept in a process-wide table behind a mutex.

#include <QString>
#include <string>

namespace lumo {

// Makes and locks a new working directory in `temp` (QDir::tempPath() when empty), after removing
// the stale ones there, and returns its path. When it cannot be made the path is returned anyway
// (a render into it then fails with its own message).
QString makeWorkdir(const QString& temp = {});

// Removes the stale working directories of this user in `temp` (see above); returns how many.
int removeStaleWorkdirs(const QString& temp);

// Removes `workdir` with everything in it (links are removed, never followed) and lets go of its
// lock. Failures are ignored.
void removeWorkdir(const QString& workdir);

// A name for the file `name` (the file system's bytes) that a QString can hold: `name` itself
// when it is UTF-8; otherwise a link made for it inside `workdir` ("names/N/" + the file's own
// name with U+FFFD for each stray byte), which opens the very file and shows its name as well
// as it can be shown. The link goes with the working directory. Returns `name` decoded (lossy)
// when no link can be made.
QString aliasFor(const QString& workdir, const std::string& name);

}  // namespace lumo
