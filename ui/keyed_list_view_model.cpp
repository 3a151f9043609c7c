/*
 * Holds rows as maps and turns a complete new list into the smallest set of model signals it can.
 * An update first removes the rows that went, then checks that the rest kept their order, and only
 * then changes and inserts row by row. Single-field edits take the same path as changed rows, so
 * both signal only real differences.
 */
#include "ui/keyed_list_view_model.h"

#include <algorithm>

namespace velmora::ui {

namespace {

// A row without "key" yields an empty string, so all such rows count as having the same key.
QString keyOf(const QVariantMap& row) {
    return row.value("key").toString();
}

}  // namespace

KeyedListViewModel::KeyedListViewModel(QList<QByteArray> fields, QObject* parent)
    : QAbstractListModel(parent), fields_(std::move(fields)) {}

int KeyedListViewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant KeyedListViewModel::data(const QModelIndex& index, int role) const {
    // Roles are Qt::UserRole plus the field's position, as roleNames() hands them out. Built-in
    // roles such as Qt::DisplayRole come out negative and get an empty value.
    const int field = role - Qt::UserRole;
    if (!index.isValid() || index.row() >= count() || field < 0 || field >= fields_.size()) return {};
    return rows_[index.row()].value(QString::fromUtf8(fields_[field]));
}

QHash<int, QByteArray> KeyedListViewModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (int i = 0; i < fields_.size(); ++i) names.insert(Qt::UserRole + i, fields_[i]);
    return names;
}

int KeyedListViewModel::indexOf(const QString& key) const {
    const auto found = std::find_if(rows_.begin(), rows_.end(), [&](const QVariantMap& row) { return keyOf(row) == key; });
    return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

void KeyedListViewModel::changeRow(int row, QVariantMap values) {
    if (rows_[row] == values) return;
    QList<int> roles;
    for (int i = 0; i < fields_.size(); ++i) {
        const QString field = QString::fromUtf8(fields_[i]);
        // Compared before the row is overwritten below. With fields key, name, host and a new
        // host, roles holds just UserRole + 2. If only a value outside fields_ differs, roles
        // stays empty, which Qt takes as all roles.
        if (rows_[row].value(field) != values.value(field)) roles.append(Qt::UserRole + i);
    }
    rows_[row] = std::move(values);
    Q_EMIT dataChanged(index(row), index(row), roles);
}

void KeyedListViewModel::setField(const QString& key, const QByteArray& field, const QVariant& value) {
    const int row = indexOf(key);
    if (row < 0) return;
    // Works on a copy, since changeRow() needs the old row intact to find what changed.
    QVariantMap values = rows_[row];
    values.insert(QString::fromUtf8(field), value);
    changeRow(row, std::move(values));
}

void KeyedListViewModel::update(std::vector<QVariantMap> next) {
    const int before = count();
    // Rows that went, from the back so the indexes stay right.
    for (int row = count() - 1; row >= 0; --row) {
        const QString key = keyOf(rows_[row]);
        if (std::none_of(next.begin(), next.end(), [&](const QVariantMap& values) { return keyOf(values) == key; })) {
            beginRemoveRows({}, row, row);
            rows_.erase(rows_.begin() + row);
            endRemoveRows();
        }
    }
    // The kept rows must keep their order; otherwise start afresh.
    std::vector<QString> kept;
    for (const auto& values : next) {
        if (indexOf(keyOf(values)) >= 0) kept.push_back(keyOf(values));
    }
    // A key repeated in the new list can make kept longer than rows_, which also ends in a reset.
    // Example: A B C becoming C A first loses B, then compares A C with C A and resets.
    bool inOrder = kept.size() == rows_.size();
    for (std::size_t i = 0; inOrder && i < kept.size(); ++i) inOrder = keyOf(rows_[i]) == kept[i];
    if (!inOrder) {
        beginResetModel();
        rows_ = std::move(next);
        endResetModel();
    } else {
        // Rows before this index already match the new list. As the kept rows are in order, a
        // mismatch here means a new row: A C becoming A D C inserts D at 1, and C is then met at
        // 2.
        for (int row = 0; row < static_cast<int>(next.size()); ++row) {
            if (row < count() && keyOf(rows_[row]) == keyOf(next[row])) {
                changeRow(row, next[row]);
            } else {
                beginInsertRows({}, row, row);
                rows_.insert(rows_.begin() + row, next[row]);
                endInsertRows();
            }
        }
    }
    // Compares with the count at the start, so one row removed and one inserted sends no signal.
    if (count() != before) Q_EMIT countChanged();
}

}  // namespace velmora::ui
