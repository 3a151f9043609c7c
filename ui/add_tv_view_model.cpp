/*
 * Holds the add-by-address sheet's three texts until they are handed to the TV browser. One signal
 * covers the fields and canAdd, which is worked out from the host and port.
 */
#include "ui/add_tv_view_model.h"

#include "ui/present/add_tv.h"

namespace velmora::ui {

AddTVViewModel::AddTVViewModel(TVBrowserPort& tvs, QObject* parent)
    : QObject(parent), tvs_(tvs), port_(addTVDefaultPort) {}

void AddTVViewModel::setName(const QString& name) {
    // Stopping on an equal value keeps a two-way QML binding from signalling in circles.
    if (name == name_) return;
    name_ = name;
    Q_EMIT fieldsChanged();
}

void AddTVViewModel::setHost(const QString& host) {
    if (host == host_) return;
    host_ = host;
    Q_EMIT fieldsChanged();
}

void AddTVViewModel::setPort(const QString& port) {
    if (port == port_) return;
    port_ = port;
    Q_EMIT fieldsChanged();
}

bool AddTVViewModel::canAdd() const {
    return addTVEnabled(host_.toStdString(), port_.toStdString());
}

void AddTVViewModel::reset() {
    name_.clear();
    host_.clear();
    port_ = addTVDefaultPort;
    Q_EMIT fieldsChanged();
}

bool AddTVViewModel::add() {
    // The port is converted only after this check has accepted its text.
    if (!canAdd()) return false;
    tvs_.addManualTV(name_.toStdString(), host_.toStdString(), addTVPort(port_.toStdString()));
    return true;
}

}  // namespace velmora::ui
