#pragma once

// The recently played tiles, one row per item keyed by its path, each with its thumbnail
// once the model made it. GUI thread only.

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <set>

#include "ui/keyed_list_view_model.h"
#include "ui/screens.h"

namespace velmora::ui {

class RecentsViewModel : public KeyedListViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY tilesChanged)
    Q_PROPERTY(bool enabled READ enabled NOTIFY tilesChanged)

public:
    RecentsViewModel(Screens& screens, QObject* parent = nullptr);

    QString title() const;
    QString tooltip() const { return tooltip_; }
    bool enabled() const { return enabled_; }
    Q_INVOKABLE void play(const QString& path);

Q_SIGNALS:
    void tilesChanged();

private:
    void refresh();
    void refreshTiles();
    void askThumbnail(const std::string& path);

    Screens& screens_;
    QString tooltip_;
    bool enabled_ = false;
    std::set<std::string> asked_;
    ObservationToken senderWatch_;
    ObservationToken appWatch_;
    ObservationToken tvsWatch_;
};

}  // namespace velmora::ui
