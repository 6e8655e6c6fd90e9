#include "views/views.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>

#include "studio/studio.h"
#include "views/pictures.h"
#include "views/symbols.h"

namespace lumo {

void installViews(QQmlEngine& engine, Studio& studio) {
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.addImageProvider(QStringLiteral("symbol"), new SymbolProvider);
    engine.addImageProvider(QStringLiteral("lumo"), new PictureProvider(studio.pictures()));
    engine.rootContext()->setContextProperty(QStringLiteral("studio"), &studio);
    // The main window declares the Studio as its typed, required `studio`.
    if (auto* application = qobject_cast<QQmlApplicationEngine*>(&engine))
        application->setInitialProperties({{QStringLiteral("studio"), QVariant::fromValue(&studio)}});
}

}  // namespace lumo
