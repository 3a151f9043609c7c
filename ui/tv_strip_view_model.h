#pragma once

// The play screen's Apple TV cards, one row per TV keyed by its id, and what a card's
// click and context menu do. A change touches only the rows it changes. GUI thread only.

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "ui/keyed_list_view_model.h"
#include "ui/screens.h"

namespace velmora::ui {

class TVStripViewModel : public KeyedListViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program")

public:
    TVStripViewModel(Screens& screens, QObject* parent = nullptr);

    Q_INVOKABLE void select(const QString& id);
    Q_INVOKABLE void remove(const QString& id);
    // Deletes the web PIN at once, then forgets the pairing.
    Q_INVOKABLE void forget(const QString& id);

private:
    void refresh();
    std::optional<AppleTV> find(const QString& id) const;

    Screens& screens_;
    std::vector<AppleTV> tvs_;
    ObservationToken tvsWatch_;
    ObservationToken appWatch_;
    ObservationToken senderWatch_;
};

}  // namespace velmora::ui
