#include "app/panels.h"

#include <QDir>
#include <QEventLoop>
#include <QQmlComponent>
#include <QStandardPaths>
#include <QUrl>
#include <memory>

namespace lumo::shell {

std::optional<QStringList> DialogPanels::open() { return run(QStringLiteral("open"), {}); }

std::optional<QString> DialogPanels::save(const QString& suggestedName) {
    const auto chosen = run(QStringLiteral("save"), suggestedName);
    if (!chosen || chosen->isEmpty())
        return std::nullopt;
    return chosen->first();
}

std::optional<QStringList> DialogPanels::run(const QString& mode, const QString& suggestedName) {
    if (!engine_ || showing_)
        return std::nullopt;
    QString folder = QStandardPaths::writableLocation(mode == "save" ? QStandardPaths::MoviesLocation
                                                                    : QStandardPaths::HomeLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();

    QQmlComponent component(engine_, QUrl(QStringLiteral("qrc:/Lumo/App/FilePanel.qml")));
    QVariantMap properties{
        {"mode", mode},
        {"folder", QUrl::fromLocalFile(folder)},
        {"suggestedName", suggestedName},
    };
    if (window_)
        properties.insert("parentWindow", QVariant::fromValue<QObject*>(window_.data()));
    std::unique_ptr<QObject> panel(component.createWithInitialProperties(properties));
    if (!panel) {
        qWarning("%s", qPrintable(component.errorString()));
        return std::nullopt;
    }

    showing_ = true;
    QEventLoop loop;
    QObject::connect(panel.get(), SIGNAL(accepted()), &loop, SLOT(quit()));
    QObject::connect(panel.get(), SIGNAL(rejected()), &loop, SLOT(quit()));
    QMetaObject::invokeMethod(panel.get(), "open");
    loop.exec();
    showing_ = false;

    // FilePanel.qml records the answer in `chosen` and `chosenFiles`.
    const bool accepted = panel->property("chosen").toBool();
    if (!accepted)
        return std::nullopt;
    QStringList paths;
    for (const QVariant& url : panel->property("chosenFiles").toList()) {
        const QUrl location = url.toUrl();
        if (location.isLocalFile())
            paths << location.toLocalFile();
    }
    if (paths.isEmpty())
        return std::nullopt;
    return paths;
}

}  // namespace lumo::shell
