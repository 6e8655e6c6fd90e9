#pragma once
// DialogPanels — the real open and save panels for the Studio: Qt Quick Dialogs' FileDialog
// (FilePanel.qml) shown over the main window; the answer goes to the Studio's callback when the
// dialog closes (no nested event loop).
//
// Thread-safety: main thread only.

#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QVariant>

#include "studio/panels.h"

namespace lumo::shell {

class DialogPanels final : public Panels {
  public:
    DialogPanels() = default;
    // The engine the panels are made in (set once it exists; without one they show nothing).
    void setEngine(QQmlEngine* engine) { engine_ = engine; }
    // The window the panels belong to (set once it exists).
    void setWindow(QQuickWindow* window) { window_ = window; }

    void open(std::function<void(QStringList)> chosen) override;
    void save(const QString& suggestedName,
              std::function<void(std::optional<QString>)> chosen) override;

  private:
    // Shows the panel in `mode` ("open" or "save"); `done` gets its chosen files (empty on
    // cancel) once it closes.
    void run(const QString& mode, const QString& suggestedName,
             std::function<void(QStringList)> done);

    QPointer<QQmlEngine> engine_;
    QPointer<QQuickWindow> window_;
    bool showing_ = false;
};

}  // namespace lumo::shell
