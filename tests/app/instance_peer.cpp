// One launch of the single instance, as the app's start-up runs it, for the instance tests:
//   instance_peer [--expect N] [--serve-ms MS] [--block-ms MS] [--nofile N] [--patience-ms MS]
//                 [--rss] [--alias FOLDER] -- NAME...
// Prints its part ("serving", "alone", "handed", "unanswered") and, when serving, every name it
// holds (its own, then each one handed over) as "name HEX" lines, in hexadecimal so that any byte
// survives; it ends once it holds N names (--expect) or after --serve-ms. --block-ms keeps the
// main thread busy that long right after it starts listening, as a slow decode would; --nofile
// lowers its descriptor limit; --rss prints "hwm KB" (its peak resident memory) before it ends;
// --alias gives names that are not UTF-8 their links in FOLDER, and every file handed over is
// then also printed as the app's window gets it ("file HEX", UTF-8).
#include <sys/resource.h>

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/instance.h"
#include "hex.h"

namespace {

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

using lumo::shell::test::hex;

long peakKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

}  // namespace

int main(int argc, char* argv[]) {
    size_t expect = 0;
    int serveMs = 20000, blockMs = 0, patienceMs = lumo::shell::Instance::kPatienceMs;
    long nofile = 0;
    bool rss = false;
    QString alias;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            for (++i; i < argc; ++i) names.emplace_back(argv[i]);
            break;
        }
        if (arg == "--rss") {
            rss = true;
            continue;
        }
        if (i + 1 >= argc) return 2;
        ++i;
        const long value = arg == "--alias" ? 0 : std::stol(argv[i]);
        if (arg == "--expect") expect = static_cast<size_t>(value);
        else if (arg == "--serve-ms") serveMs = static_cast<int>(value);
        else if (arg == "--block-ms") blockMs = static_cast<int>(value);
        else if (arg == "--nofile") nofile = value;
        else if (arg == "--patience-ms") patienceMs = static_cast<int>(value);
        else if (arg == "--alias") alias = argv[i];
        else return 2;
    }
    QCoreApplication app(argc, argv);
    if (nofile > 0) {
        rlimit limit{static_cast<rlim_t>(nofile), static_cast<rlim_t>(nofile)};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 3;
    }
    lumo::shell::Instance instance;
    instance.setAliasFolder(alias);
    using Launch = lumo::shell::Instance::Launch;
    const Launch launch = instance.start(names, patienceMs);
    switch (launch) {
        case Launch::alone: say("alone"); return 0;
        case Launch::handedOver: say("handed"); return 0;
        case Launch::unanswered: say("unanswered"); return 1;
        case Launch::serving: break;
    }
    say("serving");
    size_t held = 0;
    for (const std::string& name : names) {
        say("name " + hex(name));
        ++held;
    }
    const auto finish = [&] {
        if (rss) say("hwm " + std::to_string(peakKb()));
        QCoreApplication::quit();
    };
    QObject::connect(&instance, &lumo::shell::Instance::openedNames,
                     [&](const std::vector<std::string>& handed) {
                         for (const std::string& name : handed) {
                             say("name " + hex(name));
                             ++held;
                         }
                         if (expect > 0 && held >= expect) finish();
                     });
    QObject::connect(&instance, &lumo::shell::Instance::opened, [&](const QStringList& files) {
        for (const QString& file : files) say("file " + hex(file.toStdString()));
    });
    QTimer::singleShot(serveMs, finish);
    if (blockMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(blockMs));
    if (expect > 0 && held >= expect) return 0;
    return QCoreApplication::exec();
}
