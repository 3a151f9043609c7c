#pragma once

// The "Play a Link" window: the address field, the status line under it and
// "Play". Lives on the GUI thread, the model's main executor.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "ui/screens.h"
#include "ui/present/link_window.h"

namespace velmora::ui {

class LinkWindowViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool invalid READ invalid NOTIFY statusChanged)
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY statusChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(bool canPlay READ canPlay NOTIFY statusChanged)

public:
    explicit LinkWindowViewModel(Screens& screens, QObject* parent = nullptr);

    QString text() const { return qText(text_); }
    void setText(const QString& text);
    bool invalid() const { return status_.invalid; }
    QString statusSymbol() const { return qText(status_.symbol); }
    QString statusText() const { return qText(status_.text); }
    bool canPlay() const { return canPlay_; }

    // Each time the window shows: an empty field takes the clipboard's web address.
    Q_INVOKABLE void prefill();
    // "Play" and Return: true when the link was sent, and the window is to close
    // (the field is then empty again).
    Q_INVOKABLE bool play();

Q_SIGNALS:
    void textChanged();
    void statusChanged();

private:
    void refresh();

    Screens& screens_;
    std::string text_;
    LinkStatus status_;
    bool canPlay_ = false;
    ObservationToken appWatch_;
    ObservationToken tvsWatch_;
};

}  // namespace velmora::ui
