// The save panel for an edit list: OpenTimelineIO, MLT, Kdenlive and CMX 3600 EDL offered by
// filter.

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <memory>

#include "app/panels.h"

namespace lumo::shell {

namespace {

// "otio" of "OpenTimelineIO (*.otio)".
QString extensionOf(const QString& filter) {
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("\\(\\*\\.(\\w+)\\)")).match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

}  // namespace

QStringList editListFilters() {
    return {QStringLiteral("OpenTimelineIO (*.otio)"), QStringLiteral("MLT 项目 (*.mlt)"),
            QStringLiteral("CMX 3600 EDL (*.edl)"), QStringLiteral("Kdenlive 项目 (*.kdenlive)")};
}

QString withEditListExtension(const QString& path, const QString& filter) {
    const QString extension = extensionOf(filter);
    if (extension.isEmpty()) return path;
    const QFileInfo file(path);
    QString base = path;
    const QString suffix = file.suffix().toLower();
    if (suffix == QLatin1String("otio") || suffix == QLatin1String("mlt") ||
        suffix == QLatin1String("edl") || suffix == QLatin1String("kdenlive")) {
        base.chop(file.suffix().size() + 1);
    }
    return base + QLatin1Char('.') + extension;
}

void DialogPanels::saveEditList(const QString& suggestedName,
                                std::function<void(std::optional<QString>)> chosen) {
    auto* dialog = new QFileDialog(nullptr, QStringLiteral("导出剪辑表"), saveFolder());
    dialog->setObjectName(QStringLiteral("editListPanel"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The window asks its own question about an existing file, after its own checks (a source
    // is refused before anyone is asked whether to replace it).
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setNameFilters(editListFilters());
    dialog->setDefaultSuffix(QStringLiteral("otio"));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("保存"));
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    dialog->selectFile(suggestedName);
    // The filter the user chose, if any: it decides the format over the name's extension.
    auto picked = std::make_shared<QString>();
    QObject::connect(dialog, &QFileDialog::filterSelected, dialog,
                     [dialog, picked](const QString& filter) {
                         *picked = filter;
                         dialog->setDefaultSuffix(extensionOf(filter));
                         // Qt's own dialog shows the typed name: give it the extension too.
                         const QStringList typed = dialog->selectedFiles();
                         if (!typed.isEmpty() && !QFileInfo(typed.first()).isDir()) {
                             dialog->selectFile(
                                 QFileInfo(withEditListExtension(typed.first(), filter)).fileName());
                         }
                     });
    const bool shown = show(dialog, [this, picked, chosen = std::move(chosen)](
                                        const QStringList& files) {
        if (files.isEmpty()) {
            chosen(std::nullopt);
            return;
        }
        QString path = QDir::cleanPath(QFileInfo(files.first()).absoluteFilePath());
        if (!picked->isEmpty()) path = withEditListExtension(path, *picked);
        saveFolder_ = QFileInfo(path).absolutePath();
        chosen(path);
    });
    if (shown) shapeWidgetDialog(dialog, suggestedName);
}

}  // namespace lumo::shell
