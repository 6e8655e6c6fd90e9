#pragma once
// ZephraAccount — the account side of the assistant's sheet: the form's fields and mode, the
// note for the user, whether a session is held, and the four account actions.
//
// Threads: the object lives on the main thread and never blocks it. Every call into the service
// or the stored session (post, token, remember, forget — each may wait seconds on the network or
// on D-Bus) runs on a worker of the global thread pool with copies of the fields it needs; the
// outcome comes back by a queued call and is applied on the main thread. `loading` is set before
// the worker starts and cleared on every way back, and while it is set no second action starts.
//
// Abandoning: abandon() (the sheet's "取消" and Escape, or the object going away) stops the
// action in flight: the service client stops the request at its next check, `loading` clears at
// once and the outcome, should one still come, is dropped. What the service already did stays
// done (an account it created, a session it handed out just before the stop). When the
// application quits, a request still in flight is abandoned the same way.
//
// Lifetime: one object per shown sheet; a new sheet starts again from the initial state, with
// `signedIn` read from the stored session as the object is made (`known` turns true then).
//
// Thread-safety: main thread only.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

struct ZephraAccountRelay;
struct ZephraAccountStop;

class ZephraAccount : public QObject {
    Q_OBJECT


    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    // "login", "signup" or "confirm": the endpoint the form's main button sends to.
    Q_PROPERTY(QString mode READ mode NOTIFY modeChanged)
    // The last message for the user; shown when not empty.
    Q_PROPERTY(QString note READ note NOTIFY noteChanged)
    // An account action (or the first read of the stored session) is in flight.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // A session is held: the composer is shown instead of the form.
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    // The stored session has been read once, so `signedIn` means what it says.
    Q_PROPERTY(bool known READ known NOTIFY knownChanged)
    // The form's main button may be pressed: an e-mail, and the current mode's field, as typed.
    Q_PROPERTY(bool complete READ complete NOTIFY completeChanged)
    // The form's title and the main button's label in the current mode and state.
    Q_PROPERTY(QString title READ title NOTIFY modeChanged)
    Q_PROPERTY(QString action READ actionLabel NOTIFY actionLabelChanged)
    // The label of the plain button that switches between the modes.
    Q_PROPERTY(QString switchLabel READ switchLabel NOTIFY modeChanged)

  public:
    explicit ZephraAccount(QObject* parent = nullptr);
    ~ZephraAccount() override;

    QString email() const { return email_; }
    QString password() const { return password_; }
    QString code() const { return code_; }
    QString mode() const { return mode_; }
    QString note() const { return note_; }
    bool loading() const { return loading_; }
    bool signedIn() const { return signedIn_; }
    bool known() const { return known_; }
    bool complete() const;
    QString title() const;
    QString actionLabel() const;
    QString switchLabel() const;

    void setEmail(const QString& email);
    void setPassword(const QString& password);
    void setCode(const QString& code);

    // Runs one account action: "login", "signup", "confirm" or "logout". Does nothing while
    // another is in flight (or for an unknown name).
    Q_INVOKABLE void authenticate(const QString& action);
    // "注册账户" / "返回登录": login ↔ signup, confirm → login; clears note, password and code.
    Q_INVOKABLE void switchMode();
    // Stops the account action in flight and drops its outcome (see above); nothing otherwise.
    Q_INVOKABLE void abandon();

    // What a worker hands back; applied on the main thread.
    struct Outcome {
        QString action;
        bool ok = false;
        QString message;         // the failure's sentence (failureText)
        bool sessionHeld = false;  // token() returned a token after the action
        bool cancelled = false;    // stopped by abandon() or the quit
        quint64 generation = 0;    // which start() it answers
    };

  signals:
    void emailChanged();
    void passwordChanged();
    void codeChanged();
    void modeChanged();
    void noteChanged();
    void loadingChanged();
    void signedInChanged();
    void knownChanged();
    void completeChanged();
    void actionLabelChanged();
    // An action's outcome has been applied (for tests and the sheet's focus).
    void finished(const QString& action, bool ok);

  private:
    void start(const QString& action);
    void finish(const Outcome& outcome);
    void setMode(const QString& mode);
    void setNote(const QString& note);
    void setLoading(bool loading);
    void setSignedIn(bool signedIn);

    QString email_, password_, code_;
    QString mode_ = QStringLiteral("login");
    QString note_;
    bool loading_ = false;
    bool signedIn_ = false;
    bool known_ = false;
    std::shared_ptr<ZephraAccountRelay> relay_;
    std::shared_ptr<ZephraAccountStop> stop_;  // the action in flight's
    quint64 generation_ = 0;
};
