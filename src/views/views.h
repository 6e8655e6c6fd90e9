#pragma once
// The views' hook-up: installs the image providers ("symbol" for the window's symbols, "lumo"
// for the Studio's pictures) and the import path of the Lumo.Views module on an engine, and
// exposes the Studio to QML as the context property `studio`.
//
// Thread-safety: main thread only.

#include <QQmlEngine>

namespace lumo {

class Studio;

// Call once per engine, before loading any QML that uses Lumo.Views.
void installViews(QQmlEngine& engine, Studio& studio);

}  // namespace lumo
