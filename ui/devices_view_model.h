#pragma once

// "Connected Now": the devices that fetched something from the server in the last two
// minutes, newest first. Lives on the GUI thread.

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "ui/present/devices.h"
#include "ui/screens.h"

namespace velmora::ui {

class DevicesViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program")
    // Each: label, symbol, address, path.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)

public:
    explicit DevicesViewModel(Screens& screens, QObject* parent = nullptr);
    QVariantList rows() const { return rows_; }

Q_SIGNALS:
    void rowsChanged();

private:
    void refresh();

    Screens& screens_;
    QVariantList rows_;
    ObservationToken appWatch_;
};

}  // namespace velmora::ui
