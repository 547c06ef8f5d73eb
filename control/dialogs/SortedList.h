#pragma once

#include <QComboBox>
#include <QString>

// The system's sorted drop-down lists: items kept in case-insensitive order.
namespace vsm::dialogs {

inline int InsertSorted(QComboBox* list, const QString& text) {
    int at = 0;
    while (at < list->count() &&
           QString::compare(list->itemText(at), text, Qt::CaseInsensitive) <= 0)
        ++at;
    list->insertItem(at, text);
    return at;
}

inline void RemoveText(QComboBox* list, const QString& text) {
    const int at = list->findText(text, Qt::MatchExactly);
    if (at >= 0)
        list->removeItem(at);
}

} // namespace vsm::dialogs
