#pragma once

// The OpenSubtitles sheet: the account draft's fields, the API key section, the sign-in
// button and the failure line. Lives on the GUI thread; an edit is one plain call that
// also takes a shown failure away.

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "ui/screens.h"

namespace velmora::ui {

class OpenSubtitlesViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the locations screen")
    // username, password, apiKey.
    Q_PROPERTY(QVariantMap draft READ draft NOTIFY draftChanged)
    Q_PROPERTY(QString explanation READ explanation NOTIFY formChanged)
    Q_PROPERTY(bool apiKeyShown READ apiKeyShown NOTIFY formChanged)
    Q_PROPERTY(QString apiKeyPlaceholder READ apiKeyPlaceholder NOTIFY formChanged)
    Q_PROPERTY(QString signInTitle READ signInTitle NOTIFY formChanged)
    Q_PROPERTY(bool working READ working NOTIFY formChanged)
    Q_PROPERTY(bool signInEnabled READ signInEnabled NOTIFY formChanged)
    Q_PROPERTY(QString failure READ failure NOTIFY formChanged)

public:
    explicit OpenSubtitlesViewModel(Screens& screens, QObject* parent = nullptr);

    QVariantMap draft() const;
    QString explanation() const;
    bool apiKeyShown() const;
    QString apiKeyPlaceholder() const;
    QString signInTitle() const;
    bool working() const;
    bool signInEnabled() const;
    QString failure() const;

    Q_INVOKABLE void edit(const QString& field, const QString& value);
    Q_INVOKABLE void signIn();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void draftChanged();
    void formChanged();

private:
    Screens& screens_;
    ObservationToken locationsWatch_;
    ObservationToken appWatch_;
};

}  // namespace velmora::ui
