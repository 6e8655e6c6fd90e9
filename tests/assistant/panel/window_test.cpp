// One flow through the real main window under Xvfb: the window of the app (Main.qml over a real
// Studio with its real player) against the local HTTPS test service, with a private keyring.
// The user adds a clip and a photo, opens the assistant from the header, signs in, sends a
// brief and gets the new version shown; then selects a shot, revises it by brief and finally
// signs out. Mouse clicks and typing go to the window as input events.
//
// With LUMO_SCREENS_DIR set, the sheet is also saved there as PNGs on the way: signed out and
// signed in, without a version and with one on show, and with a failure note (scripts/screens
// uses that).

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <functional>
#include <memory>

#include "app/shell.h"
#include "probe.h"
#include "studio/studio.h"
#include "support/fixtures.h"
#include "views/views.h"

Q_IMPORT_QML_PLUGIN(Lumo_ViewsPlugin)

namespace {

constexpr int kJobMs = 300000;  // one make on two busy cores: index, plan, render, thumbnails

QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name && root->isVisible()) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
}

// Types `text` into the window's focused item as a user would: Latin-1 characters as key presses,
// anything else committed by the input method (as a Chinese input method does).
void typeText(QQuickWindow* window, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(window, c.toLatin1());
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QCoreApplication::sendEvent(window->focusObject(), &commit);
        }
    }
}

}  // namespace

class WindowFlow : public QObject {
    Q_OBJECT

  private:
    QQuickWindow* window = nullptr;
    std::unique_ptr<lumo::Studio> studio;
    std::unique_ptr<QQmlApplicationEngine> engine;
    ServiceProbe* service = nullptr;
    lumo::testing::TempDir folder;
    QString screens = qEnvironmentVariable("LUMO_SCREENS_DIR");

    QQuickItem* item(const QString& name) {
        QQuickItem* found = findItem(window->contentItem(), name);
        if (!found) qWarning() << "no visible item" << name;
        return found;
    }
    QObject* editor() { return window->property("editor").value<QObject*>(); }
    QObject* panel() {
        QObject* sheet = editor()->property("sheet").value<QObject*>();
        return sheet ? sheet->property("view").value<QObject*>() : nullptr;
    }
    QObject* account() {
        QObject* view = panel();
        return view ? view->property("account").value<QObject*>() : nullptr;
    }

    void click(QQuickItem* target) {
        QVERIFY(target);
        QTRY_VERIFY(target->isEnabled());
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    void typeInto(const QString& name, const QString& text) {
        QQuickItem* field = item(name);
        QVERIFY(field);
        click(field);
        QTRY_VERIFY(field->hasActiveFocus());
        typeText(window, text);
    }
    void save(const QString& name) {
        if (screens.isEmpty()) return;
        // Let the sheet's layout and the last frame settle before the grab.
        QTest::qWait(400);
        QDir().mkpath(screens);
        QVERIFY(window->grabWindow().save(screens + "/" + name + ".png"));
    }
    void openSheet() {
        QQuickItem* button = item("zephraButton");
        QVERIFY(button);
        click(button);
        QTRY_VERIFY(editor()->property("directing").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(account() && account()->property("known").toBool(), 30000);
    }
    void waitForJob() {
        QTRY_VERIFY_WITH_TIMEOUT(!studio->jobs()->busy().isEmpty() || !studio->error().isEmpty(),
                                 30000);
        if (!studio->jobs()->busy().isEmpty()) {
            // Like the rest of the main column, the button waits for the job.
            QQuickItem* button = findItem(window->contentItem(), "zephraButton");
            QVERIFY(button && !button->isEnabled());
        }
        QTRY_VERIFY_WITH_TIMEOUT(studio->jobs()->busy().isEmpty(), kJobMs);
        QCOMPARE(studio->error(), QString());
    }

  private slots:
    void initTestCase() {
        service = new ServiceProbe(this);
        service->answerPlans();

        lumo::testing::VideoOptions clip;
        clip.width = 640;
        clip.height = 360;
        clip.seconds = 10;
        clip.sound = lumo::testing::Sound::Stereo48k;
        clip.keyframeInterval = 30;
        const QString video =
            QString::fromStdString(lumo::testing::makeVideo(folder.path(), "水边.mp4", clip));
        const QString photo = QString::fromStdString(
            lumo::testing::makePhoto(folder.path(), "photo.jpg", {.width = 640, .height = 480}));

        // As the app starts: its fonts, the window's face and style, one Studio, Main.qml.
        lumo::shell::registerFonts();
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPointSizeF(QGuiApplication::font().pointSizeF());
        QGuiApplication::setFont(font);
        lumo::StudioSettings settings;
        settings.render.preset = "ultrafast";  // the same movie, sooner
        studio = std::make_unique<lumo::Studio>(nullptr, settings);
        engine = std::make_unique<QQmlApplicationEngine>();
        lumo::installViews(*engine, *studio);
        engine->load(QUrl(QStringLiteral("qrc:/Lumo/App/Main.qml")));
        QVERIFY(!engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().constFirst());
        QVERIFY(window);
        window->resize(1190, 756);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->requestActivate();
        QTRY_VERIFY_WITH_TIMEOUT(window->isActive(), 20000);

        studio->add({video, photo});
        QTRY_VERIFY_WITH_TIMEOUT(studio->jobs()->busy().isEmpty() && studio->files().size() == 2,
                                 120000);
        QCOMPARE(studio->error(), QString());
    }

    void cleanupTestCase() {
        if (studio) studio->jobs()->cancel();
        engine.reset();
        if (studio) QDir(studio->cache()).removeRecursively();
        studio.reset();
        if (service) service->forget();
    }

    // Runs first (slots run in declaration order).
    void signInAndCutByBrief() {
        QQuickItem* button = item("zephraButton");
        QVERIFY(button);
        QCOMPARE(button->property("help").toString(), QStringLiteral("用 Zephra 剪辑"));
        openSheet();
        QVERIFY(!account()->property("signedIn").toBool());
        QVERIFY(item("accountForm"));
        save("zephra-signed-out");

        // A wrong password first: the service's sentence shows above the buttons.
        service->answer("login", 401, QStringLiteral(R"({"error":"LOGIN_FAILED"})"));
        typeInto("emailField", QStringLiteral(" user@example.com"));
        typeInto("passwordField", QStringLiteral("wrong"));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(account()->property("note").toString(),
                                  QStringLiteral("登录失败，请检查邮箱和密码。"), 60000);
        QVERIFY(item("formNote"));
        QCOMPARE(item("passwordField")->property("text").toString(), QString());
        save("zephra-signed-out-note");

        service->reset();
        service->answerPlans();
        service->clear();
        typeInto("passwordField", QStringLiteral("secret"));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(account()->property("signedIn").toBool(), 60000);
        QCOMPARE(service->count("login"), 1);
        QCOMPARE(service->requests("login")[0].toMap()["body"].toMap()["email"].toString(),
                 QStringLiteral("user@example.com"));
        QCOMPARE(service->storedToken(), service->validToken());
        QTRY_VERIFY(item("briefEditor") && item("briefEditor")->hasActiveFocus());
        save("zephra-signed-in");

        typeText(window, QStringLiteral("用水流的特写开场，最后拉回全景"));
        QCOMPARE(item("counter")->property("text").toString(), QStringLiteral("15/600"));
        click(item("send"));
        QTRY_VERIFY(!editor()->property("directing").toBool());
        waitForJob();

        QCOMPARE(studio->versions().size(), 1);
        QCOMPARE(studio->active(), 0);
        QCOMPARE(editor()->property("mode").toString(), QStringLiteral("version"));
        QVERIFY(item("row_2"));  // the new version's three shots are listed
        const QVariantMap body = service->requests("direct")[0].toMap()["body"].toMap();
        QCOMPARE(body["brief"].toString(), QStringLiteral("用水流的特写开场，最后拉回全景"));
        QVERIFY(!body.contains("target"));
    }

    void reviseOneShotByBrief() {
        QVERIFY(studio->versions().size() == 1);
        service->clear();
        click(item("row_1"));
        QTRY_COMPARE(studio->selected(), 1);
        QCOMPARE(item("zephraButton")->property("help").toString(),
                 QStringLiteral("只修改选中的镜头"));

        // The button pauses the player before the sheet opens.
        studio->transport()->toggle();
        QTRY_VERIFY_WITH_TIMEOUT(studio->transport()->playing(), 20000);
        openSheet();
        QTRY_VERIFY_WITH_TIMEOUT(!studio->transport()->playing(), 20000);
        QVERIFY(account()->property("signedIn").toBool());
        QCOMPARE(item("composerTitle")->property("text").toString(), QStringLiteral("只改镜头 2"));
        QTRY_VERIFY(item("briefEditor")->hasActiveFocus());
        save("zephra-signed-in-version");
        typeText(window, QStringLiteral("换成水流更急的一段"));
        click(item("send"));
        QTRY_VERIFY(!editor()->property("directing").toBool());
        waitForJob();

        QCOMPARE(studio->versions().size(), 2);
        QCOMPARE(studio->active(), 1);
        QCOMPARE(studio->selected(), 1);
        const QVariantMap body = service->requests("direct")[0].toMap()["body"].toMap();
        QCOMPARE(body["target"].toInt(), 1);
        QCOMPARE(studio->current()->plan().shots[1].caption, std::string("Zephra 改过"));
        QCOMPARE(item("row_1")->property("visible").toBool(), true);
    }

    void signOutWithAVersionOnShow() {
        openSheet();
        click(item("logout"));
        QTRY_VERIFY_WITH_TIMEOUT(!account()->property("signedIn").toBool(), 60000);
        QCOMPARE(service->storedToken(), QString());
        QVERIFY(item("accountForm"));
        save("zephra-signed-out-version");
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!editor()->property("directing").toBool());
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    WindowFlow flow;
    return QTest::qExec(&flow, argc, argv);
}

#include "window_test.moc"
