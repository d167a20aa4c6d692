#include "resources/ui/ApplicationResources.h"

#include <QtCore/qglobal.h>
#include <QResource>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initSkerroResources() { Q_INIT_RESOURCE(skerro); }

namespace skerro {

void ensureApplicationResources() {
    static const bool registered = [] {
        initSkerroResources();
        return true;
    }();
    (void)registered;
}

}  // namespace skerro
