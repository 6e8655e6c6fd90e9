// Qt Quick Test of the real views (Lumo.Views) over a real Studio with a scripted player and
// scripted panels, and the main window of the app (Lumo.App). Each tst_*.qml file gets its own
// engine, Studio and media folder.
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include "app/shell.h"
#include "media/ffmpeg.h"
#include "harness.h"
#include "views/views.h"

Q_IMPORT_QML_PLUGIN(Lumo_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Lumo_AppPlugin)

class Setup : public QObject {
    Q_OBJECT
  public slots:
    void applicationAvailable() {
        lumo::shell::registerFonts();
        lumo::media::quietLibraryLogging();  // no encoder statistics on standard error
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        QGuiApplication::setFont(font);
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        auto* harness = new lumo::views_test::Harness(engine);
        lumo::installViews(*engine, harness->model());
        engine->rootContext()->setContextProperty(QStringLiteral("harness"), harness);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(views, Setup)

#include "main.moc"
