#pragma once
// The open and save panels as the Studio asks them: modal, answered before the call returns.
// The application supplies real dialogs; tests script the answers.
//
// Thread-safety: called on the main thread only; a call may run a nested event loop while the
// dialog is shown.

#include <QString>
#include <QStringList>
#include <optional>

namespace lumo {

class Panels {
  public:
    virtual ~Panels() = default;

    // The open panel: MPEG-4 and QuickTime movies, JPEG, PNG and HEIC images; several files may
    // be chosen, directories may not. Returns the chosen files' paths in the panel's order, or
    // nothing when the user cancels.
    virtual std::optional<QStringList> open() = 0;

    // The save panel: MPEG-4 movies only, the name field holding `suggestedName` (for example
    // "未命名影片 - V1.mp4"). Returns the chosen path, or nothing when the user cancels.
    virtual std::optional<QString> save(const QString& suggestedName) = 0;
};

}  // namespace lumo
