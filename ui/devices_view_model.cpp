/*
 * Turns the app's client list into rows for QML, once at construction and again whenever the app
 * reports a change of its clients.
 */
#include "ui/devices_view_model.h"

#include <QVariantMap>

namespace velmora::ui {

DevicesViewModel::DevicesViewModel(Screens& screens, QObject* parent) : QObject(parent), screens_(screens) {
    appWatch_ = screens_.app.observe([this](AppPort::Change change) {
        if (change == AppPort::Change::clients) refresh();
    });
    refresh();
}

void DevicesViewModel::refresh() {
    QVariantList rows;
    for (const auto& client : screens_.app.clients()) {
        const auto row = deviceRow(client);
        rows.append(QVariantMap{
            {"label", qText(row.label)},
            {"symbol", qText(row.symbol)},
            {"address", qText(row.address)},
            {"path", qText(row.path)},
        });
    }
    // An unchanged list sends no signal, so the views bound to it aren't made to reload.
    if (rows == rows_) return;
    rows_ = std::move(rows);
    Q_EMIT rowsChanged();
}

}  // namespace velmora::ui
