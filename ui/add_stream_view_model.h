#pragma once

// The add-stream sheet, for a stream or a Tvheadend server: the draft's fields, the texts
// that follow the type, the result line. Lives on the GUI thread; an edit is one plain
// call (a changed address gives up its credentials, a shown result goes).

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "ui/screens.h"

namespace velmora::ui {

class AddStreamViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the locations screen")
    // address, name, username, password (texts); tvheadend, signIn (switches).
    Q_PROPERTY(QVariantMap draft READ draft NOTIFY draftChanged)
    // The texts and sections: see streamForm.
    Q_PROPERTY(QVariantMap form READ form NOTIFY formChanged)
    Q_PROPERTY(QString addTitle READ addTitle NOTIFY formChanged)
    Q_PROPERTY(bool requestsEnabled READ requestsEnabled NOTIFY formChanged)
    Q_PROPERTY(bool working READ working NOTIFY formChanged)
    Q_PROPERTY(QString resultText READ resultText NOTIFY formChanged)
    Q_PROPERTY(bool resultSuccess READ resultSuccess NOTIFY formChanged)

public:
    explicit AddStreamViewModel(Screens& screens, QObject* parent = nullptr);

    QVariantMap draft() const;
    QVariantMap form() const;
    QString addTitle() const;
    bool requestsEnabled() const;
    bool working() const;
    QString resultText() const;
    bool resultSuccess() const;

    // A field typed or switched ("tvheadend" is the type picker); an unknown one is ignored.
    Q_INVOKABLE void edit(const QString& field, const QVariant& value);
    Q_INVOKABLE void test();
    Q_INVOKABLE void add();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void draftChanged();
    void formChanged();

private:
    void submit(bool test);

    Screens& screens_;
    ObservationToken locationsWatch_;
    ObservationToken appWatch_;
};

}  // namespace velmora::ui
