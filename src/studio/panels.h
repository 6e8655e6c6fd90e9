#pragma once
// The open and save panels as the Studio asks them: asynchronous, never a nested event loop. The
// Studio asks, returns at once, and the answer comes later on the main thread through the callback
// it passed. The application supplies real dialogs; tests script the answers.
//
// Thread-safety: called on the main thread only; callbacks run on the main thread, each exactly
// once per ask, never before the ask has returned.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace lumo {

class Panels {
  public:
    virtual ~Panels() = default;

    // Shows the open panel (MPEG-4 and QuickTime movies, JPEG, PNG and HEIC/HEIF pictures, see
    // records/limits.h; directories may not be chosen); `chosen` runs later on the main thread
    // with the chosen paths in the panel's order (empty when cancelled). Several files may be
    // chosen.
    virtual void open(std::function<void(QStringList)> chosen) = 0;

    // Shows the save panel (MPEG-4 movies) with `suggestedName` (for example
    // "未命名影片 - V1.mp4"); `chosen` runs later on the main thread with the chosen absolute path,
    // or nullopt when cancelled. The panel does not ask before replacing an existing file: the
    // Studio checks the choice and asks its own question.
    virtual void save(const QString& suggestedName,
                      std::function<void(std::optional<QString>)> chosen) = 0;

    // Shows the save panel for an edit list, offering OpenTimelineIO (.otio), MLT (.mlt), a
    // Kdenlive project (.kdenlive) and CMX 3600 EDL (.edl) by filter, with `suggestedName` (for example "未命名影片 - V1.otio");
    // answers like save(). Panels without their own ask the movie's save panel.
    virtual void saveEditList(const QString& suggestedName,
                              std::function<void(std::optional<QString>)> chosen) {
        save(suggestedName, std::move(chosen));
    }

    // Shows the open panel for one music file (MP3, AAC/M4A, WAV, FLAC, Ogg Vorbis or Opus, by
    // the extensions of music/track.h); `chosen` runs later on the main thread with its path, or
    // nullopt when cancelled. Panels without their own ask open() and take its first file.
    virtual void openMusic(std::function<void(std::optional<QString>)> chosen) {
        open([chosen = std::move(chosen)](QStringList files) {
            chosen(files.isEmpty() ? std::nullopt : std::optional<QString>(files.front()));
        });
    }
};

}  // namespace lumo
