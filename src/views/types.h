#pragma once
// The model types the views name, registered in this module: the Studio (made by the shell, passed
// to the Editor as a typed property; QML cannot make one), and the assistant sheet's models
// ZephraAccount and ZephraBrief (studio/account.h, studio/brief.h), made by the sheet itself.

#include <QtQml/qqml.h>

#include "studio/account.h"
#include "studio/brief.h"
#include "studio/strip.h"
#include "studio/studio.h"

struct StudioForeign {
    Q_GADGET
    QML_FOREIGN(lumo::Studio)
    QML_NAMED_ELEMENT(Studio)
    QML_UNCREATABLE("the shell makes the one Studio")
};

// The strip model the Studio publishes (its rows and `count`); no view makes one.
struct StripForeign {
    Q_GADGET
    QML_FOREIGN(lumo::Strip)
    QML_ANONYMOUS
};

// The Studio's parts, published as its constant `jobs`, `transport`, `exporting` and `music`; no
// view makes one.
struct JobsForeign {
    Q_GADGET
    QML_FOREIGN(lumo::Jobs)
    QML_ANONYMOUS
};

struct TransportForeign {
    Q_GADGET
    QML_FOREIGN(lumo::Transport)
    QML_ANONYMOUS
};

struct ExporterForeign {
    Q_GADGET
    QML_FOREIGN(lumo::Exporter)
    QML_ANONYMOUS
};

struct MusicForeign {
    Q_GADGET
    QML_FOREIGN(lumo::Music)
    QML_ANONYMOUS
};

struct ZephraAccountForeign {
    Q_GADGET
    QML_FOREIGN(ZephraAccount)
    QML_NAMED_ELEMENT(ZephraAccount)
};

struct ZephraBriefForeign {
    Q_GADGET
    QML_FOREIGN(ZephraBrief)
    QML_NAMED_ELEMENT(ZephraBrief)
};
