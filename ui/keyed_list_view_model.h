#pragma once

// A list model of rows keyed by text (a TV's id, a recent item's path). `update` keeps the
// rows whose key stays: a row whose values changed gets one dataChanged, rows that came or
// went are inserted or removed, and no delegate of a kept row is made again. A reorder of
// kept rows resets the model. GUI thread only.

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariantMap>

#include <vector>

namespace velmora::ui {

class KeyedListViewModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // `fields` are the row maps' keys, offered to QML as roles of the same names; "key" is one.
    KeyedListViewModel(QList<QByteArray> fields, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(rows_.size()); }

    void update(std::vector<QVariantMap> rows);
    const std::vector<QVariantMap>& rows() const { return rows_; }
    // The row of `key`, or -1.
    int indexOf(const QString& key) const;
    // Sets one field of the row of `key`; nothing when the row is gone or the value is the same.
    void setField(const QString& key, const QByteArray& field, const QVariant& value);

Q_SIGNALS:
    void countChanged();

private:
    void changeRow(int row, QVariantMap values);
    QList<QByteArray> fields_;
    std::vector<QVariantMap> rows_;
};

}  // namespace velmora::ui
