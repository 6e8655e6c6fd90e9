#include "studio/account.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <atomic>
#include <exception>
#include <mutex>
#include <string>

#include "records/errors.h"
#include "service/account.h"
#include "service/session.h"
#include "studio/messages.h"
#include "studio/published.h"
#include "studio/sentences.h"

// The link from a worker back to its object: the worker posts its outcome only while the object
// exists, and the object's destructor cuts the link under the same lock, so a post never races
// the destruction (posted calls still waiting are dropped with the object).
struct ZephraAccountRelay {
    std::mutex mutex;
    ZephraAccount* owner = nullptr;
};

// One account action's stop: set when the sheet abandons it, checked by the service client.
struct ZephraAccountStop {
    std::atomic<bool> requested{false};
};

namespace {

const QString kLogin = QStringLiteral("login");
const QString kSignup = QStringLiteral("signup");
const QString kConfirm = QStringLiteral("confirm");
const QString kLogout = QStringLiteral("logout");
// The first read of the stored session, made as the object is created.
const QString kSession = QStringLiteral("session");

// Set when the application is about to quit: a request still in flight is then abandoned, so the
// pool's workers end and the process can exit.
std::atomic<bool> quitting{false};

void watchQuit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { quitting = true; });
        }
    });
}

struct Request {
    QString action;
    std::string email, password, code;
    std::shared_ptr<ZephraAccountStop> stop;
};

// Runs on a pool worker: everything that may block.
ZephraAccount::Outcome run(const Request& request) {
    namespace api = lumo::LumoAPI;
    const std::shared_ptr<ZephraAccountStop> stop = request.stop;
    const api::CancelCheck cancelled = [stop] { return quitting.load() || stop->requested.load(); };
    ZephraAccount::Outcome outcome;
    outcome.action = request.action;
    try {
        if (request.action == kSignup) {
            api::signup(request.email, request.password, cancelled);
        } else if (request.action == kConfirm) {
            api::confirm(request.email, request.code, cancelled);
        } else if (request.action == kLogin) {
            api::login(request.email, request.password, cancelled);
        } else if (request.action == kLogout) {
            api::logout(cancelled);
        }
        outcome.ok = true;
    } catch (const lumo::Cancelled&) {
        outcome.cancelled = true;  // abandoned: nobody waits for it
        return outcome;
    } catch (const std::exception& error) {
        // A Failure's sentence, or a Chinese sentence and then the library's own description
        // (libcurl, the JSON reader, the keychain).
        outcome.message = lumo::errorText(error, 1);
    } catch (...) {
        outcome.message = QString::fromUtf8(lumo::sentences::kUnknownError);
    }
    // Whether a session remains decides the signed-in state after a failure (the service may
    // have rejected the session), and is the whole answer of the first read.
    if (!outcome.ok || request.action == kSession) {
        outcome.sessionHeld = api::token().has_value();
    }
    return outcome;
}

}  // namespace

ZephraAccount::ZephraAccount(QObject* parent)
    : QObject(parent), relay_(std::make_shared<ZephraAccountRelay>()) {
    relay_->owner = this;
    watchQuit();
    start(kSession);
}

ZephraAccount::~ZephraAccount() {
    abandon();
    std::lock_guard lock(relay_->mutex);
    relay_->owner = nullptr;
}

void ZephraAccount::abandon() {
    if (!loading_ || !stop_ || !known_)
        return;  // nothing in flight (the first read of the session is never abandoned)
    stop_->requested = true;
    stop_.reset();
    ++generation_;
    setLoading(false);
}

bool ZephraAccount::complete() const {
    if (email_.isEmpty()) return false;
    return mode_ == kConfirm ? !code_.isEmpty() : !password_.isEmpty();
}

QString ZephraAccount::title() const {
    using namespace lumo::sentences;
    return QString::fromUtf8(mode_ == kConfirm ? kConfirmTitle
                             : mode_ == kLogin ? kLoginTitle
                                               : kSignUpTitle);
}

QString ZephraAccount::actionLabel() const {
    using namespace lumo::sentences;
    return QString::fromUtf8(loading_            ? kWaitLabel
                             : mode_ == kLogin   ? kLoginLabel
                             : mode_ == kConfirm ? kConfirmLabel
                                                 : kSignUpLabel);
}

QString ZephraAccount::switchLabel() const {
    return QString::fromUtf8(mode_ == kLogin ? lumo::sentences::kToSignUpLabel
                                             : lumo::sentences::kToLoginLabel);
}

void ZephraAccount::setEmail(const QString& email) {
    if (email == email_) return;
    email_ = email;
    emit emailChanged();
    emit completeChanged();
}

void ZephraAccount::setPassword(const QString& password) {
    if (password == password_) return;
    password_ = password;
    emit passwordChanged();
    emit completeChanged();
}

void ZephraAccount::setCode(const QString& code) {
    if (code == code_) return;
    code_ = code;
    emit codeChanged();
    emit completeChanged();
}

void ZephraAccount::authenticate(const QString& action) {
    if (loading_) return;  // one account action at a time
    if (action != kLogin && action != kSignup && action != kConfirm && action != kLogout) return;
    start(action);
}

void ZephraAccount::switchMode() {
    setMode(mode_ == kLogin ? kSignup : kLogin);
    setNote(QString());
    setPassword(QString());
    setCode(QString());
}

void ZephraAccount::start(const QString& action) {
    setLoading(true);
    setNote(QString());
    stop_ = std::make_shared<ZephraAccountStop>();
    Request request{action, email_.toStdString(), password_.toStdString(), code_.toStdString(),
                    stop_};
    std::shared_ptr<ZephraAccountRelay> relay = relay_;
    const quint64 generation = ++generation_;
    QThreadPool::globalInstance()->start([request = std::move(request), relay, generation] {
        Outcome outcome = run(request);
        outcome.generation = generation;
        std::lock_guard lock(relay->mutex);
        if (ZephraAccount* owner = relay->owner) {
            QMetaObject::invokeMethod(
                owner, [owner, outcome] { owner->finish(outcome); }, Qt::QueuedConnection);
        }
    });
}

void ZephraAccount::finish(const Outcome& outcome) {
    if (outcome.generation != generation_ || outcome.cancelled)
        return;  // an abandoned action: its result is dropped
    stop_.reset();
    const QString& action = outcome.action;
    if (action == kSession) {
        setSignedIn(outcome.sessionHeld);
        known_ = true;
        emit knownChanged();
    } else if (outcome.ok) {
        if (action == kLogout) {
            setEmail(QString());
            setSignedIn(false);
        } else if (action == kSignup) {
            setPassword(QString());
            setMode(kConfirm);
            setNote(QString::fromUtf8(lumo::LumoAPI::kCodeSentNote));
        } else if (action == kConfirm) {
            setMode(kLogin);
            setCode(QString());
            setNote(QString::fromUtf8(lumo::LumoAPI::kConfirmedNote));
        } else if (action == kLogin) {
            setPassword(QString());
            setSignedIn(true);
        }
    } else {
        if (action == kLogin) setPassword(QString());
        if (!outcome.sessionHeld) setSignedIn(false);
        setNote(outcome.message);
    }
    setLoading(false);
    emit finished(action, outcome.ok);
}

void ZephraAccount::setMode(const QString& mode) {
    if (mode == mode_) return;
    mode_ = mode;
    emit modeChanged();
    emit completeChanged();
    emit actionLabelChanged();
}

void ZephraAccount::setNote(const QString& note) {
    lumo::publish(this, note_, note, &ZephraAccount::noteChanged);
}

void ZephraAccount::setLoading(bool loading) {
    if (loading == loading_) return;
    loading_ = loading;
    emit loadingChanged();
    emit actionLabelChanged();
}

void ZephraAccount::setSignedIn(bool signedIn) {
    lumo::publish(this, signedIn_, signedIn, &ZephraAccount::signedInChanged);
}
