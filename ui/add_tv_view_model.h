#pragma once

// The add-by-address sheet: its three fields, fresh on each opening, and "Add". GUI thread only.

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "ui/screens.h"

namespace velmora::ui {

class AddTVViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program")
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY fieldsChanged)
    Q_PROPERTY(QString host READ host WRITE setHost NOTIFY fieldsChanged)
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY fieldsChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY fieldsChanged)

public:
    AddTVViewModel(TVBrowserPort& tvs, QObject* parent = nullptr);

    QString name() const { return name_; }
    QString host() const { return host_; }
    QString port() const { return port_; }
    void setName(const QString& name);
    void setHost(const QString& host);
    void setPort(const QString& port);
    bool canAdd() const;

    // Empty name and address, port "8080".
    Q_INVOKABLE void reset();
    // True when the TV was added (the sheet then closes).
    Q_INVOKABLE bool add();

Q_SIGNALS:
    void fieldsChanged();

private:
    TVBrowserPort& tvs_;
    QString name_, host_, port_;
};

}  // namespace velmora::ui
