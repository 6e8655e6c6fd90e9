#pragma once
// DialogPanels — the real open and save panels for the Studio: Qt Quick Dialogs' FileDialog
// (FilePanel.qml) shown over the main window and waited for in a nested event loop, so that the
// Studio gets its answer before the call returns, as its Panels interface wants.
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

    std::optional<QStringList> open() override;
    std::optional<QString> save(const QString& suggestedName) override;

  private:
    // Shows the panel in `mode` ("open" or "save"); its chosen files, or nothing on cancel.
    std::optional<QStringList> run(const QString& mode, const QString& suggestedName);

    QPointer<QQmlEngine> engine_;
    QPointer<QQuickWindow> window_;
    bool showing_ = false;
};

}  // namespace lumo::shell
