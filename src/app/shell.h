#pragma once
// The application shell's pieces that are plain functions, so they can be tested without a
// window: the initial window size, the font registration, which handed-over arguments are files,
// and the removal of the run's working directory.
//
// Thread-safety: main thread only (fonts touch the application's font database).

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

namespace lumo::shell {

// The window's initial content size: the screen's available size less (56, 44), capped at
// 1190 × 765 per side; 1224 × 756 capped the same way (1190 × 756) when there is no screen.
QSize initialSize(std::optional<QSize> available);

// The minimum window size.
inline constexpr QSize minimumSize{920, 590};

// The folders searched for the app's own fonts, in order: $LUMO_FONT_DIR, then next to the
// executable (share/orvik-lumo/fonts of an install, or of the build tree for build/bin). No path of
// the build machine is compiled in: other programs of the build tree set LUMO_FONT_DIR.
QStringList fontFolders();

// Registers the two fonts of the brand in order, "Chivo-Black" and then "NotoSansSC", each from
// the first place it is found; one that is missing or refused is skipped. Returns the names
// that were registered.
QStringList registerFonts();

// The local files among arguments handed to the app (command line or a second launch), in
// order: plain paths (made absolute against `workingFolder`) and file: URLs; web links and other
// locations are dropped.
QStringList localFiles(const QStringList& arguments, const QString& workingFolder);

// Removes the run's working directory with everything in it; failures are ignored.
void removeCache(const QString& cache);

// Before the application object exists: unless the user chose a platform theme
// (QT_QPA_PLATFORMTHEME), Qt's desktop-portal theme, so the file panels are the desktop's own
// chooser where org.freedesktop.portal.FileChooser answers; the theme falls back to the desktop's
// own theme and then to Qt's widget dialog where none does. Returns the theme in use ("" for
// Qt's default).
QString choosePlatformTheme();

// Dates and sizes in Qt's own views (the fallback file panels) in the Chinese form: Qt reads the
// system locale once, as the application object is made — its date formats from LC_TIME, its
// language (which names the units of a size: "0 字节", not "0 bytes") from LC_MESSAGES, else LANG.
// `ChineseFormats` set before it and `restore()` after it puts the environment and the C
// library's locale back as they were (the C library never sees a locale that may not be
// installed). Nothing when LC_ALL is set.
class ChineseFormats {
  public:
    ChineseFormats();
    void restore();

  private:
    bool set_ = false;
    QByteArray previousTime_;
    QByteArray previousMessages_;
};

// Qt's own texts (file panels, their questions, the edit menu of text fields) in Simplified
// Chinese: loads qtbase's and qtdeclarative's zh_CN translations from Qt's translations folder
// and makes Chinese the default locale (dates and sizes in the panels). Returns the catalogues
// loaded.
QStringList installChineseTexts();

// Qt's widgets (the fallback file panels and their questions) in the window's dark look.
void useDarkWidgets();

}  // namespace lumo::shell
