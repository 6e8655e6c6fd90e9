#pragma once
// The two steps of an export that touch files: the refusal of destinations that would destroy
// what the export needs, and the copy itself.
//
// Thread-safety: no shared state; both block on the file system.

#include <QString>
#include <QStringList>

namespace lumo {

// The sentence for a destination that is one of the imported sources.
inline constexpr const char* kKeepSources = "请不要覆盖原素材";
// The sentence for a destination that is the version's own movie in the working directory.
inline constexpr const char* kKeepMovie = "不能把影片导出到它自己的缓存文件上，请换一个位置。";

// Throws Failure(kKeepSources) when `destination` is one of `files` — the same standardized path
// ("." and ".." resolved), or the same file by another path (a symbolic or hard link: the same
// device and inode) — and Failure(kKeepMovie) when it is `movie` in the same senses.
void checkExportDestination(const QString& destination, const QStringList& files,
                            const QString& movie);

// Copies `from` to `destination` byte for byte: streamed into a hidden temporary file in the
// destination's folder, flushed to disk, then renamed over the destination. Any failure removes
// the temporary file, leaves the destination as it was and throws LibraryError with the system's
// own description (and what could not be done: reading the movie or writing the destination).
void copyMovie(const QString& from, const QString& destination);

}  // namespace lumo
