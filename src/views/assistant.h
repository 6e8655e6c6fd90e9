#pragma once
// The assistant sheet's models (studio/account.h, studio/brief.h) as QML types of this module:
// ZephraAccount and ZephraBrief, made by the sheet itself.

#include <QtQml/qqml.h>

#include "studio/account.h"
#include "studio/brief.h"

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
