#pragma once

// The address card of the Shared Folders screen: the sharing status or the server's
// text, the address with its copy button and browser link, and the manual steps.
// Lives on the GUI thread.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "ui/ports/delayed_calls.h"
#include "ui/present/address_card.h"
#include "ui/screens.h"

namespace velmora::ui {

// DelayedCalls on Qt's event loop.
class QtDelayedCalls : public DelayedCalls {
public:
    void after(std::chrono::milliseconds delay, std::function<void()> call) override;
};

class AddressCardViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program")
    // "starting", "status" or "byHand".
    Q_PROPERTY(QString which READ which NOTIFY cardChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY cardChanged)
    Q_PROPERTY(QString title READ title NOTIFY cardChanged)
    Q_PROPERTY(QString message READ message NOTIFY cardChanged)
    Q_PROPERTY(QString mark READ mark NOTIFY cardChanged)
    Q_PROPERTY(QString markTint READ markTint NOTIFY cardChanged)
    Q_PROPERTY(bool spinner READ spinner NOTIFY cardChanged)
    Q_PROPERTY(QString address READ address NOTIFY cardChanged)
    Q_PROPERTY(bool opensInBrowser READ opensInBrowser NOTIFY cardChanged)
    Q_PROPERTY(QString orLine READ orLine NOTIFY cardChanged)
    Q_PROPERTY(QString stepsHeading READ stepsHeading NOTIFY cardChanged)
    Q_PROPERTY(QStringList steps READ steps NOTIFY cardChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)

public:
    AddressCardViewModel(Screens& screens, DelayedCalls& delays, QObject* parent = nullptr);

    QString which() const;
    QString heading() const { return qText(texts_.heading); }
    QString title() const { return qText(texts_.title); }
    QString message() const { return qText(texts_.message); }
    QString mark() const { return qText(texts_.mark); }
    QString markTint() const { return qText(texts_.markTint); }
    bool spinner() const { return texts_.spinner; }
    QString address() const { return qText(texts_.address.value_or("")); }
    bool opensInBrowser() const { return texts_.address && ui::opensInBrowser(*texts_.address); }
    QString orLine() const { return qText(texts_.orLine.value_or("")); }
    QString stepsHeading() const { return qText(texts_.stepsHeading); }
    QStringList steps() const;
    bool copied() const { return copied_; }

    // Copies the address and shows the check mark for 1.5 s from this click.
    Q_INVOKABLE void copyAddress();
    Q_INVOKABLE void openInBrowser();

Q_SIGNALS:
    void cardChanged();
    void copiedChanged();

private:
    void refresh();
    void setCopied(bool copied);

    Screens& screens_;
    DelayedCalls& delays_;
    AddressCardTexts texts_;
    bool copied_ = false;
    // Reached by the delayed resets, which may outlive this object.
    std::shared_ptr<AddressCardViewModel*> self_;
    ObservationToken appWatch_;
};

}  // namespace velmora::ui
