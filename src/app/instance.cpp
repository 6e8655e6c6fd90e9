#include "app/instance.h"

#include <QDir>
#include <QLocalSocket>
#include <unistd.h>

namespace lumo::shell {

QString Instance::socketPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime + "/orvik-lumo";
    return QDir::tempPath() + "/orvik-lumo-" + QString::number(getuid());
}

bool Instance::handOver(const QStringList& files, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray message;
    for (const QString& file : files)
        message += file.toUtf8() + '\n';
    message += '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // Wait for the running app to confirm, so a launch never exits with its files lost.
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
        answer += socket.readAll();
    }
    return answer.startsWith("ok");
}

bool Instance::listen() {
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = socketPath();
    if (!server_->listen(path)) {
        // Nobody answered there (handOver failed first): a socket left by a crashed app.
        QLocalServer::removeServer(path);
        if (!server_->listen(path))
            return false;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &Instance::accept);
    return true;
}

void Instance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            if (buffer->size() > (1 << 20)) {  // far more than any list of paths
                socket->abort();
                return;
            }
            const qsizetype end = buffer->indexOf("\n\n");
            if (end < 0 && *buffer != "\n")
                return;
            QStringList files;
            if (end >= 0) {
                for (const QByteArray& line : buffer->left(end).split('\n'))
                    if (!line.isEmpty())
                        files << QString::fromUtf8(line);
            }
            buffer->clear();
            socket->write("ok\n");
            socket->flush();
            emit opened(files);
        });
    }
}

}  // namespace lumo::shell
