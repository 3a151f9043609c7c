#pragma once

// The add-location sheet: the draft's fields, the per-kind form, the result line, the
// trust alert and the Apple TV's key line. Lives on the GUI thread.
//
// An edit is one plain call: the draft the model keeps is what was typed, a changed
// address absorbed, and a shown result goes (both in one write each, no re-entry).

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "ui/screens.h"

namespace velmora::ui {

class AddLocationViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the locations screen")
    // name, address, path, port, username, password, nfsUID, nfsGID, region (texts);
    // guest, deviceKey, pathStyle (switches).
    Q_PROPERTY(QVariantMap draft READ draft NOTIFY draftChanged)
    Q_PROPERTY(QVariantList kinds READ kinds CONSTANT)
    Q_PROPERTY(int kindIndex READ kindIndex WRITE pickKind NOTIFY draftChanged)
    // The fields shown and their texts: see locationForm.
    Q_PROPERTY(QVariantMap form READ form NOTIFY draftChanged)
    Q_PROPERTY(QString explanation READ explanation NOTIFY tvChanged)
    Q_PROPERTY(QString addTitle READ addTitle NOTIFY tvChanged)
    Q_PROPERTY(bool requestsEnabled READ requestsEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool working READ working NOTIFY stateChanged)
    Q_PROPERTY(QString resultText READ resultText NOTIFY stateChanged)
    Q_PROPERTY(bool resultSuccess READ resultSuccess NOTIFY stateChanged)
    Q_PROPERTY(QString deviceKeyLine READ deviceKeyLine NOTIFY stateChanged)
    Q_PROPERTY(bool trustShown READ trustShown NOTIFY trustChanged)
    Q_PROPERTY(QString trustTitle READ trustTitle NOTIFY trustChanged)
    Q_PROPERTY(QString trustMessage READ trustMessage NOTIFY trustChanged)
    Q_PROPERTY(bool canTrust READ canTrust NOTIFY trustChanged)

public:
    explicit AddLocationViewModel(Screens& screens, QObject* parent = nullptr);

    QVariantMap draft() const;
    QVariantList kinds() const;
    int kindIndex() const;
    // The type picker: the kind, and the port emptied.
    void pickKind(int index);
    QVariantMap form() const;
    QString explanation() const;
    QString addTitle() const;
    bool requestsEnabled() const;
    bool working() const;
    QString resultText() const;
    bool resultSuccess() const;
    QString deviceKeyLine() const { return qText(screens_.locations.deviceKeyLine().value_or("")); }
    bool trustShown() const { return screens_.locations.trust().has_value(); }
    QString trustTitle() const;
    QString trustMessage() const;
    bool canTrust() const;

    // A field typed or switched; `field` names a member of `draft`, an unknown one is ignored.
    Q_INVOKABLE void edit(const QString& field, const QVariant& value);
    // The sheet came on screen: fetch the Apple TV's key once.
    Q_INVOKABLE void sheetShown();
    Q_INVOKABLE void test();
    Q_INVOKABLE void add();
    Q_INVOKABLE void cancel();
    // "Trust" repeats the last request (a test or an add) with the shown fingerprint.
    Q_INVOKABLE void trust();
    Q_INVOKABLE void dismissTrust();
    Q_INVOKABLE void copyKey();

Q_SIGNALS:
    void draftChanged();
    void tvChanged();
    void stateChanged();
    void trustChanged();

private:
    void submit(bool test);

    Screens& screens_;
    ObservationToken locationsWatch_;
    ObservationToken appWatch_;
};

}  // namespace velmora::ui
