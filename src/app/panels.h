#pragma once
// DialogPanels — the real open and save panels for the Studio, as QFileDialog windows.
//
// Which chooser the user meets is the platform theme's choice (main.cpp picks Qt's desktop-portal
// theme unless the user chose one): where org.freedesktop.portal.FileChooser answers, the
// desktop's own chooser (GNOME's, KDE's); else the desktop theme's native dialog (GTK on GNOME);
// else Qt's widget-based dialog, in Chinese, made a real dialog window centred on ours. Only that
// last one is shaped here (focus, selection, labels); the others follow their desktop.
//
// No nested event loop: each call shows the panel and returns; the answer reaches the callback
// later, on the main thread, exactly once (also when the panels are destroyed while one shows).
// One panel at a time: a call while one shows raises it and answers the new call "cancelled".
// The save panel itself asks before replacing an existing file.
//
// Thread-safety: main thread only.

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWindow>
#include <functional>
#include <optional>

#include "studio/panels.h"

namespace lumo::shell {

// What the open panel offers: one filter of everything the library takes, then one per kind.
// `extensions` are lower-case without the dot ("mp4", "mov", "jpg" …).
QStringList openFilters(const QStringList& extensions);

// The part of a suggested file name the save panel selects: the name without its extension
// ("春游 - V1.mp4" → 7 characters, "春游 - V1"); the whole name when it has none.
qsizetype selectedNameLength(const QString& name);

// The edit-list save panel's filters, and the name `path` has once the filter `filter` is chosen:
// its own extension of ours ("otio", "mlt", "edl", any case) replaced by the filter's, or the
// filter's added.
QStringList editListFilters();
QString withEditListExtension(const QString& path, const QString& filter);

class DialogPanels final : public Panels {
  public:
    DialogPanels();
    ~DialogPanels() override;

    // The window the panels belong to: they are centred on it and keep it from input while
    // they show (set once it exists).
    void setWindow(QWindow* window) { window_ = window; }

    // The asynchronous panels (see above).
    void open(std::function<void(QStringList)> chosen) override;
    void save(const QString& suggestedName,
              std::function<void(std::optional<QString>)> chosen) override;
    // The save panel for an edit list (editlist_panel.cpp): OpenTimelineIO, MLT and CMX 3600
    // EDL by filter. A format chosen from the filters gives the name its extension (the typed
    // name follows at once where the dialog is Qt's own); otherwise the name's extension says.
    void saveEditList(const QString& suggestedName,
                      std::function<void(std::optional<QString>)> chosen) override;
    // The open panel for one music file, by the music's extensions (music/track.h).
    void openMusic(std::function<void(std::optional<QString>)> chosen) override;

    // The panel on show, if any (the tests look at it).
    QFileDialog* showing() const { return dialog_; }

  private:
    // Shows the panel and hands `done` its result later (empty when cancelled); false when
    // another panel already shows (then `dialog` is gone and `done` hears "cancelled").
    bool show(QFileDialog* dialog, std::function<void(const QStringList&)> done);
    // Shapes Qt's own widget dialog once it shows (no-op for a desktop's native one).
    void shapeWidgetDialog(QFileDialog* dialog, const QString& suggestedName);

    // The save panel's folder, the first time (the Movies folder, else home).
    QString saveFolder();

    QPointer<QWindow> window_;
    QPointer<QFileDialog> dialog_;
    std::function<void(const QStringList&)> pending_;
    QStringList extensions_;
    QString openFolder_;
    QString musicFolder_;
    QString saveFolder_;
};

}  // namespace lumo::shell
