// Qt Quick Test of the assistant's sheet over a real Studio, against the local HTTPS test
// service, offscreen. Each QML test file gets its own engine and Studio; the service, the media
// and the private session store (session_env.sh) are shared by the whole run.
//
// Context properties: `studio` (the Studio, through the views' own hook-up), `service` (see
// probe.h) and `media` ({video, photo}: a 10 s clip with sound and a photo).

#include <QQmlContext>
#include <QQmlEngine>
#include <QVariantMap>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include <memory>
#include <vector>

#include "probe.h"
#include "studio/studio.h"
#include "support/fixtures.h"
#include "views/views.h"

Q_IMPORT_QML_PLUGIN(Lumo_ViewsPlugin)

class Setup : public QObject {
    Q_OBJECT

  public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        if (!probe_) {
            probe_ = new ServiceProbe(this);
            lumo::testing::VideoOptions clip;
            clip.width = 640;
            clip.height = 360;
            clip.seconds = 10;
            clip.sound = lumo::testing::Sound::Stereo48k;
            clip.keyframeInterval = 30;
            media_[QStringLiteral("video")] =
                QString::fromStdString(lumo::testing::makeVideo(folder_.path(), "clip.mp4", clip));
            media_[QStringLiteral("photo")] = QString::fromStdString(
                lumo::testing::makePhoto(folder_.path(), "photo.jpg", {.width = 640, .height = 480}));
        }
        lumo::StudioSettings settings;
        settings.render.preset = "ultrafast";  // the same movie, sooner
        studios_.push_back(std::make_unique<lumo::Studio>(nullptr, settings));
        lumo::installViews(*engine, *studios_.back());
        engine->rootContext()->setContextProperty(QStringLiteral("service"), probe_);
        engine->rootContext()->setContextProperty(QStringLiteral("media"), media_);
    }

    void cleanupTestCase() {
        for (auto& studio : studios_) studio->jobs()->cancel();
    }

  private:
    lumo::testing::TempDir folder_;
    ServiceProbe* probe_ = nullptr;
    QVariantMap media_;
    std::vector<std::unique_ptr<lumo::Studio>> studios_;
};

QUICK_TEST_MAIN_WITH_SETUP(zephra_panel, Setup)

#include "panel_test.moc"
