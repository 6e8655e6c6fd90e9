#pragma once
// Symbols — the window's named symbols drawn from the desktop's icon theme.
//
// The views name symbols by meaning ("plus", "trash", "play.fill" …); symbolFile() maps each name
// to a symbolic icon of the Adwaita theme (Debian's adwaita-icon-theme) with the same meaning, and
// SymbolProvider paints it in one colour for QML: "image://symbol/RRGGBB/NAME" (or AARRGGBB).
// An unknown name or a missing icon gives an empty picture.
//
// Thread-safety: requestImage() may run on QML's image reader threads; it reads files only.

#include <QQuickImageProvider>
#include <QString>

namespace lumo {

// The theme icon file for a symbol name, or "" when there is none.
QString symbolFile(const QString& name);

class SymbolProvider : public QQuickImageProvider {
  public:
    SymbolProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace lumo
