#pragma once

// The play screen's drop zone: its texts, its drops and its two buttons. GUI thread only.

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "ui/present/drop_zone.h"
#include "ui/screens.h"

namespace velmora::ui {

class DropZoneViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program")
    Q_PROPERTY(QString headline READ headline NOTIFY textsChanged)
    Q_PROPERTY(QString choose READ choose NOTIFY textsChanged)
    Q_PROPERTY(QString link READ link NOTIFY textsChanged)
    Q_PROPERTY(bool buttonsEnabled READ buttonsEnabled NOTIFY textsChanged)
    Q_PROPERTY(bool compact READ compact NOTIFY textsChanged)
    Q_PROPERTY(QString explanation READ explanation CONSTANT)

public:
    DropZoneViewModel(Screens& screens, QObject* parent = nullptr);

    QString headline() const { return qText(texts_.headline); }
    QString choose() const { return qText(texts_.choose); }
    QString link() const { return qText(texts_.link); }
    bool buttonsEnabled() const { return texts_.buttonsEnabled; }
    bool compact() const { return compact_; }
    QString explanation() const { return dropExplanation; }

    // A drop: the text of its text/uri-list when it has one (links keep their case), else
    // its URLs. True when one was played.
    Q_INVOKABLE bool drop(const QString& uriList, const QStringList& urls);
    Q_INVOKABLE void chooseVideo();
    Q_INVOKABLE void openLinkWindow();

Q_SIGNALS:
    void textsChanged();

private:
    void refresh();

    Screens& screens_;
    DropZoneTexts texts_;
    bool compact_ = false;
    ObservationToken appWatch_;
    ObservationToken tvsWatch_;
    ObservationToken senderWatch_;
};

}  // namespace velmora::ui
