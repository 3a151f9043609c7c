#include "ui/symbols.h"

#include <QFile>
#include <QtDebug>

// The symbols' resources sit in a static library: nothing would keep them linked in.
static void initSymbolResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(symbols);
        return true;
    }();
    (void)done;
}

namespace velmora::ui {

bool Symbols::has(const QString& name) {
    initSymbolResources();
    return QFile::exists(":/symbols/" + name + ".svg");
}

QUrl Symbols::url(const QString& name) const {
    if (name.isEmpty()) return {};
    if (!has(name)) {
        qWarning("No symbol %s in ui/symbols.tsv", qPrintable(name));
        return {};
    }
    return QUrl("qrc:/symbols/" + name + ".svg");
}

}  // namespace velmora::ui
