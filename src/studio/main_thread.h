#pragma once
// How the Studio's workers hand work back: `call` runs on the main thread (the application
// object's), after what is already queued there; nothing when there is no application object.
//
// Thread-safety: any thread.

#include <QCoreApplication>
#include <QMetaObject>
#include <utility>

namespace lumo {

template <class Call>
void toMainThread(Call&& call) {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(application, std::forward<Call>(call), Qt::QueuedConnection);
    }
}

}  // namespace lumo
