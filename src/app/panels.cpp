#include "app/panels.h"

#include <QDir>
#include <QCoreApplication>
#include <QTimer>
#include <QQmlComponent>
#include <QStandardPaths>
#include <QUrl>
#include <memory>

namespace lumo::shell {

void DialogPanels::open(std::function<void(QStringList)> chosen) {
    run(QStringLiteral("open"), {}, std::move(chosen));
}

void DialogPanels::save(const QString& suggestedName,
                        std::function<void(std::optional<QString>)> chosen) {
    run(QStringLiteral("save"), suggestedName, [chosen = std::move(chosen)](QStringList paths) {
        chosen(paths.isEmpty() ? std::nullopt : std::optional<QString>(paths.first()));
    });
}

void DialogPanels::run(const QString& mode, const QString& suggestedName,
                       std::function<void(QStringList)> done) {
    // The answer always comes later, on the main thread, as the Panels interface promises.
    const auto answer = [](std::function<void(QStringList)> call, QStringList paths) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [call = std::move(call), paths = std::move(paths)] { call(paths); },
            Qt::QueuedConnection);
    };
    if (!engine_ || showing_) {
        answer(std::move(done), {});
        return;
    }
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
    QObject* panel = component.createWithInitialProperties(properties);
    if (!panel) {
        qWarning("%s", qPrintable(component.errorString()));
        answer(std::move(done), {});
        return;
    }

    showing_ = true;
    // The dialog's accepted() and rejected() are QML signals: they start a zero-time timer whose
    // timeout, a functor connection, reads the answer once.
    auto* closed = new QTimer(panel);
    closed->setSingleShot(true);
    closed->setInterval(0);
    QObject::connect(panel, SIGNAL(accepted()), closed, SLOT(start()));
    QObject::connect(panel, SIGNAL(rejected()), closed, SLOT(start()));
    QObject::connect(closed, &QTimer::timeout, panel, [this, panel, done = std::move(done)] {
        showing_ = false;
        // FilePanel.qml records the answer in `chosen` and `chosenFiles`.
        QStringList paths;
        if (panel->property("chosen").toBool()) {
            for (const QVariant& url : panel->property("chosenFiles").toList()) {
                const QUrl location = url.toUrl();
                if (location.isLocalFile())
                    paths << location.toLocalFile();
            }
        }
        panel->deleteLater();
        done(paths);
    });
    QMetaObject::invokeMethod(panel, "open");
}

}  // namespace lumo::shell
