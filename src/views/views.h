#pragma once
// The views' hook-up: installs the image providers ("symbol" for the window's symbols, "lumo"
// for the Studio's pictures) and the import path of the Lumo.Views module on an engine, and
// exposes the Studio to QML as the context property `studio`. On a QQmlApplicationEngine it also
// hands the Studio to every window it loads as the initial property `studio` (Main.qml's typed,
// required property): load only such windows with it.
//
// Thread-safety: main thread only.

#include <QQmlEngine>

namespace lumo {

class Studio;

// Call once per engine, before loading any QML that uses Lumo.Views.
void installViews(QQmlEngine& engine, Studio& studio);

}  // namespace lumo
