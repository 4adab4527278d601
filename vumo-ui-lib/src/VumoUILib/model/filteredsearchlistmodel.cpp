/*
 * Narrows a source model to the rows whose display name matches the current pattern and whose tags
 * pass one of two lists, and orders them by where the match begins. The tag methods change a list,
 * announce it and then emit tagFilterChanged, which makes the base class ask filterAcceptsRow
 * again. Rows that come or go as a result set off countChanged. The pattern is kept by the base
 * class and is read afresh for each row tested and each pair compared.
 */
#include "filteredsearchlistmodel.h"

#include "searchlistmodel.h"

#include <QRegularExpression>

#include <algorithm>

FilteredSearchListModel::FilteredSearchListModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    // The direct connection refilters inside the emit, so the rows already fit the new tags when a
    // tag method returns.
    connect(this, &FilteredSearchListModel::tagFilterChanged, this, &FilteredSearchListModel::invalidateFilter,
            Qt::DirectConnection);
    // The count is not stored but read from rowCount, so the signals that can alter the rows stand
    // in for it. It may be announced without having changed, for instance after a new layout.
    connect(this, &QAbstractItemModel::rowsInserted, this, &FilteredSearchListModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &FilteredSearchListModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &FilteredSearchListModel::countChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, &FilteredSearchListModel::countChanged);
    // Matches no text: nothing shows until the search input sets a pattern.
    setFilterRegularExpression(QRegularExpression(QStringLiteral(".\\A"), QRegularExpression::CaseInsensitiveOption));
}

FilteredSearchListModel::FilteredSearchListModel(QAbstractItemModel *sourceModel, QObject *parent)
    : FilteredSearchListModel(parent)
{
    // The delegated constructor has already set the pattern that matches nothing, so rows of this
    // source stay hidden until another pattern is set.
    setSourceModel(sourceModel);
}

int FilteredSearchListModel::count() const
{
    return rowCount(QModelIndex());
}

QStringList FilteredSearchListModel::allowedTags() const
{
    return m_allowedTags;
}

QStringList FilteredSearchListModel::excludedTags() const
{
    return m_excludedTags;
}

void FilteredSearchListModel::setAllowedTags(const QStringList &allowed)
{
    m_excludedTags.clear();
    m_allowedTags = allowed;
    emit allowedTagsChanged(m_allowedTags);
    emit tagFilterChanged();
}

void FilteredSearchListModel::setExcludedTags(const QStringList &excluded)
{
    m_allowedTags.clear();
    m_excludedTags = excluded;
    // Both lists may have changed, so both are announced. This comes before tagFilterChanged, so a
    // directly connected handler still sees the rows of the old filter.
    emit excludedTagsChanged(m_excludedTags);
    emit allowedTagsChanged(m_allowedTags);
    emit tagFilterChanged();
}

int FilteredSearchListModel::allowedTagCount(const QModelIndex &index) const
{
    // Counts the row's tags, not the allowed ones: tags a, b, c against allowed b, c, d give 2. An
    // invalid index has no tags and gives 0.
    const QStringList tags = index.data(SearchListModel::TagsRole).toStringList();
    return static_cast<int>(std::count_if(tags.cbegin(), tags.cend(),
                                          [this](const QString &tag) { return m_allowedTags.contains(tag); }));
}

void FilteredSearchListModel::addAllowedTag(const QString &tag)
{
    m_allowedTags.append(tag);
    emit allowedTagsChanged(m_allowedTags);
    emit tagFilterChanged();
}

void FilteredSearchListModel::removeAllowedTag(const QString &tag)
{
    m_allowedTags.removeAll(tag);
    emit allowedTagsChanged(m_allowedTags);
    emit tagFilterChanged();
}

void FilteredSearchListModel::addExcludedTag(const QString &tag)
{
    // A tag that is already excluded changes nothing, so the rows are not filtered again.
    if (m_excludedTags.contains(tag))
        return;
    m_excludedTags.append(tag);
    emit excludedTagsChanged(m_excludedTags);
    emit tagFilterChanged();
}

void FilteredSearchListModel::removeExcludedTag(const QString &tag)
{
    m_excludedTags.removeAll(tag);
    emit excludedTagsChanged(m_excludedTags);
    emit tagFilterChanged();
}

void FilteredSearchListModel::removeLastExcludedTag()
{
    // removeLast must not be called on an empty list.
    if (m_excludedTags.isEmpty())
        return;
    m_excludedTags.removeLast();
    emit excludedTagsChanged(m_excludedTags);
    emit tagFilterChanged();
}

void FilteredSearchListModel::removeLastAllowedTag()
{
    if (m_allowedTags.isEmpty())
        return;
    m_allowedTags.removeLast();
    emit allowedTagsChanged(m_allowedTags);
    emit tagFilterChanged();
}

bool FilteredSearchListModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    // The typed text goes into the pattern unescaped; a broken pattern shows
    // nothing (and is not matched row by row, which would only warn).
    const QRegularExpression expression = filterRegularExpression();
    if (!expression.isValid())
        return false;
    const QModelIndex source = sourceModel()->index(sourceRow, 0, sourceParent);
    if (!expression.match(source.data(SearchListModel::DisplayNameRole).toString()).hasMatch())
        return false;
    const QStringList tags = source.data(SearchListModel::TagsRole).toStringList();
    const auto inList = [&tags](const QStringList &list) {
        return std::any_of(tags.cbegin(), tags.cend(), [&list](const QString &tag) { return list.contains(tag); });
    };
    // An allowed list, once set, alone decides.
    if (!m_allowedTags.isEmpty())
        return inList(m_allowedTags);
    // An empty excluded list hides nothing, so with both lists empty the text match alone decides.
    // A row without tags passes here but can never pass an allowed list.
    return !inList(m_excludedTags);
}

// Puts the row whose match starts earlier first: for the pattern "ber", "berlin" starts at 0 and
// "amber" at 2. Equal starts make neither row less than the other. A name without a match has the
// start -1 and would sort ahead of the matches.
bool FilteredSearchListModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const QRegularExpression expression = filterRegularExpression();
    const int leftStart = expression.match(left.data(SearchListModel::DisplayNameRole).toString()).capturedStart();
    const int rightStart = expression.match(right.data(SearchListModel::DisplayNameRole).toString()).capturedStart();
    return leftStart < rightStart;
}
