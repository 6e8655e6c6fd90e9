// The open and save panels as a user meets them where no desktop chooser answers (Qt's own
// widget dialog, offscreen): in Chinese, the suggested name selected without its extension and
// focused, typed names, relative and absolute paths and "~" honoured, Return accepting, several
// files at once, a question before replacing a file, and every answer given exactly once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <functional>
#include <memory>

#include "app/panels.h"
#include "app/shell.h"

namespace lumo::shell {
namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "lumo_panels_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qunsetenv("QT_QPA_PLATFORMTHEME");
        // An English system whatever the machine's (the panels speak Chinese anyway), and the
        // application made as the shell makes it.
        qunsetenv("LC_ALL");
        qunsetenv("LC_MESSAGES");
        qputenv("LANG", "C");
        ChineseFormats formats;
        auto* created = new QApplication(argc, argv);
        formats.restore();
        installChineseTexts();
        useDarkWidgets();
        return created;
    }();
    return *app;
}

// Runs the event loop until `done` holds (blocking between events; a timer wakes it to look).
bool waitUntil(const std::function<bool()>& done, int seconds = 60) {
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(20);
    while (!done() && clock.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

QMessageBox* question() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

void touch(const QString& path, const QByteArray& bytes = "old") {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class Panels : public ::testing::Test {
  protected:
    void SetUp() override {
        application();
        ASSERT_TRUE(home_.isValid());
        // The panels start in the user's folders: make them ours.
        qputenv("HOME", home_.path().toUtf8());
        qputenv("XDG_VIDEOS_DIR", home_.path().toUtf8());
        window_ = std::make_unique<QWindow>();
        window_->setGeometry(100, 80, 1190, 765);
        window_->show();
        panels_ = std::make_unique<DialogPanels>();
        panels_->setWindow(window_.get());
    }

    QFileDialog* waitForPanel() {
        waitUntil([&] { return panels_->showing() && panels_->showing()->isVisible(); });
        if (panels_->showing() && !panels_->showing()->isVisible())
            ADD_FAILURE() << "the panel does not show";
        return panels_->showing();
    }
    static QLineEdit* nameField(QFileDialog* panel) {
        return panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    }

    QTemporaryDir home_;
    std::unique_ptr<QWindow> window_;
    std::unique_ptr<DialogPanels> panels_;
};

TEST(PanelTexts, QtsOwnTextsAreChinese) {
    application();
    EXPECT_TRUE(installChineseTexts().contains("qtbase_zh_CN"))
        << "qtbase_zh_CN.qm is missing (package qt6-translations-l10n)";
    EXPECT_EQ(QFileDialog::tr("File &name:") == "File &name:", false) << "not translated";
}

TEST(PanelTexts, TheSuggestedNameIsSelectedWithoutItsExtension) {
    EXPECT_EQ(selectedNameLength("未命名影片 - V1.mp4"), QString("未命名影片 - V1").size());
    EXPECT_EQ(selectedNameLength("a.b - V2.mp4"), QString("a.b - V2").size());
    EXPECT_EQ(selectedNameLength("名字"), 2);
    EXPECT_EQ(selectedNameLength(".mp4"), 4);
}

TEST(PanelTexts, TheOpenPanelOffersEveryKindTheLibraryTakes) {
    const QStringList filters = openFilters({"mp4", "mov", "jpg", "jpeg", "png", "heic", "heif"});
    ASSERT_EQ(filters.size(), 6);
    EXPECT_TRUE(filters[0].startsWith("视频和照片 ("));
    for (const char* glob : {"*.mp4", "*.MOV", "*.jpeg", "*.PNG", "*.heic", "*.HEIF"})
        EXPECT_TRUE(filters[0].contains(glob)) << glob;
    EXPECT_TRUE(filters[1].startsWith("MPEG-4 影片 (*.mp4 *.MP4)"));
    EXPECT_TRUE(filters[2].startsWith("QuickTime 影片 (*.mov *.MOV)"));
    EXPECT_EQ(filters[5], "HEIC/HEIF 图像 (*.heic *.HEIC *.heif *.HEIF)");
}

TEST_F(Panels, SaveShowsTheSuggestedNameSelectedAndFocusedAndSaysSave) {
    std::optional<std::optional<QString>> answer;
    panels_->save("春游 - V1.mp4", [&](std::optional<QString> path) { answer = path; });
    QFileDialog* panel = waitForPanel();
    ASSERT_TRUE(panel);
    QLineEdit* name = nameField(panel);
    ASSERT_TRUE(name) << "not Qt's widget dialog";
    ASSERT_TRUE(waitUntil([&] { return name->hasFocus(); }));
    EXPECT_EQ(name->text(), "春游 - V1.mp4");
    EXPECT_EQ(name->selectedText(), "春游 - V1");
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(panel->windowModality() != Qt::NonModal);
    ASSERT_TRUE(panel->windowHandle());
    EXPECT_EQ(panel->windowHandle()->transientParent(), window_.get());
    // A real window of its own, centred on ours.
    EXPECT_LE(std::abs(panel->geometry().center().x() - window_->geometry().center().x()), 2);
    EXPECT_LE(std::abs(panel->geometry().center().y() - window_->geometry().center().y()), 2);
    const auto buttons = panel->findChildren<QPushButton*>();
    bool save = false;
    for (QPushButton* button : buttons)
        save = save || button->text() == "保存";
    EXPECT_TRUE(save) << "no button reads 保存";
    // Typing replaces the selected name and keeps the extension.
    QTest::keyClicks(name, "seaside");
    EXPECT_EQ(name->text(), "seaside.mp4");
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, QDir(home_.path()).filePath("seaside.mp4"));
}

TEST_F(Panels, ATypedNameOrPathIsHonoured) {
    QDir home(home_.path());
    ASSERT_TRUE(home.mkpath("sub/deeper"));
    struct Case {
        QString typed;
        QString chosen;
    } cases[] = {
        {"abc.mp4", home.filePath("abc.mp4")},
        {"abc", home.filePath("abc.mp4")},  // the panel adds the only extension it saves
        {"~/tilde.mp4", home.filePath("tilde.mp4")},
        // The panel opens where the last export went: the next relative name is taken there.
        {"sub/rel.mp4", home.filePath("sub/rel.mp4")},
        {"deeper/rel.mp4", home.filePath("sub/deeper/rel.mp4")},
        {home.filePath("full.mp4"), home.filePath("full.mp4")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        std::optional<std::optional<QString>> answer;
        int answers = 0;
        panels_->save("未命名影片 - V1.mp4", [&](std::optional<QString> path) {
            answer = path;
            ++answers;
        });
        QFileDialog* panel = waitForPanel();
        ASSERT_TRUE(panel);
        QLineEdit* name = nameField(panel);
        ASSERT_TRUE(name);
        ASSERT_TRUE(waitUntil([&] { return name->hasFocus(); }));
        name->selectAll();
        QTest::keyClicks(name, c.typed);
        QTest::keyClick(name, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.chosen);
        waitUntil([&] { return !panels_->showing(); }, 5);
        EXPECT_EQ(answers, 1);
    }
}

// The save panel asks nothing about an existing file: the name goes back to the Studio, which
// refuses a source first and asks its own question in the window.
TEST_F(Panels, AnExistingFileIsHandedBackWithoutAQuestion) {
    const QString existing = QDir(home_.path()).filePath("earlier.mp4");
    touch(existing);
    std::optional<std::optional<QString>> answer;
    panels_->save("earlier.mp4", [&](std::optional<QString> path) { answer = path; });
    QFileDialog* panel = waitForPanel();
    ASSERT_TRUE(panel);
    QLineEdit* name = nameField(panel);
    ASSERT_TRUE(name);
    bool asked = false;
    QTimer watcher;
    watcher.setInterval(20);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (QMessageBox* box = question()) {
            asked = true;
            box->button(QMessageBox::No)->click();
        }
    });
    watcher.start();
    QTimer::singleShot(0, name, [name] { QTest::keyClick(name, Qt::Key_Return); });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value() || asked; }));
    EXPECT_FALSE(asked) << "the panel asked about replacing";
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, existing);
    waitUntil([&] { return !panels_->showing(); }, 5);
}

// The file list's sizes are in Chinese too ("0 字节", not "0 bytes"), also for large files;
// folders show none.
TEST_F(Panels, TheFileListsSizesAreInChinese) {
    ASSERT_EQ(QLocale(QLocale::English).formattedDataSize(0), QStringLiteral("0 bytes"));
    EXPECT_EQ(qgetenv("LANG"), "C") << "the environment is put back";
    EXPECT_TRUE(qEnvironmentVariableIsEmpty("LC_MESSAGES"));
    QDir home(home_.path());
    touch(home.filePath("empty.mp4"), "");
    touch(home.filePath("small.mp4"), QByteArray(5, 'x'));
    ASSERT_TRUE(home.mkdir("folder"));
    panels_->open([](QStringList) {});
    QFileDialog* panel = waitForPanel();
    ASSERT_TRUE(panel);
    auto* list = panel->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_TRUE(list);
    const auto sizeOf = [&](const QString& name) -> QString {
        QAbstractItemModel* model = list->model();
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row)
            if (model->index(row, 0, root).data().toString() == name)
                return model->index(row, 1, root).data().toString();
        return QStringLiteral("(not listed)");
    };
    ASSERT_TRUE(waitUntil([&] { return sizeOf("empty.mp4") != "(not listed)"; }));
    EXPECT_EQ(sizeOf("empty.mp4"), QStringLiteral("0 字节"));
    EXPECT_EQ(sizeOf("small.mp4"), QStringLiteral("5 字节"));
    EXPECT_EQ(sizeOf("folder"), QString());
    panel->reject();
}

TEST_F(Panels, OpenTakesSeveralFilesAtOnce) {
    QDir home(home_.path());
    for (const char* file : {"a.mp4", "b.MOV", "c.jpg", "notes.txt"})
        touch(home.filePath(file));
    std::optional<QStringList> answer;
    panels_->open([&](QStringList files) { answer = files; });
    QFileDialog* panel = waitForPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);
    QLineEdit* name = nameField(panel);
    ASSERT_TRUE(name);
    ASSERT_TRUE(waitUntil([&] { return name->hasFocus(); }));
    QTest::keyClicks(name, "\"a.mp4\" \"b.MOV\" \"c.jpg\"");
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, QStringList({home.filePath("a.mp4"), home.filePath("b.MOV"),
                                    home.filePath("c.jpg")}));
}

TEST_F(Panels, CancelAnswersNothingAndASecondRequestWaitsForNone) {
    std::optional<QStringList> first, second;
    panels_->open([&](QStringList files) { first = files; });
    QFileDialog* panel = waitForPanel();
    ASSERT_TRUE(panel);
    panels_->open([&](QStringList files) { second = files; });
    ASSERT_TRUE(waitUntil([&] { return second.has_value(); }));
    EXPECT_TRUE(second->isEmpty());
    EXPECT_EQ(panels_->showing(), panel) << "the panel on show stays";
    EXPECT_FALSE(first.has_value());
    QTest::keyClick(nameField(panel), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));
    EXPECT_TRUE(first->isEmpty());
}

TEST_F(Panels, PanelsGoneWhileShowingAnswerCancelled) {
    std::optional<std::optional<QString>> answer;
    {
        DialogPanels panels;
        panels.setWindow(window_.get());
        panels.save("x.mp4", [&](std::optional<QString> path) { answer = path; });
        ASSERT_TRUE(waitUntil([&] { return panels.showing() && panels.showing()->isVisible(); }));
    }
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, std::nullopt);
}

}  // namespace
}  // namespace lumo::shell
