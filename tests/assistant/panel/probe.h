#pragma once
// ServiceProbe — the local HTTPS test service and the stored session, as the panel's QML tests
// see them: what the service answers, what it received, and what session is stored.
//
// The probe owns a TestService on 127.0.0.1 and points the service client at it for its whole
// life (LUMO_SERVICE_URL, LUMO_CA_FILE). The session calls block on the keychain: they are for
// the tests only, which run with private HOME/XDG folders and a private keyring.
//
// Thread-safety: main thread; the service itself answers on its own threads.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <memory>

namespace lumo::testing {
class TestService;
class ServiceEnvironment;
}  // namespace lumo::testing

class ServiceProbe : public QObject {
    Q_OBJECT
    // The valid token the default "login" answer hands out.
    Q_PROPERTY(QString token READ validToken CONSTANT)

  public:
    explicit ServiceProbe(QObject* parent = nullptr);
    ~ServiceProbe() override;

    QString validToken() const;

    // From now on, `endpoint` answers `status` with `body`, after `delayMs`.
    Q_INVOKABLE void answer(const QString& endpoint, int status, const QString& body,
                            int delayMs = 0);
    // "direct" answers a plan that passes every check for whatever it is asked: a fresh cut of
    // the asked length and ratio from the videos (shots of up to 5 s one after the other) and a
    // photo (the rest); a revision changes only the target shot's
    // focus and caption.
    Q_INVOKABLE void answerPlans(int delayMs = 0);
    // The default answers again: signup/confirm/logout 200 {"ok":true}, login 200 {"token": …},
    // direct 404.
    Q_INVOKABLE void reset();
    // While true, the app is sent to a local port where nothing listens (a connection the
    // client library cannot make); false sends it to the test service again.
    Q_INVOKABLE void unreachable(bool on);

    // The requests `endpoint` received so far, oldest first: each {"body": the JSON body as a
    // value, "text": the body as sent, "authorization": the header or ""}.
    Q_INVOKABLE QVariantList requests(const QString& endpoint) const;
    Q_INVOKABLE int count(const QString& endpoint) const;
    Q_INVOKABLE void clear();

    // The stored session (blocking; tests only).
    Q_INVOKABLE QString storedToken() const;
    Q_INVOKABLE void remember(const QString& token);
    Q_INVOKABLE void forget();

  private:
    QByteArray reachable_;
    std::unique_ptr<lumo::testing::TestService> service_;
    std::unique_ptr<lumo::testing::ServiceEnvironment> environment_;
};
