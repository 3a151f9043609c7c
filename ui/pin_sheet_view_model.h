#pragma once

// The pairing and PIN sheet over one access controller (the send controller's, the
// locations model's). The sheet is up while a prompt is set; its identity is the prompt's
// TV: a prompt for another TV clears the typed PIN, as does the prompt going away. The PIN
// is never logged. GUI thread only.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "ui/present/pin_sheet.h"
#include "ui/screens.h"

namespace velmora::ui {

class PINSheetViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program")
    Q_PROPERTY(bool shown READ shown NOTIFY promptChanged)
    Q_PROPERTY(QString promptID READ promptID NOTIFY promptChanged)
    Q_PROPERTY(QString symbol READ symbol NOTIFY promptChanged)
    Q_PROPERTY(bool warning READ warning NOTIFY promptChanged)
    Q_PROPERTY(QString title READ title NOTIFY promptChanged)
    Q_PROPERTY(QString explanation READ explanation NOTIFY promptChanged)
    Q_PROPERTY(bool pinField READ pinField NOTIFY promptChanged)
    Q_PROPERTY(QString primary READ primary NOTIFY promptChanged)
    Q_PROPERTY(QString error READ error NOTIFY promptChanged)
    Q_PROPERTY(bool waiting READ waiting NOTIFY promptChanged)
    Q_PROPERTY(QString pin READ pin WRITE setPin NOTIFY pinChanged)
    Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY pinChanged)

public:
    PINSheetViewModel(AccessPort& access, QObject* parent = nullptr);
    ~PINSheetViewModel() override;

    bool shown() const { return prompt_.has_value(); }
    QString promptID() const { return prompt_ ? qText(prompt_->id()) : QString(); }
    QString symbol() const { return qText(look_.symbol); }
    bool warning() const { return look_.tint == SheetTint::warning; }
    QString title() const { return qText(look_.title); }
    QString explanation() const { return qText(look_.explanation); }
    bool pinField() const { return look_.pinField; }
    QString primary() const { return qText(look_.primary); }
    QString error() const { return prompt_ ? qText(prompt_->error.value_or("")) : QString(); }
    bool waiting() const { return prompt_ && prompt_->waiting; }
    QString pin() const { return pin_; }
    void setPin(const QString& pin);
    bool primaryEnabled() const { return prompt_ && ui::primaryEnabled(*prompt_, pin_.toStdString()); }

    // The primary button and Return: sends the PIN as typed, or asks on the TV.
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancel();
    // The sheet closed without an answer (Escape, the window's own way): cancels a prompt still up.
    Q_INVOKABLE void closed();

Q_SIGNALS:
    void promptChanged();
    void pinChanged();

private:
    void refresh();
    void forgetPin();

    AccessPort& access_;
    std::optional<TVPrompt> prompt_;
    PINSheetLook look_;
    QString pin_;
    ObservationToken watch_;
};

}  // namespace velmora::ui
