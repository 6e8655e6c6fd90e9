#include "app/panels.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeView>
#include <string_view>
#include <vector>

#include "music/track.h"
#include "records/limits.h"

namespace lumo::shell {
namespace {

// The extensions the library takes, without their dots.
QStringList defaultExtensions() {
    QStringList extensions;
    for (const auto& list : {std::vector<std::string_view>(limits::kVideoExtensions.begin(),
                                                           limits::kVideoExtensions.end()),
                             std::vector<std::string_view>(limits::kPhotoExtensions.begin(),
                                                           limits::kPhotoExtensions.end())})
        for (const std::string_view extension : list)
            extensions << QString::fromUtf8(extension.data(), qsizetype(extension.size())).mid(1);
    return extensions;
}

// "*.mp4 *.MP4" for each extension: the native choosers match patterns case by case.
QString patterns(const QStringList& extensions) {
    QStringList globs;
    for (const QString& extension : extensions)
        globs << "*." + extension.toLower() << "*." + extension.toUpper();
    return globs.join(' ');
}

QString firstExisting(std::initializer_list<QStandardPaths::StandardLocation> locations) {
    for (const auto location : locations) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty() && QDir(folder).exists())
            return folder;
    }
    return QDir::homePath();
}

}  // namespace

QStringList openFilters(const QStringList& extensions) {
    struct Kind {
        const char* label;
        QStringList extensions;
    };
    const Kind kinds[] = {
        {"MPEG-4 影片", {"mp4", "m4v"}}, {"QuickTime 影片", {"mov", "qt"}},
        {"JPEG 图像", {"jpg", "jpeg"}},  {"PNG 图像", {"png"}},
        {"HEIC/HEIF 图像", {"heic", "heif"}},
    };
    QStringList accepted;
    for (const QString& extension : extensions)
        accepted << extension.toLower();
    QStringList filters{"视频和照片 (" + patterns(accepted) + ")"};
    for (const Kind& kind : kinds) {
        QStringList offered;
        for (const QString& extension : kind.extensions)
            if (accepted.contains(extension))
                offered << extension;
        if (!offered.isEmpty())
            filters << QString::fromUtf8(kind.label) + " (" + patterns(offered) + ")";
    }
    return filters;
}

qsizetype selectedNameLength(const QString& name) {
    const qsizetype dot = name.lastIndexOf('.');
    return dot > 0 ? dot : name.size();
}

DialogPanels::DialogPanels() : extensions_(defaultExtensions()) {}

DialogPanels::~DialogPanels() {
    // A panel still showing is closed; its caller hears "cancelled", as promised.
    if (auto pending = std::move(pending_))
        pending({});
    delete dialog_.data();
}

void DialogPanels::open(std::function<void(QStringList)> chosen) {
    if (openFolder_.isEmpty())
        openFolder_ = firstExisting({QStandardPaths::MoviesLocation, QStandardPaths::PicturesLocation,
                                     QStandardPaths::HomeLocation});
    auto* dialog = new QFileDialog(nullptr, QStringLiteral("导入素材"), openFolder_);
    dialog->setObjectName(QStringLiteral("openPanel"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilters(openFilters(extensions_));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("导入"));
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    const bool shown = show(dialog, [this, chosen = std::move(chosen)](const QStringList& files) {
        if (!files.isEmpty())
            openFolder_ = QFileInfo(files.first()).absolutePath();
        chosen(files);
    });
    if (shown)
        shapeWidgetDialog(dialog, {});
}

void DialogPanels::openMusic(std::function<void(std::optional<QString>)> chosen) {
    if (musicFolder_.isEmpty())
        musicFolder_ = firstExisting({QStandardPaths::MusicLocation, QStandardPaths::HomeLocation});
    QStringList extensions;
    for (const std::string_view extension : music::kMusicExtensions)
        extensions << QString::fromUtf8(extension.data(), qsizetype(extension.size())).mid(1);
    auto* dialog = new QFileDialog(nullptr, QStringLiteral("选择音乐"), musicFolder_);
    dialog->setObjectName(QStringLiteral("musicPanel"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilters({"音乐 (" + patterns(extensions) + ")"});
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("选择"));
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    const bool shown = show(dialog, [this, chosen = std::move(chosen)](const QStringList& files) {
        if (files.isEmpty()) {
            chosen(std::nullopt);
            return;
        }
        musicFolder_ = QFileInfo(files.first()).absolutePath();
        chosen(files.first());
    });
    if (shown)
        shapeWidgetDialog(dialog, {});
}

void DialogPanels::save(const QString& suggestedName,
                        std::function<void(std::optional<QString>)> chosen) {
    auto* dialog = new QFileDialog(nullptr, QStringLiteral("导出 MP4"), saveFolder());
    dialog->setObjectName(QStringLiteral("savePanel"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The window asks its own question about an existing file, after its own checks (a source
    // is refused before anyone is asked whether to replace it).
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setNameFilters({QStringLiteral("MPEG-4 影片 (*.mp4)")});
    dialog->setDefaultSuffix(QStringLiteral("mp4"));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("保存"));
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    dialog->selectFile(suggestedName);
    const bool shown = show(dialog, [this, chosen = std::move(chosen)](const QStringList& files) {
        if (files.isEmpty()) {
            chosen(std::nullopt);
            return;
        }
        const QString path = QDir::cleanPath(QFileInfo(files.first()).absoluteFilePath());
        saveFolder_ = QFileInfo(path).absolutePath();
        chosen(path);
    });
    if (shown)
        shapeWidgetDialog(dialog, suggestedName);
}

QString DialogPanels::saveFolder() {
    if (saveFolder_.isEmpty())
        saveFolder_ = firstExisting({QStandardPaths::MoviesLocation, QStandardPaths::HomeLocation});
    return saveFolder_;
}

bool DialogPanels::show(QFileDialog* dialog, std::function<void(const QStringList&)> done) {
    if (dialog_) {
        // One at a time: the panel on show comes forward, the new request is answered at once.
        delete dialog;
        dialog_->raise();
        dialog_->activateWindow();
        QTimer::singleShot(0, [done = std::move(done)] { done({}); });
        return false;
    }
    dialog_ = dialog;
    pending_ = std::move(done);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setWindowModality(window_ ? Qt::WindowModal : Qt::ApplicationModal);
    // Our window is a Qt Quick one, not a widget: the panel belongs to it through its native
    // window's transient parent, which native choosers (portal, GTK) are handed too.
    dialog->winId();
    if (window_ && dialog->windowHandle())
        dialog->windowHandle()->setTransientParent(window_);
    QObject::connect(dialog, &QDialog::finished, dialog, [this, dialog](int result) {
        const QStringList files =
            result == QDialog::Accepted ? dialog->selectedFiles() : QStringList{};
        dialog->deleteLater();
        if (dialog_ == dialog)
            dialog_ = nullptr;  // free for the next panel at once
        // The keys go back to our window (a bare X server has no window manager to hand them
        // back, and Space, Tab and the shortcuts would reach nothing).
        if (window_)
            window_->requestActivate();
        auto done = std::move(pending_);
        pending_ = nullptr;
        if (done)
            done(files);
    });
    dialog->open();
    return true;
}

void DialogPanels::shapeWidgetDialog(QFileDialog* dialog, const QString& suggestedName) {
    // Qt's own dialog has its widgets; a desktop's native chooser leaves them unmade.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name)
        return;
    if (window_) {
        const QRect area = window_->geometry();
        const QSize size(std::min(860, std::max(area.width() - 80, 520)),
                         std::min(540, std::max(area.height() - 80, 380)));
        dialog->resize(size);
        dialog->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    // The widget dialog remembers nothing across runs: a fresh sidebar of the usual places.
    QList<QUrl> places{QUrl::fromLocalFile(QDir::homePath())};
    for (const auto location : {QStandardPaths::DesktopLocation, QStandardPaths::MoviesLocation,
                                QStandardPaths::PicturesLocation, QStandardPaths::DownloadLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty() && QDir(folder).exists() && folder != QDir::homePath())
            places << QUrl::fromLocalFile(folder);
    }
    places << QUrl::fromLocalFile(QDir::rootPath());
    dialog->setSidebarUrls(places);
    // Room for the names, sizes and dates; a sidebar wide enough for its places.
    if (auto* splitter = dialog->findChild<QSplitter*>(QStringLiteral("splitter")))
        splitter->setSizes({170, dialog->width() - 170});
    if (auto* files = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = files->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    // The name field has the keys from the start; in the save panel the suggested name is
    // selected without its extension, so typing replaces the name and keeps ".mp4".
    QPointer<QLineEdit> field(name);
    QPointer<QFileDialog> panel(dialog);
    const qsizetype length = selectedNameLength(suggestedName);
    const auto focusName = [field, panel, suggestedName, length] {
        if (!field || !panel)
            return;
        panel->activateWindow();
        field->setFocus(Qt::OtherFocusReason);
        if (!suggestedName.isEmpty() && field->text() == suggestedName)
            field->setSelection(0, static_cast<int>(length));
    };
    focusName();
    QTimer::singleShot(0, dialog, focusName);
}

}  // namespace lumo::shell
