#include "probe.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <string>

#include "records/json.h"
#include "records/records.h"
#include "service/session.h"
#include "service/support/test_service.h"

using lumo::testing::Reply;
using lumo::testing::Request;

namespace {

Reply jsonReply(int status, std::string body, int delayMs) {
    Reply reply = Reply::json(status, std::move(body));
    reply.delay = std::chrono::milliseconds(delayMs);
    return reply;
}

// A plan that passes the assistant's checks for the cloud job in `body`.
lumo::Plan planFor(const lumo::Json& body) {
    if (body.contains("previous")) {
        lumo::Plan plan = lumo::planFromJson(body.at("previous"));
        lumo::Shot& shot = plan.shots.at(body.at("target").get<size_t>());
        shot.focusX = shot.focusX == 0.3 ? 0.7 : 0.3;
        shot.caption = "Zephra 改过";
        return plan;
    }
    const lumo::Json& assets = body.at("assets");
    const int64_t frames = body.at("frames").get<int64_t>();
    lumo::Plan plan;
    plan.ratio = body.at("ratio").get<std::string>();
    int64_t left = frames;
    std::optional<size_t> photo;
    for (size_t i = 0; i < assets.size() && left > 0; ++i) {
        const lumo::Info info = lumo::infoFromJson(assets[i].at("info"));
        if (info.still) {
            photo = i;
            continue;
        }
        // Stretches of up to 5 s one after the other, a frame short of the end.
        const int64_t end = static_cast<int64_t>(std::floor(info.seconds * 30)) - 1;
        for (int64_t start = 0; left > 0 && end - start >= 6;) {
            const int64_t length = std::min({left, int64_t{150}, end - start});
            plan.shots.push_back(lumo::Shot{std::to_string(i), start, length, 0.5, 0.5, 1.0,
                                            plan.shots.empty() ? "开场" : ""});
            start += length;
            left -= length;
        }
    }
    if (left > 0 && photo) {
        plan.shots.push_back(lumo::Shot{std::to_string(*photo), 0, left, 0.5, 0.5, 1.0, ""});
        left = 0;
    }
    if (left != 0) throw std::runtime_error("the test media cannot fill the asked length");
    return plan;
}

}  // namespace

ServiceProbe::ServiceProbe(QObject* parent)
    : QObject(parent),
      service_(std::make_unique<lumo::testing::TestService>()),
      environment_(std::make_unique<lumo::testing::ServiceEnvironment>(*service_)) {}

ServiceProbe::~ServiceProbe() = default;

QString ServiceProbe::validToken() const {
    return QString::fromLatin1(lumo::testing::TestService::kToken);
}

void ServiceProbe::answer(const QString& endpoint, int status, const QString& body, int delayMs) {
    service_->answer(endpoint.toStdString(), jsonReply(status, body.toStdString(), delayMs));
}

void ServiceProbe::answerPlans(int delayMs) {
    service_->answer("direct", [delayMs](const Request& request) {
        try {
            const lumo::Json body = lumo::Json::parse(request.body);
            const lumo::Json answer = {{"plan", lumo::toJson(planFor(body))}};
            return jsonReply(200, answer.dump(), delayMs);
        } catch (const std::exception& error) {
            return jsonReply(500, lumo::Json{{"error", error.what()}}.dump(), delayMs);
        }
    });
}

void ServiceProbe::unreachable(bool on) {
    if (on) {
        if (reachable_.isEmpty())
            reachable_ = qgetenv("LUMO_SERVICE_URL");
        qputenv("LUMO_SERVICE_URL", "https://127.0.0.1:9/v1/");
    } else if (!reachable_.isEmpty()) {
        qputenv("LUMO_SERVICE_URL", reachable_);
        reachable_.clear();
    }
}

void ServiceProbe::reset() {
    unreachable(false);
    for (const char* endpoint : {"signup", "confirm", "logout"}) {
        service_->answer(endpoint, jsonReply(200, R"({"ok":true})", 0));
    }
    service_->answer("login", jsonReply(200, lumo::Json{{"token", validToken().toStdString()}}.dump(), 0));
    service_->answer("direct", jsonReply(404, R"({"error":"NOT_FOUND"})", 0));
}

QVariantList ServiceProbe::requests(const QString& endpoint) const {
    QVariantList list;
    for (const Request& request : service_->requests(endpoint.toStdString())) {
        const QByteArray text = QByteArray::fromStdString(request.body);
        QVariantMap entry;
        entry[QStringLiteral("body")] = QJsonDocument::fromJson(text).toVariant();
        entry[QStringLiteral("text")] = QString::fromUtf8(text);
        entry[QStringLiteral("authorization")] =
            QString::fromStdString(request.header("Authorization").value_or(""));
        list.append(entry);
    }
    return list;
}

int ServiceProbe::count(const QString& endpoint) const {
    return static_cast<int>(service_->requests(endpoint.toStdString()).size());
}

void ServiceProbe::clear() {
    service_->clearRequests();
}

QString ServiceProbe::storedToken() const {
    return QString::fromStdString(lumo::LumoAPI::token().value_or(""));
}

void ServiceProbe::remember(const QString& token) {
    lumo::LumoAPI::remember(token.toStdString());
}

void ServiceProbe::forget() {
    lumo::LumoAPI::forget();
}
